// Loading a copy of the driver for the unit tests.
#include "unit_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace softskf::test {

#if defined(_WIN32)
// *error is written only on failure, and GetLastError is read at once, before another system call
// can replace it.
void *openLibraryCopy(const std::string &path, std::string *error) {
    HMODULE lib = ::LoadLibraryA(path.c_str());
    if (!lib) *error = "error " + std::to_string(::GetLastError());
    return lib;
}
void *librarySymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibraryCopy(void *library) { ::FreeLibrary(static_cast<HMODULE>(library)); }
#else
void *openLibraryCopy(const std::string &path, std::string *error) {
    // RTLD_LOCAL keeps the copy's symbols from serving other libraries, since the linked driver
    // exports the same names. RTLD_NOW makes unresolved symbols fail here, not at a later call.
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char *e = ::dlerror();
        *error = e ? e : "unknown error";
    }
    return lib;
}
void *librarySymbol(void *library, const char *name) { return ::dlsym(library, name); }
void closeLibraryCopy(void *library) { ::dlclose(library); }
#endif

}  // namespace softskf::test
