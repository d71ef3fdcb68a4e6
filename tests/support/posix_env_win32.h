// setenv and unsetenv of POSIX for the tests of the Windows build, over the
// C run-time's _putenv_s (which also sets the process environment, so the
// library's reads of either see the change).  Included before every test
// file of that build (tests/support/CMakeLists.txt).
#pragma once

#if defined(_WIN32) && defined(__cplusplus)
#include <stdlib.h>

// One difference stays: Windows has no empty variables, so setting one to ""
// removes it.
inline int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && ::getenv(name)) return 0;
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char *name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }
#endif
