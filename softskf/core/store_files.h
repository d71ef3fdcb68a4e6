// The store on disk belongs to its owner alone, whatever the umask of the
// process that makes it: whoever can read softskf.db can guess PINs
// offline, past the retry counters, and whoever can write the folder can
// replace the files.  The folder is made 0700 and every file 0600; a
// folder that group or others can write is refused.
#pragma once

#include <cstddef>
#include <string>

namespace softskf {

// A file descriptor, closed when it goes.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd &&o) noexcept : fd_(o.release()) {}
    OwnedFd &operator=(OwnedFd &&o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor (store_files.cpp, per platform).
    void reset();

private:
    int fd_ = -1;
};

// Creates `folder` and its missing parents with mode 0700, then accepts it
// only when it is a folder owned by this user (or root) that neither its
// group nor others can write.  Throws std::runtime_error saying why not.
void prepareStoreFolder(const std::string &folder);

// Opens `path` with `flags` (O_CREAT and O_CLOEXEC added), creating it with
// mode 0600; a file that has another mode gets 0600.  Throws when it cannot.
OwnedFd openOwnerOnly(const std::string &path, int flags);

// Gives `path` mode 0600 when it exists with another mode (files of stores
// made before their files were kept private).  Throws when it cannot.
void restrictToOwner(const std::string &path);

// Gives the open file mode 0600 unless it has it.  Throws when it cannot.
void restrictToOwner(int fd, const std::string &path);

// Opens an existing file for reading; an empty OwnedFd (errno set) when it
// cannot.
OwnedFd openForReading(const std::string &path);

// Reads exactly n bytes; false when the file ends before or cannot be read.
bool readExactly(int fd, void *data, size_t n);

// Writes the n bytes to a private temporary file beside `path`, flushes
// them to the disk and makes the file `path` unless `path` exists already
// (another process came first: its file is kept).  True when `path` exists
// afterwards; the temporary file is gone either way.
bool createFileOnce(const std::string &path, const void *data, size_t n);

// The whole-file lock of the device lock: taken without waiting (false when
// another holder has it), released by unlockFile or by closing the file.
bool tryLockFile(int fd);
void unlockFile(int fd);

// This process's id, for temporary names and log lines.
int currentProcessId();

}  // namespace softskf
