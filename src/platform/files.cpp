#include "platform/files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tevo::platform {

namespace files_internal {
void BlockDeleter::operator()(uint8_t *block) const {
    explicit_bzero(block, kFileBlockLen);
    delete[] block;
}
}  // namespace files_internal

namespace {

using files_internal::Block;

// Tries at a free temporary name before giving up.
constexpr int kTempNameTries = 100;

std::atomic<uint32_t> g_tempCounter{0};

Block newBlock() { return Block(new (std::nothrow) uint8_t[kFileBlockLen]); }

// A name holding a zero byte would be cut short by the system: it names no file.
bool usableName(const std::string &path) { return !path.empty() && path.find('\0') == std::string::npos; }

void closeFd(int *fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// One read call of at most `n` bytes, retried when interrupted; 0 at the
// end of the file or on an error.
size_t readOnce(int fd, uint8_t *p, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

// All `n` bytes through write calls; false when one fails.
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

void InputFile::close() {
    closeFd(&fd_);
    size_ = 0;
    held_ = used_ = 0;
    block_.reset();
}

size_t InputFile::read(void *buf, size_t n) {
    if (fd_ < 0) return 0;
    auto *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    while (done < n) {
        if (used_ < held_) {
            const size_t take = held_ - used_ < n - done ? held_ - used_ : n - done;
            std::memcpy(p + done, block_.get() + used_, take);
            used_ += take;
            done += take;
            continue;
        }
        used_ = held_ = 0;
        if (n - done >= kFileBlockLen) {
            // A request of a whole block or more goes around the block.
            const size_t got = readOnce(fd_, p + done, kFileBlockLen);
            if (got == 0) break;
            done += got;
        } else {
            held_ = readOnce(fd_, block_.get(), kFileBlockLen);
            if (held_ == 0) break;
        }
    }
    return done;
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
        std::string temp = stem + std::to_string(g_tempCounter.fetch_add(1));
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

bool ReplacingOutputFile::flush() {
    const bool ok = writeAll(fd_, block_.get(), held_);
    held_ = 0;
    return ok;
}

size_t ReplacingOutputFile::write(const void *data, size_t n) {
    if (fd_ < 0) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < n) {
        if (held_ == kFileBlockLen && !flush()) break;
        const size_t take = kFileBlockLen - held_ < n - done ? kFileBlockLen - held_ : n - done;
        std::memcpy(block_.get() + held_, p + done, take);
        held_ += take;
        done += take;
    }
    return done;
}

bool ReplacingOutputFile::commit() {
    if (fd_ < 0) return false;
    // The data is on its storage before the name points at it, so that a
    // crash cannot leave a complete-looking name over missing data.
    bool ok = flush() && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) ok = ::rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
    if (!ok) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    finalPath_.clear();
    block_.reset();
    return ok;
}

void ReplacingOutputFile::discard() {
    held_ = 0;
    block_.reset();
    if (fd_ < 0 && tempPath_.empty()) return;
    closeFd(&fd_);
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    finalPath_.clear();
}

}  // namespace tevo::platform
