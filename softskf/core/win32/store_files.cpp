// The store's files on Windows.  Paths are UTF-8 (as SQLite takes them) and
// reach the system as UTF-16.  Descriptors are the C run-time's, opened in
// binary mode and not inherited by child processes.
//
// Privacy: a folder the token creates gets a protected access list that
// grants the current user alone (and the system account) full control; the
// files made in it inherit that list, so the POSIX mode 0600 has no separate
// counterpart here and restrictToOwner only checks that a file is a plain
// file.  The store folder is refused, as on POSIX, when it belongs to
// someone other than the user, the system or the administrators, or when its
// access list lets anyone else write to it (add or delete files, or change
// the list or the owner).
#include "core/store_files.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace softskf {

namespace {

std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("not a UTF-8 path: " + utf8);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

[[noreturn]] void failWith(const std::string &what, const std::string &path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

[[noreturn]] void failWithSystem(const std::string &what, const std::string &path) {
    throw std::runtime_error(what + " " + path + ": system error " + std::to_string(GetLastError()));
}

// "D:P(A;OICI;FA;;;<user>)(A;OICI;FA;;;SY)": protected, inherited by what
// the folder will hold.  Null (the default list) when the user's SID is not
// to be had.
// The current user's SID as text ("S-1-5-21-..."); empty when unknown.
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    std::wstring out;
    LPWSTR sid = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
        out = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return out;
}

std::wstring sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return std::wstring();
    std::wstring out = text;
    LocalFree(text);
    return out;
}

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() {
        const std::wstring user = currentUserSid();
        if (user.empty()) return;
        const std::wstring sddl = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr)) {
            attributes_.nLength = sizeof attributes_;
            attributes_.lpSecurityDescriptor = descriptor_;
            attributes_.bInheritHandle = FALSE;
        }
    }
    ~OwnerOnlySecurity() {
        if (descriptor_) LocalFree(descriptor_);
    }
    OwnerOnlySecurity(const OwnerOnlySecurity &) = delete;
    OwnerOnlySecurity &operator=(const OwnerOnlySecurity &) = delete;

    SECURITY_ATTRIBUTES *get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void makeFolders(const std::string &path) {
    OwnerOnlySecurity security;
    // Past a drive ("C:") or the server and share of a UNC path.
    size_t start = 1;
    if (path.size() >= 2 && path[1] == ':') start = 3;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        size_t server = path.find_first_of("/\\", 2);
        size_t share = server == std::string::npos ? server : path.find_first_of("/\\", server + 1);
        start = share == std::string::npos ? path.size() : share + 1;
    }
    for (size_t i = start; i <= path.size(); ++i) {
        if (i != path.size() && !isSeparator(path[i])) continue;
        const std::string prefix = path.substr(0, i);
        if (prefix.empty() || isSeparator(prefix.back())) continue;
        if (!CreateDirectoryW(wide(prefix).c_str(), security.get()) && GetLastError() != ERROR_ALREADY_EXISTS)
            failWithSystem("cannot create", prefix);
    }
}

// The user, the system account and the administrators: the accounts that
// may own or write the store folder (root's counterparts on POSIX).
bool trusted(const std::wstring &sid, const std::wstring &user) {
    return sid == user || sid == L"S-1-5-18" || sid == L"S-1-5-32-544";
}

std::string narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }  // SIDs: ASCII

void checkFolder(const std::string &folder) {
    DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) failWithSystem("cannot use the store folder", folder);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error("the store folder " + folder + " is not a folder");
    const std::wstring user = currentUserSid();
    if (user.empty()) throw std::runtime_error("cannot tell the current user for the store folder " + folder);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetNamedSecurityInfoW(wide(folder).c_str(), SE_FILE_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                     nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        throw std::runtime_error("cannot read the access list of the store folder " + folder + ": system error " +
                                 std::to_string(rc));
    std::unique_ptr<void, decltype(&LocalFree)> held(sd, &LocalFree);
    const std::wstring ownerSid = sidText(owner);
    if (!trusted(ownerSid, user))
        throw std::runtime_error("refusing the store folder " + folder + ": it belongs to another user (" +
                                 narrow(ownerSid) + ")");
    if (!dacl)
        throw std::runtime_error("refusing the store folder " + folder + ": it has no access list, so anyone can "
                                 "write it");
    constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto *header = static_cast<ACE_HEADER *>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        const std::wstring sid = sidText(reinterpret_cast<PSID>(&allowed->SidStart));
        if ((allowed->Mask & kWriteRights) && !trusted(sid, user))
            throw std::runtime_error("refusing the store folder " + folder + ": others (" + narrow(sid) +
                                     ") can write it; make it the owner's alone");
    }
}

HANDLE systemHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

void OwnedFd::reset() {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
}

void prepareStoreFolder(const std::string &folder) {
    if (folder.empty()) throw std::runtime_error("no store folder");
    makeFolders(folder);
    checkFolder(folder);
}

OwnedFd openOwnerOnly(const std::string &path, int flags) {
    OwnedFd fd(::_wopen(wide(path).c_str(), flags | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
    if (!fd) failWith("cannot open", path);
    return fd;
}

void restrictToOwner(int fd, const std::string &path) {
    if (GetFileType(systemHandle(fd)) != FILE_TYPE_DISK) throw std::runtime_error(path + " is not a plain file");
}

void restrictToOwner(const std::string &path) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        failWithSystem("cannot inspect", path);
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        throw std::runtime_error(path + " is not a plain file");
}

OwnedFd openForReading(const std::string &path) {
    return OwnedFd(::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
}

bool readExactly(int fd, void *data, size_t n) {
    auto *out = static_cast<char *>(data);
    while (n > 0) {
        int got = ::_read(fd, out, static_cast<unsigned>(n));
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING refuses an existing name, as
// link() does on POSIX, so a racing process's file is never replaced.
bool createFileOnce(const std::string &path, const void *data, size_t n) {
    const std::string tmp = path + ".tmp." + std::to_string(currentProcessId());
    bool ok = false;
    {
        OwnedFd wfd = openOwnerOnly(tmp, _O_WRONLY | _O_EXCL);
        ok = ::_write(wfd.get(), data, static_cast<unsigned>(n)) == static_cast<int>(n) && ::_commit(wfd.get()) == 0;
    }
    const std::wstring from = wide(tmp), to = wide(path);
    const bool placed =
        ok && (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) || GetLastError() == ERROR_ALREADY_EXISTS ||
               GetLastError() == ERROR_FILE_EXISTS);
    DeleteFileW(from.c_str());
    return placed;
}

bool tryLockFile(int fd) {
    OVERLAPPED at{};
    return LockFileEx(systemHandle(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &at) != 0;
}

void unlockFile(int fd) {
    OVERLAPPED at{};
    UnlockFileEx(systemHandle(fd), 0, MAXDWORD, MAXDWORD, &at);
}

int currentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace softskf
