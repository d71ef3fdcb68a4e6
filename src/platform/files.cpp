// The POSIX side of the file classes of files.h: opening, the system's
// reads and writes, and the rename that puts the output in place.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files_internal.h"

namespace tevo::platform {

namespace files_internal {

bool closeFd(int *fd) {
    const bool ok = *fd < 0 || ::close(*fd) == 0;
    *fd = -1;
    return ok;
}

bool syncFd(int fd) { return ::fsync(fd) == 0; }

bool replaceName(const std::string &temp, const std::string &target) {
    return ::rename(temp.c_str(), target.c_str()) == 0;
}

void removeName(const std::string &temp) { ::unlink(temp.c_str()); }

size_t readOnce(int fd, uint8_t *p, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

bool writeAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace files_internal

namespace {

using files_internal::kTempNameTries;
using files_internal::newBlock;

// A name holding a zero byte would be cut short by the system: it names no file.
bool usableName(const std::string &path) { return !path.empty() && path.find('\0') == std::string::npos; }

// The name the output is finally written under: `path` itself, or the file
// an existing symbolic link leads to.  False for a link that leads nowhere.
bool finalName(const std::string &path, std::string *out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *out = path;
        return true;
    }
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    *out = resolved;
    std::free(resolved);
    return true;
}

// The temporary names beside `target`: hidden (a leading dot), named after
// the output, kept within the longest file name the folders take.
std::string tempStem(const std::string &target) {
    constexpr size_t kBaseKept = 200;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base.substr(0, kBaseKept) + ".part-" + std::to_string(static_cast<long>(::getpid())) + "-";
}

}  // namespace

bool InputFile::open(const std::string &path) {
    close();
    if (!usableName(path)) return false;
    if (!block_) block_ = newBlock();
    if (!block_) return false;
    // Non-blocking, so that a FIFO given by mistake does not hang the open;
    // it is refused below with every other file that is not regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ReplacingOutputFile::open(const std::string &path) {
    discard();
    std::string target;
    if (!usableName(path) || !finalName(path, &target)) return false;
    if (!block_) block_ = newBlock();
    if (!block_) return false;

    // An existing file must be a regular file the caller may write; the
    // replacement keeps its permission bits.
    struct stat st {};
    bool keepMode = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
        keepMode = true;
    } else if (errno != ENOENT) {
        return false;
    }

    const std::string stem = tempStem(target);
    for (int i = 0; i < kTempNameTries; ++i) {
        std::string temp = stem + std::to_string(files_internal::nextTempNumber());
        // O_EXCL: a name that exists (a file, a planted link) is never reused.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        fd_ = fd;
        finalPath_ = std::move(target);
        tempPath_ = std::move(temp);
        if (keepMode && ::fchmod(fd_, st.st_mode & 0777) != 0) {
            discard();
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace tevo::platform
