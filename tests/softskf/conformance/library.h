// The driver library of the suite: dlopen / LoadLibrary, kept apart from
// skf.h (windows.h declares its integer types otherwise).
#pragma once

#include <string>

namespace skfconf {

// The library with every symbol bound at once; null with the loader's text
// in *error when it cannot be loaded.
void *openDriverLibrary(const std::string &path, std::string *error);
// An export by its plain name, or null.
void *driverLibrarySymbol(void *library, const char *name);

}  // namespace skfconf
