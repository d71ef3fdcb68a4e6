/*
 * Makes and checks the store's folder and files with POSIX calls. The folder is made first and
 * judged afterwards, so one that existed before meets the same test as a new one. openOwnerOnly
 * sets the mode on the open descriptor, and createFileOnce builds on it to publish a finished file
 * in one step. Setup failures throw with the errno text, while reading and locking report through
 * their return values.
 */
#include "core/store_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace softskf {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void failWith(const std::string &what, const std::string &path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// mkdir applies the umask; the chmod after it gives a folder made here
// exactly 0700.
void makeFolders(const std::string &path) {
    // Starting at 1 skips the empty prefix before a leading slash: "/a/b" gives "/a", then "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), kFolderMode) == 0) {
            // Only a folder made by this call is changed; an existing one gives EEXIST and keeps
            // its mode.
            if (::chmod(prefix.c_str(), kFolderMode) != 0) failWith("cannot restrict", prefix);
        } else if (errno != EEXIST) {
            failWith("cannot create", prefix);
        }
    }
}

void checkFolder(const std::string &folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) failWith("cannot use the store folder", folder);
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error("the store folder " + folder + " is not a folder");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        throw std::runtime_error("refusing the store folder " + folder + ": it belongs to another user (uid " +
                                 std::to_string(st.st_uid) + ")");
    // Read access for others is no ground for refusal: 0755 passes, 0775 does not.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error("refusing the store folder " + folder + ": its group or others can write it (mode " +
                                 octal(st.st_mode) + "); make it the owner's alone, e.g. chmod 700 " + folder);
}

}  // namespace

void OwnedFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void prepareStoreFolder(const std::string &folder) {
    if (folder.empty()) throw std::runtime_error("no store folder");
    makeFolders(folder);
    checkFolder(folder);
}

OwnedFd openOwnerOnly(const std::string &path, int flags) {
    OwnedFd fd(::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kFileMode));
    if (!fd) failWith("cannot open", path);
    // open applies the mode only to a file it creates, and less the umask, so both cases are
    // settled here.
    restrictToOwner(fd.get(), path);
    return fd;
}

void restrictToOwner(int fd, const std::string &path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) failWith("cannot inspect", path);
    if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) failWith("cannot restrict", path);
}

OwnedFd openForReading(const std::string &path) { return OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

bool readExactly(int fd, void *data, size_t n) { return ::read(fd, data, n) == static_cast<ssize_t>(n); }

// link() refuses an existing name, so a racing process's file is never
// replaced: both end with the same key.
bool createFileOnce(const std::string &path, const void *data, size_t n) {
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    bool ok = false;
    {
        // O_EXCL refuses a leftover of the same name, and openOwnerOnly then throws. The block
        // closes the descriptor before the file is linked.
        OwnedFd wfd = openOwnerOnly(tmp, O_WRONLY | O_EXCL);
        ok = ::write(wfd.get(), data, n) == static_cast<ssize_t>(n) && fsync(wfd.get()) == 0;
    }
    // Linking only after a complete write and fsync keeps a partly written file from appearing
    // under the final name.
    const bool linked = ok && (link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    unlink(tmp.c_str());
    return linked;
}

bool tryLockFile(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

void unlockFile(int fd) { flock(fd, LOCK_UN); }

int currentProcessId() { return static_cast<int>(getpid()); }

void restrictToOwner(const std::string &path) {
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link fails the plain-file test below instead of
    // having its target changed.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        failWith("cannot inspect", path);
    }
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a plain file");
    if ((st.st_mode & 07777) != kFileMode && ::chmod(path.c_str(), kFileMode) != 0) failWith("cannot restrict", path);
}

}  // namespace softskf
