// A program that loads the library, initialises it with a named
// configuration and then leaves without SAF_Finalize: either by returning
// from main with the library still loaded (mode "exit") or by unloading it
// first (mode "dlclose").  Exit status 0 when all went well; the tests run it
// as a child process and look at how it ended.
//
//   unload_probe LIBRARY CONFIG exit|dlclose [DRIVER]
//
// With DRIVER, the dlclose mode also checks that unloading the library
// unloaded the driver it had loaded.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "saf.h"

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: unload_probe LIBRARY CONFIG exit|dlclose [DRIVER]\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 3;
    }
    using InitFn = SGD_UINT32 (*)(SGD_HANDLE *, SGD_CHAR *);
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "SAF_Initialize"));
    SGD_HANDLE h = nullptr;
    if (!init || init(&h, argv[2]) != SAR_Ok) {
        std::fprintf(stderr, "SAF_Initialize failed\n");
        return 4;
    }
    if (std::strcmp(argv[3], "exit") == 0) return 0;
    if (dlclose(lib) != 0) return 5;
    if (argc > 4 && dlopen(argv[4], RTLD_NOW | RTLD_NOLOAD)) {
        std::fprintf(stderr, "the driver is still loaded\n");
        return 6;
    }
    return 0;
}
