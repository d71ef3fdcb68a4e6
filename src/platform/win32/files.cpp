// Files named by the caller, opened by their UTF-16 names: the ANSI path is
// converted with the system's ANSI code page and opened with the wide
// functions of the C run-time; the finished output replaces the final name
// with MoveFileEx.
#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/win32/win32_text.h"

namespace tevo::platform {

namespace files_internal {
void BlockDeleter::operator()(uint8_t *block) const {
    SecureZeroMemory(block, kFileBlockLen);
    delete[] block;
}
}  // namespace files_internal

namespace {

using files_internal::Block;

constexpr int kTempNameTries = 100;

std::atomic<uint32_t> g_tempCounter{0};

Block newBlock() { return Block(new (std::nothrow) uint8_t[kFileBlockLen]); }

// The wide name of an ANSI path; false for a name holding a zero byte or
// one that is not valid in the ANSI code page.
bool wideName(const std::string &path, std::wstring *out) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return win32::toWide(CP_ACP, path, out) && !out->empty();
}

void closeFd(int *fd) {
    if (*fd >= 0) ::_close(*fd);
    *fd = -1;
}

size_t readOnce(int fd, uint8_t *p, size_t n) {
    const int got = ::_read(fd, p, static_cast<unsigned>(n));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

bool writeAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        const int put = ::_write(fd, p, static_cast<unsigned>(n));
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool isRegular(const std::wstring &name, bool *exists) {
    struct _stat64 st {};
    *exists = ::_wstat64(name.c_str(), &st) == 0;
    return *exists && (st.st_mode & _S_IFMT) == _S_IFREG;
}

// The temporary names beside `target`: a leading dot, named after the output.
std::wstring tempStem(const std::wstring &target) {
    constexpr size_t kBaseKept = 200;
    const size_t slash = target.find_last_of(L"\\/");
    const std::wstring dir = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
    return dir + L"." + base.substr(0, kBaseKept) + L".part-" + std::to_wstring(GetCurrentProcessId()) + L"-";
}

}  // namespace

bool InputFile::open(const std::string &path) {
    close();
    std::wstring name;
    if (!wideName(path, &name)) return false;
    if (!block_) block_ = newBlock();
    if (!block_) return false;
    int fd = -1;
    if (::_wsopen_s(&fd, name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0 || fd < 0)
        return false;
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size < 0) {
        ::_close(fd);
        return false;
    }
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
    std::wstring target;
    if (!wideName(path, &target)) return false;
    if (!block_) block_ = newBlock();
    if (!block_) return false;

    // An existing name must be a regular file that is not read-only.
    bool exists = false;
    if (!isRegular(target, &exists) && exists) return false;
    if (exists) {
        const DWORD attrs = GetFileAttributesW(target.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_READONLY)) return false;
    }

    const std::wstring stem = tempStem(target);
    for (int i = 0; i < kTempNameTries; ++i) {
        std::wstring temp = stem + std::to_wstring(g_tempCounter.fetch_add(1));
        int fd = -1;
        // _O_EXCL: a name that exists is never reused.
        const errno_t err = ::_wsopen_s(&fd, temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                        _SH_DENYWR, _S_IREAD | _S_IWRITE);
        if (err != 0 || fd < 0) {
            if (err == EEXIST) continue;
            return false;
        }
        std::string tempAnsi;
        if (!win32::fromWide(CP_ACP, temp, &tempAnsi)) {
            ::_close(fd);
            ::_wunlink(temp.c_str());
            return false;
        }
        fd_ = fd;
        finalPath_ = path;
        tempPath_ = std::move(tempAnsi);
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
    // The data is on its storage before the name points at it.
    bool ok = flush() && ::_commit(fd_) == 0;
    ok = ::_close(fd_) == 0 && ok;
    fd_ = -1;
    std::wstring temp, target;
    const bool named = win32::toWide(CP_ACP, tempPath_, &temp) && win32::toWide(CP_ACP, finalPath_, &target);
    if (ok) ok = named && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok && named) ::_wunlink(temp.c_str());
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
    std::wstring temp;
    if (win32::toWide(CP_ACP, tempPath_, &temp)) ::_wunlink(temp.c_str());
    tempPath_.clear();
    finalPath_.clear();
}

}  // namespace tevo::platform
