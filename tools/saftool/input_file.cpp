#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace saftool {
namespace {

constexpr size_t kPieceLen = 1 << 20;

std::runtime_error systemError(const std::string &what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

void writeAll(int fd, const uint8_t *p, size_t n, const std::string &what) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw systemError(what);
        p += w;
        n -= static_cast<size_t>(w);
    }
}

UniqueFd unnamedTemporaryFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/saftool-XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) throw systemError("cannot make a temporary copy of standard input in " + pattern);
    ::unlink(pattern.c_str());
    return fd;
}

}  // namespace

bool isStdStream(const std::optional<std::string> &path) { return !path || *path == "-"; }

InputFile::InputFile(const std::optional<std::string> &path) {
    if (isStdStream(path)) {
        name_ = "standard input";
        fd_ = STDIN_FILENO;
    } else {
        name_ = *path;
        file_ = UniqueFd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
        if (!file_) throw systemError("cannot open " + name_);
        fd_ = file_.get();
    }
    struct stat st{};
    if (::fstat(fd_, &st) != 0) throw systemError("cannot read " + name_);
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("cannot read " + name_ + ": it is a folder");
    start_ = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = S_ISREG(st.st_mode) && start_ >= 0;
    if (seekable_) size_ = st.st_size > start_ ? static_cast<uint64_t>(st.st_size - start_) : 0;
}

size_t InputFile::read(uint8_t *buf, size_t cap) {
    for (;;) {
        ssize_t n = ::read(fd_, buf, cap);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw systemError("cannot read " + name_);
        if (copying_) writeAll(copy_.get(), buf, static_cast<size_t>(n), "cannot copy " + name_);
        return static_cast<size_t>(n);
    }
}

void InputFile::keepForRewind() {
    if (seekable_ || copy_) return;
    copy_ = unnamedTemporaryFile();
    copying_ = true;
}

void InputFile::rewind() {
    if (seekable_) {
        if (::lseek(fd_, start_, SEEK_SET) != start_) throw systemError("cannot read " + name_ + " again");
        return;
    }
    if (!copy_) throw std::runtime_error("cannot read " + name_ + " again");
    copying_ = false;
    fd_ = copy_.get();
    if (::lseek(fd_, 0, SEEK_SET) != 0) throw systemError("cannot read the copy of " + name_);
}

Bytes readAll(InputFile &in, uint64_t limit, const std::string &limitText) {
    if (in.size() && *in.size() > limit)
        throw std::runtime_error(in.name() + " holds " + std::to_string(*in.size()) + " bytes: " + limitText);
    Bytes out;
    if (in.size()) out.reserve(static_cast<size_t>(*in.size()));
    Bytes piece(kPieceLen);
    while (size_t n = in.read(piece.data(), piece.size())) {
        if (out.size() + n > limit)
            throw std::runtime_error(in.name() + " holds more than " + std::to_string(limit) + " bytes: " + limitText);
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n));
    }
    return out;
}

}  // namespace saftool
