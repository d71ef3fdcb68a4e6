/*
 * Runs a program to completion with prepared input and with its output captured in a log file.
 * runTool first fills a pipe, then lists the descriptor changes the child is to make, spawns it
 * and waits. The log is read back only on failure, to become part of the exception text. Small
 * owner classes release the pipe ends and the action list on every path, exceptions included.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace saftool {

namespace {

// Sole owner of a descriptor, with -1 for none. Moving empties the source, so the descriptor is
// closed once.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&) = delete;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The child carries out these actions in the order they were added. The posix_spawn calls return
// their error code instead of setting errno, so `fail` is handed it.
class SpawnActions {
public:
    SpawnActions() {
        if (int rc = posix_spawn_file_actions_init(&actions_); rc != 0) fail("posix_spawn_file_actions_init", rc);
    }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

    void dup2(int fd, int to) {
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, fd, to); rc != 0)
            fail("posix_spawn_file_actions_adddup2", rc);
    }
    void open(int to, const std::string &path, int flags, mode_t mode) {
        if (int rc = posix_spawn_file_actions_addopen(&actions_, to, path.c_str(), flags, mode); rc != 0)
            fail("posix_spawn_file_actions_addopen", rc);
    }
    const posix_spawn_file_actions_t *get() const { return &actions_; }

private:
    [[noreturn]] static void fail(const char *what, int rc) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
    }
    posix_spawn_file_actions_t actions_;
};

// The read end of a pipe that holds `input`.  Written before the child
// starts: that much fits in an empty pipe without blocking, and a child
// that exits without reading cannot make this process take SIGPIPE.
Fd pipeHolding(std::string_view input) {
    if (input.size() > PIPE_BUF) throw std::logic_error("more input than a pipe holds");
    int ends[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never see the end of it.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd readEnd(ends[0]), writeEnd(ends[1]);
    // A write may take only part of the input or be interrupted by a signal, so the loop goes on
    // with what remains.
    while (!input.empty()) {
        ssize_t n = ::write(writeEnd.get(), input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("writing to a pipe: ") + std::strerror(errno));
        input.remove_prefix(static_cast<size_t>(n));
    }
    // The write end closes on return, so the reader meets end of file right after the input.
    return readEnd;
}

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void runTool(const std::vector<std::string> &args, const std::string &what, const std::string &log,
             std::string_view input) {
    std::vector<char *> argv;
    // The pointers borrow from `args`, which must outlive the spawn and hold at least the program
    // path.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    Fd stdinPipe = pipeHolding(input);
    SpawnActions actions;
    actions.dup2(stdinPipe.get(), 0);  // also when it is 0: the child keeps it open (no close-on-exec)
    actions.open(1, log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open: it copies descriptor 1 as it is by then, so errors join the output in
    // the log.
    actions.dup2(1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    stdinPipe.reset();
    // A failed exec may be reported here or, on some systems, as a child that exits with 127,
    // which the status check below catches.
    if (rc != 0) throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waiting for " + args[0] + " failed");
    }
    // The exit code means something only after a normal exit; a child killed by a signal counts as
    // failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(what + " failed: " + fileText(log));
}

}  // namespace saftool
