// POSIX functions that the portable code uses and MinGW-w64 does not have,
// on the system's equivalents.  Included before every file of the Windows
// build (cmake/platform.cmake).
#pragma once

#if defined(_WIN32)
#include <time.h>

#if defined(__cplusplus)
// UTC broken-down time to calendar time.
inline time_t timegm(struct tm *t) { return _mkgmtime(t); }
#endif
#endif
