/*
 * Loads the driver library and looks up its exports through the platform's own loader, passing the
 * handle around as a plain void pointer.
 */
#include "library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace skfconf {

#if defined(_WIN32)
void *openDriverLibrary(const std::string &path, std::string *error) {
    HMODULE lib = ::LoadLibraryA(path.c_str());
    if (!lib) *error = "error " + std::to_string(::GetLastError());
    return lib;
}

void *driverLibrarySymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
void *openDriverLibrary(const std::string &path, std::string *error) {
    // RTLD_LOCAL keeps the driver's exports out of symbol lookups by libraries loaded later.
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *err = ::dlerror();
        *error = err ? err : "?";
    }
    return lib;
}

void *driverLibrarySymbol(void *library, const char *name) { return ::dlsym(library, name); }
#endif

}  // namespace skfconf
