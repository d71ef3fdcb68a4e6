// A file descriptor closed when its owner goes.
#pragma once

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <utility>

namespace saftool {

// Owns at most one descriptor, with a negative value for none. Moves leave -1 behind, so two
// owners never close the same one.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        // Without this test, self-assignment would close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    // Only lends the descriptor; this object still closes it.
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
#if defined(_WIN32)
        if (fd_ >= 0) ::_close(fd_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
        // Makes a second reset, or the destructor after one, do nothing.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace saftool
