#include "platform/dynload.h"

#include <dlfcn.h>

namespace tevo::platform {

namespace {

thread_local std::string g_lastError;

void noteLoaderError(const char *fallback) {
    const char *text = dlerror();
    g_lastError = text ? text : fallback;
}

}  // namespace

LibraryHandle openLibrary(const char *name) {
    if (!name || !*name) {
        g_lastError = "no library name given";
        return nullptr;
    }
    dlerror();
    void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) noteLoaderError("the library could not be loaded");
    return lib;
}

void *librarySymbol(LibraryHandle lib, const char *name) {
    if (!lib || !name) {
        g_lastError = lib ? "no symbol name given" : "no library handle given";
        return nullptr;
    }
    dlerror();
    void *sym = dlsym(lib, name);
    if (!sym) noteLoaderError("the symbol is absent");
    return sym;
}

bool closeLibrary(LibraryHandle lib) {
    if (!lib) return true;
    dlerror();
    if (dlclose(lib) == 0) return true;
    noteLoaderError("the library could not be closed");
    return false;
}

std::string lastLibraryError() { return g_lastError; }

}  // namespace tevo::platform
