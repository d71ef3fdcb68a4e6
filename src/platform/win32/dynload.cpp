// Run-time loading with the system's loader: LoadLibrary, GetProcAddress,
// FreeLibrary.  A name is used as given (a path, or a file name that the
// DLL search order finds), in the ANSI code page as the system takes it.
#include "platform/dynload.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/win32_text.h"

namespace tevo::platform {

namespace {

thread_local char g_lastError[512];

void noteError(const char *text) { std::snprintf(g_lastError, sizeof g_lastError, "%s", text); }

void noteSystemError(const char *what, DWORD code) {
    std::snprintf(g_lastError, sizeof g_lastError, "%s: %s", what, win32::errorText(code).c_str());
}

}  // namespace

LibraryHandle openLibrary(const char *name) {
    if (!name || !*name) {
        noteError("no library name given");
        return nullptr;
    }
    // No "cannot find" box from the system for a missing driver or media.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE lib = LoadLibraryA(name);
    DWORD code = lib ? ERROR_SUCCESS : GetLastError();
    SetThreadErrorMode(oldMode, nullptr);
    if (!lib) noteSystemError(name, code);
    return reinterpret_cast<LibraryHandle>(lib);
}

void *librarySymbol(LibraryHandle lib, const char *name) {
    if (!lib || !name) {
        noteError(lib ? "no symbol name given" : "no library handle given");
        return nullptr;
    }
    FARPROC sym = GetProcAddress(static_cast<HMODULE>(lib), name);
    if (!sym) {
        noteSystemError(name, GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void *>(sym);
}

bool closeLibrary(LibraryHandle lib) {
    if (!lib) return true;
    if (FreeLibrary(static_cast<HMODULE>(lib))) return true;
    noteSystemError("the library could not be closed", GetLastError());
    return false;
}

std::string lastLibraryError() { return g_lastError; }

}  // namespace tevo::platform
