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

#include <cerrno>

#include "platform/files_internal.h"
#include "platform/win32/win32_text.h"

namespace tevo::platform {

namespace files_internal {

bool closeFd(int *fd) {
    const bool ok = *fd < 0 || ::_close(*fd) == 0;
    *fd = -1;
    return ok;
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

bool syncFd(int fd) { return ::_commit(fd) == 0; }

// The names are ANSI paths, as the caller gave them; one that does not
// convert names no file.
bool replaceName(const std::string &temp, const std::string &target) {
    std::wstring wideTemp, wideTarget;
    return win32::toWide(CP_ACP, temp, &wideTemp) && win32::toWide(CP_ACP, target, &wideTarget) &&
           MoveFileExW(wideTemp.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void removeName(const std::string &temp) {
    std::wstring wide;
    if (win32::toWide(CP_ACP, temp, &wide)) ::_wunlink(wide.c_str());
}

}  // namespace files_internal

namespace {

using files_internal::kTempNameTries;
using files_internal::newBlock;

// The wide name of an ANSI path; false for a name holding a zero byte or
// one that is not valid in the ANSI code page.
bool wideName(const std::string &path, std::wstring *out) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return win32::toWide(CP_ACP, path, out) && !out->empty();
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
        std::wstring temp = stem + std::to_wstring(files_internal::nextTempNumber());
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

}  // namespace tevo::platform
