/*
 * Wraps the platform's library loader behind opaque void pointers, with one set of the same three
 * functions per platform. A handle from loadPinnedModule is what moduleSymbol and freeModule take.
 */
#include "pki/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tevo::pki {

#if defined(_WIN32)
void *loadPinnedModule(const std::string &path, std::string *error) {
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module) {
        *error = "error " + std::to_string(::GetLastError());
        return nullptr;
    }
    // The PIN flag keeps the module mapped until the process ends, whatever FreeLibrary calls
    // follow. The handle written here is not used.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned);
    return module;
}

void *moduleSymbol(void *module, const char *name) {
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeModule(void *module) { ::FreeLibrary(static_cast<HMODULE>(module)); }
#else
void *loadPinnedModule(const std::string &path, std::string *error) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
    // RTLD_NODELETE keeps the library mapped after dlclose.
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        // dlerror may return null, from which a std::string must not be built.
        const char *err = ::dlerror();
        *error = err ? err : "unknown error";
    }
    return module;
}

void *moduleSymbol(void *module, const char *name) { return ::dlsym(module, name); }

void freeModule(void *module) { ::dlclose(module); }
#endif

}  // namespace tevo::pki
