// Run-time loading of shared libraries: the drivers, the companion libraries
// and the seal libraries are all opened through here.
#pragma once

#include <string>
#include <utility>

// The file name of a library the system knows by base name `base` (a string
// literal): "base.dll" on Windows, "libbase.so" on Linux.
#if defined(_WIN32)
#define TEVO_PLATFORM_LIBRARY_NAME(base) base ".dll"
#else
#define TEVO_PLATFORM_LIBRARY_NAME(base) "lib" base ".so"
#endif

namespace tevo::platform {

using LibraryHandle = void *;

// Opens a shared library with every symbol bound at once and kept local to
// it.  `name` is used as given: a path, or a bare file name that the loader
// searches for (LD_LIBRARY_PATH, rpath, the system folders).  Returns null
// on failure; lastLibraryError() then describes it.
LibraryHandle openLibrary(const char *name);

// The address of the exported symbol `name`, or null when it is absent
// (lastLibraryError() describes it).
void *librarySymbol(LibraryHandle lib, const char *name);

// Releases a handle from openLibrary.  A null handle is ignored.  Returns
// false when the loader reports a failure.
bool closeLibrary(LibraryHandle lib);

// The loader's text for the latest failure of the functions above on this
// thread; empty when none has failed yet.
std::string lastLibraryError();

// Owns one open library handle and closes it when destroyed.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const char *name) : handle_(openLibrary(name)) {}
    ~DynamicLibrary() { closeLibrary(handle_); }

    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;
    DynamicLibrary(DynamicLibrary &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    DynamicLibrary &operator=(DynamicLibrary &&other) noexcept {
        if (this != &other) {
            closeLibrary(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    // Closes any library held, then opens `name`; true when it opened.
    bool open(const char *name) {
        closeLibrary(std::exchange(handle_, nullptr));
        handle_ = openLibrary(name);
        return handle_ != nullptr;
    }
    void close() { closeLibrary(std::exchange(handle_, nullptr)); }
    // Gives up ownership without closing.
    LibraryHandle release() { return std::exchange(handle_, nullptr); }

    bool isOpen() const { return handle_ != nullptr; }
    explicit operator bool() const { return isOpen(); }
    LibraryHandle handle() const { return handle_; }

    void *symbol(const char *name) const { return librarySymbol(handle_, name); }
    // The symbol as a function (or object) pointer of type T; null when absent.
    template <typename T>
    T symbolAs(const char *name) const {
        return reinterpret_cast<T>(symbol(name));
    }

private:
    LibraryHandle handle_ = nullptr;
};

}  // namespace tevo::platform
