/*
 * Reads a file or standard input through one descriptor, fd_, and lets the data be read twice. A
 * regular file is rewound by seeking to start_; for a pipe, keepForRewind turns on copying, read
 * writes each piece to a temporary file as well, and rewind then points fd_ at that copy. Small
 * wrappers hide the differences between the Windows and POSIX calls.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace saftool {
namespace {

constexpr size_t kPieceLen = 1 << 20;

// The few calls whose names or flags differ on Windows: files in binary
// mode, not inherited by the programs saftool starts, 64-bit offsets.
#if defined(_WIN32)
using FileStat = struct _stati64;
int openForReading(const char *path) { return ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int statOf(int fd, FileStat *st) { return ::_fstati64(fd, st); }
int64_t seekTo(int fd, int64_t offset, int whence) { return ::_lseeki64(fd, offset, whence); }
bool isFolder(const FileStat &st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool isRegular(const FileStat &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
// _read counts in unsigned but returns int, so a request is cut to 1 GiB to keep the result
// positive.
int readSome(int fd, uint8_t *buf, size_t cap) {
    return ::_read(fd, buf, static_cast<unsigned>(cap < (1u << 30) ? cap : (1u << 30)));
}
int writeSome(int fd, const uint8_t *p, size_t n) {
    return ::_write(fd, p, static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30)));
}
#else
using FileStat = struct stat;
int openForReading(const char *path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
int statOf(int fd, FileStat *st) { return ::fstat(fd, st); }
int64_t seekTo(int fd, int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
bool isFolder(const FileStat &st) { return S_ISDIR(st.st_mode); }
bool isRegular(const FileStat &st) { return S_ISREG(st.st_mode); }
ssize_t readSome(int fd, uint8_t *buf, size_t cap) { return ::read(fd, buf, cap); }
ssize_t writeSome(int fd, const uint8_t *p, size_t n) { return ::write(fd, p, n); }
#endif

std::runtime_error systemError(const std::string &what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

void writeAll(int fd, const uint8_t *p, size_t n, const std::string &what) {
    while (n > 0) {
        // A write may take only part of the data, so the loop goes on from where it stopped. An
        // interrupting signal just repeats the call; a result of 0 counts as a failure, or the
        // loop might never end.
        auto w = writeSome(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw systemError(what);
        p += w;
        n -= static_cast<size_t>(w);
    }
}

#if defined(_WIN32)
// A file of the system's temporary folder that goes when it is closed.
UniqueFd unnamedTemporaryFile() {
    char folder[MAX_PATH + 1] = {}, path[MAX_PATH + 1] = {};
    // GetTempFileNameA with 0 creates the file, which is why a failed open below deletes it.
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "saf", 0, path) == 0)
        throw std::runtime_error("cannot make a temporary copy of standard input: no temporary folder");
    UniqueFd fd(::_open(path, _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED));
    if (!fd) {
        DeleteFileA(path);
        throw systemError(std::string("cannot make a temporary copy of standard input in ") + path);
    }
    return fd;
}
#else
UniqueFd unnamedTemporaryFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/saftool-XXXXXX";
    // mkostemp writes the chosen name into pattern. The name is unlinked at once, and the data
    // lives on until the descriptor closes.
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) throw systemError("cannot make a temporary copy of standard input in " + pattern);
    ::unlink(pattern.c_str());
    return fd;
}
#endif

}  // namespace

bool isStdStream(const std::optional<std::string> &path) { return !path || *path == "-"; }

InputFile::InputFile(const std::optional<std::string> &path) {
    if (isStdStream(path)) {
        name_ = "standard input";
        // file_ stays empty, so standard input is not closed with this object.
        fd_ = 0;  // standard input
    } else {
        name_ = *path;
        file_ = UniqueFd(openForReading(path->c_str()));
        if (!file_) throw systemError("cannot open " + name_);
        fd_ = file_.get();
    }
    FileStat st{};
    if (statOf(fd_, &st) != 0) throw systemError("cannot read " + name_);
    // On POSIX a folder opens for reading without an error, so it is caught here.
    if (isFolder(st)) throw std::runtime_error("cannot read " + name_ + ": it is a folder");
    // Standard input may be a file that is already partly read: at offset 40 of 100 bytes, start_
    // is 40 and size_ is 60. An offset past the end gives size 0 instead of wrapping round.
    start_ = seekTo(fd_, 0, SEEK_CUR);
    seekable_ = isRegular(st) && start_ >= 0;
    if (seekable_) size_ = st.st_size > start_ ? static_cast<uint64_t>(st.st_size - start_) : 0;
}

size_t InputFile::read(uint8_t *buf, size_t cap) {
    for (;;) {
        auto n = readSome(fd_, buf, cap);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw systemError("cannot read " + name_);
        if (copying_) writeAll(copy_.get(), buf, static_cast<size_t>(n), "cannot copy " + name_);
        return static_cast<size_t>(n);
    }
}

void InputFile::keepForRewind() {
    // A second call keeps the copy made by the first.
    if (seekable_ || copy_) return;
    copy_ = unnamedTemporaryFile();
    copying_ = true;
}

void InputFile::rewind() {
    if (seekable_) {
        if (seekTo(fd_, start_, SEEK_SET) != start_) throw systemError("cannot read " + name_ + " again");
        return;
    }
    if (!copy_) throw std::runtime_error("cannot read " + name_ + " again");
    // Copying must stop before fd_ becomes the copy, or read would append to the file it reads.
    // The copy holds only what read has given so far, so a pipe has to be read to its end first.
    copying_ = false;
    fd_ = copy_.get();
    if (seekTo(fd_, 0, SEEK_SET) != 0) throw systemError("cannot read the copy of " + name_);
}

Bytes readAll(InputFile &in, uint64_t limit, const std::string &limitText) {
    if (in.size() && *in.size() > limit)
        throw std::runtime_error(in.name() + " holds " + std::to_string(*in.size()) + " bytes: " + limitText);
    Bytes out;
    if (in.size()) out.reserve(static_cast<size_t>(*in.size()));
    Bytes piece(kPieceLen);
    while (size_t n = in.read(piece.data(), piece.size())) {
        // Needed when the size is unknown or the file grew after it was opened; the piece that
        // crosses the limit is not kept.
        if (out.size() + n > limit)
            throw std::runtime_error(in.name() + " holds more than " + std::to_string(limit) + " bytes: " + limitText);
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n));
    }
    return out;
}

}  // namespace saftool
