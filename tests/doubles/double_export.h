// How a double exports its functions: undecorated C names, the only symbols
// the library it stands in for shows (a DLL export table on Windows, default
// visibility elsewhere).
#pragma once

#if defined(_WIN32)
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif
