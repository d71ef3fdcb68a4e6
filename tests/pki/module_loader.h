// Loading a driver library for the test PKI: dlopen on Linux, LoadLibrary on
// Windows (kept apart from skf.h, whose integer types windows.h declares
// otherwise).
#pragma once

#include <string>

namespace tevo::pki {

// Loads `path` with every symbol bound at once and pins it: it stays mapped
// after freeModule (a driver may keep process-wide state for the life of the
// process, as the software token does; unmapping it would turn that state
// into leaks).  Null with the loader's text in *error when it cannot.
void *loadPinnedModule(const std::string &path, std::string *error);
// The exported symbol `name` (undecorated on Windows), or null.
void *moduleSymbol(void *module, const char *name);
void freeModule(void *module);

}  // namespace tevo::pki
