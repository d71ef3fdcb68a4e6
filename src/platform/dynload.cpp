/*
 * Wraps dlopen, dlsym and dlclose, copying each failure's text into a per-thread buffer that
 * lastLibraryError() reads. Success leaves the buffer as it was, so judge a call by its result,
 * not by the text.
 */
#include "platform/dynload.h"

#include <dlfcn.h>

#include <cstdio>

namespace tevo::platform {

namespace {

// A plain array, so that handles closed by static destructors at exit never
// meet an already destroyed thread-local object.
thread_local char g_lastError[512];

// Text beyond 511 characters is cut; the buffer stays terminated.
void noteError(const char *text) { std::snprintf(g_lastError, sizeof g_lastError, "%s", text); }

// dlerror() clears its text when read, so it is called once; `fallback` covers a null result, as
// for a symbol whose value is null.
void noteLoaderError(const char *fallback) {
    const char *text = dlerror();
    noteError(text ? text : fallback);
}

}  // namespace

LibraryHandle openLibrary(const char *name) {
    if (!name || !*name) {
        noteError("no library name given");
        return nullptr;
    }
    dlerror();
    void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) noteLoaderError("the library could not be loaded");
    return lib;
}

void *librarySymbol(LibraryHandle lib, const char *name) {
    if (!lib || !name) {
        noteError(lib ? "no symbol name given" : "no library handle given");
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
