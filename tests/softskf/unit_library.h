// A copy of the driver loaded beside the linked one (dlopen / LoadLibrary),
// for the tests of what a driver takes from its own file name.  Kept apart
// from skf.h: windows.h declares its integer types otherwise.
#pragma once

#include <string>

namespace softskf::test {

// Null with the loader's text in *error when the library cannot be loaded.
void *openLibraryCopy(const std::string &path, std::string *error);
void *librarySymbol(void *library, const char *name);
void closeLibraryCopy(void *library);

// The platform's file name of a driver copy with base name `base`
// ("libsoftskf_b.so", "softskf_b.dll").
#if defined(_WIN32)
#define SOFTSKF_TEST_COPY_NAME(base) base ".dll"
#else
#define SOFTSKF_TEST_COPY_NAME(base) "lib" base ".so"
#endif

}  // namespace softskf::test
