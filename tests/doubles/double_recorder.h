// Call recording shared by the companion doubles.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

// The C99 conversions (%zu) of the printf family the build uses; MinGW's
// "printf" format check is the system run-time's older one.
#if defined(_WIN32)
#define DOUBLES_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define DOUBLES_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

namespace doubles {

// Thread-safe, as the libraries it stands in for are called from several
// threads by a caller that uses the service library that way.
class Recorder {
public:
    explicit Recorder(const char *lib = "") : lib_(lib) {}
    void setLib(const char *lib) { lib_ = lib; }
    void record(const char *fmt, ...) DOUBLES_PRINTF_FORMAT(2, 3);
    size_t copy(char *buf, size_t cap) const;
    void reset() {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.clear();
    }

private:
    mutable std::mutex mu_;
    const char *lib_;
    std::string lines_;
};

// Per-library state of a double, made on first use and freed when the
// double is unloaded.  A call that arrives after that (the library under
// test reports from its own unload step, whose order against ours is up to
// the loader) makes it afresh.
template <typename T>
class Lazy {
public:
    T &get() {
        if (!p_) p_ = new T;
        return *p_;
    }
    void release() {
        delete p_;
        p_ = nullptr;
    }

private:
    T *p_ = nullptr;
};

std::string hex(const void *data, size_t len);
// Splits a comma list.
bool inList(const char *list, const std::string &item);

}  // namespace doubles
