/*
 * Runs the worker program as a POSIX child whose stdin and stdout are pipes held by this object.
 * The constructor spawns it, readLine() takes its output a line at a time through buffered_, and
 * wait() reaps it and resets pid_, after which kill() has no effect. The destructor kills and
 * reaps a child not yet waited for before it closes the parent's pipe ends.
 */
#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_env.h"

extern char **environ;

namespace skfconf {

std::string ChildProcess::workerPath() { return tevo::test::binDir() + "/skf_conformance_worker"; }

ChildProcess::ChildProcess(const std::vector<std::string> &args) {
    int inPipe[2], outPipe[2];
    if (::pipe(inPipe) != 0) return;
    if (::pipe(outPipe) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    // The child must not keep the write end of its own stdin pipe, or closeStdin() in the parent
    // would not give it end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argvStore = args;
    argvStore.insert(argvStore.begin(), workerPath());
    std::vector<char *> argv;
    for (auto &a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill();
        wait();
    }
    closeStdin();
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::readLine(std::string *out) {
    for (;;) {
        auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            *out = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return true;
        }
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        // End of file and a read error both end the reading; text without a closing newline stays
        // in buffered_ and is not returned.
        if (n <= 0) return false;
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::closeStdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void ChildProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int st = 0;
    if (::waitpid(pid_, &st, 0) != pid_) return -1;
    pid_ = -1;
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    // A child ended by kill() reports 128 + 9 = 137.
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace skfconf
