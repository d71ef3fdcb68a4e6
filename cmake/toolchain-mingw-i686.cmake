# Cross build for 32-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# flavour, for std::thread and std::mutex), tested under Wine.
#
# TEVO_MINGW_PREFIXES: the install prefixes of the cross-built dependencies
# (scripts/build-windows.sh passes them), searched before the toolchain's own
# sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TEVO_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TEVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TEVO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TEVO_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TEVO_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${TEVO_MINGW_TRIPLET}-objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${TEVO_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

# Prefixes passed on the command line reach try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEVO_MINGW_PREFIXES)
set(CMAKE_FIND_ROOT_PATH ${TEVO_MINGW_PREFIXES} /usr/${TEVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The dependencies are static archives, linked into each binary; the
# compiler's own run-time (libgcc, libstdc++, winpthread) is linked
# statically too, so that a binary needs only the system's DLLs.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Binaries run under Wine: CTest starts tests and CMake runs try_run
# programs through it.
find_program(TEVO_WINE wine)
if(TEVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TEVO_WINE})
endif()
