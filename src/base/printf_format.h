// TEVO_PRINTF_FORMAT(FMT, FIRST): checks the arguments of a printf-style
// function (FMT the format's position, FIRST the first argument's).  MinGW
// builds format with the C99 printf of MinGW (__USE_MINGW_ANSI_STDIO), whose
// conversions GCC knows as gnu_printf there; "printf" would mean the system's.
#pragma once

#if defined(__MINGW32__)
#define TEVO_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define TEVO_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#endif
