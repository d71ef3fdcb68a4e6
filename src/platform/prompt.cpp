/*
 * Runs an external prompt program as a child process and turns its exit status, and for a text
 * dialog its output, into a DialogResult. Both dialogs build an argument list, start the child
 * through startProgram and collect it with exitedZero. promptDialog also connects the child's
 * standard output to a pipe; it must close its own write end, drain the pipe and then wait, in
 * that order. The language lookup at the end stands apart and reads just the environment.
 */
#include "platform/prompt.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char **environ;

namespace tevo::platform {

namespace {

// An empty variable counts as unset. The pointer refers to the environment itself, so it must be
// used before the variable is changed.
const char *promptProgram() {
    const char *p = std::getenv("TEVO_ASKPASS");
    return (p && *p) ? p : nullptr;
}

// Destroys the action list only if its init succeeded, which lets startProgram return early at any
// step.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t *get() { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
    bool ok_ = false;
};

// Owns one descriptor, with -1 for none. receive() hands out the slot without closing what it
// holds, so write through it only while the object is empty.
class Fd {
public:
    Fd() = default;
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int *receive() { return &fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Starts `argv[0]` with its standard output on `stdoutFd` (or /dev/null
// when it is -1).  Returns the child's id, or -1 when it could not start.
pid_t startProgram(char *const argv[], int stdoutFd) {
    FileActions actions;
    if (!actions.ok()) return -1;
    int rc = stdoutFd >= 0 ? posix_spawn_file_actions_adddup2(actions.get(), stdoutFd, STDOUT_FILENO)
                           : posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc != 0) return -1;
    pid_t pid = -1;
    // posix_spawnp reports failure by its return value, not through -1 and errno. The child gets
    // this process's environment.
    if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv, environ) != 0) return -1;
    return pid;
}

// Waits for the child; true when it exited with status 0.
bool exitedZero(pid_t pid) {
    int status = 0;
    pid_t r;
    // A signal handler can interrupt the wait; giving up then would leave the child uncollected. A
    // child killed by a signal fails WIFEXITED and so counts as not zero.
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the child's output until it closes it.  The first `keepSize` bytes
// land in `keep`; the rest is read and wiped.  Returns the total count.
size_t drainOutput(int fd, char *keep, size_t keepSize) {
    size_t total = 0;
    char spill[256];
    for (;;) {
        // Reading goes on after `keep` is full: stopping early would close the pipe on a child
        // still writing, which could then fail and turn an OK into a Cancel.
        char *dst = total < keepSize ? keep + total : spill;
        size_t room = total < keepSize ? keepSize - total : sizeof spill;
        ssize_t n = ::read(fd, dst, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    explicit_bzero(spill, sizeof spill);
    return total;
}

}  // namespace

DialogResult promptDialog(const char *caption, const char *prompt, char *out, size_t outSize, size_t *outLen) {
    if (outLen) *outLen = 0;
    if (!out || outSize == 0) return DialogResult::kNotCreated;
    explicit_bzero(out, outSize);
    const char *program = promptProgram();
    if (!program) return DialogResult::kNotCreated;

    Fd readEnd, writeEnd;
    int fds[2];
    // O_CLOEXEC keeps the original pipe ends out of the program; the duplicate placed on its
    // standard output does not carry that flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) return DialogResult::kNotCreated;
    *readEnd.receive() = fds[0];
    *writeEnd.receive() = fds[1];

    char *argv[] = {const_cast<char *>(program), const_cast<char *>(caption ? caption : ""),
                    const_cast<char *>(prompt ? prompt : ""), nullptr};
    pid_t pid = startProgram(argv, writeEnd.get());
    // While this process still holds a write end, read would not report the end of the output and
    // drainOutput would hang.
    writeEnd.reset();
    if (pid < 0) return DialogResult::kNotCreated;

    // The text is read straight into the caller's buffer: outSize bytes are
    // enough to see whether a newline ends a text that fits.
    size_t total = drainOutput(readEnd.get(), out, outSize);
    readEnd.reset();
    if (!exitedZero(pid)) {
        explicit_bzero(out, outSize);
        return DialogResult::kCancel;
    }
    size_t len = total < outSize ? total : outSize;
    // With outSize 8, "secret7\n" has total 8, loses its newline and fits as 7 characters. With a
    // total of 9 the last kept byte is not the end of the output, so it is not tested for a
    // newline, and the text is cut to 7.
    if (total <= outSize && len > 0 && out[len - 1] == '\n') --len;
    if (len > outSize - 1) len = outSize - 1;
    explicit_bzero(out + len, outSize - len);
    if (outLen) *outLen = len;
    return DialogResult::kOk;
}

DialogResult messageBox(const char *caption, const char *text) {
    const char *program = promptProgram();
    if (!program) return DialogResult::kNotCreated;
    char *argv[] = {const_cast<char *>(program), const_cast<char *>("--message"),
                    const_cast<char *>(caption ? caption : ""), const_cast<char *>(text ? text : ""), nullptr};
    pid_t pid = startProgram(argv, -1);
    if (pid < 0) return DialogResult::kNotCreated;
    return exitedZero(pid) ? DialogResult::kOk : DialogResult::kCancel;
}

// The first variable that is not empty decides alone: LC_ALL=en_US with LANG=zh_CN gives English.
// Comparing five characters lets "zh_CN.UTF-8" match.
uint32_t systemLanguageId() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(name);
        if (v && *v) return std::strncmp(v, "zh_CN", 5) == 0 ? kLanguageChinesePrc : kLanguageEnglishUs;
    }
    return kLanguageEnglishUs;
}

}  // namespace tevo::platform
