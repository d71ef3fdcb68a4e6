// A child process of the suite's worker program with pipes on its stdin
// and stdout.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <csignal>
// kill() ends the child with the status a POSIX child killed by SIGKILL
// reports (child_process_win32.cpp).
#ifndef SIGKILL
#define SIGKILL 9
#endif
#endif

namespace skfconf {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &args);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

#if defined(_WIN32)
    bool started() const { return process_ != nullptr; }
#else
    bool started() const { return pid_ > 0; }
#endif
    // Next line of the child's stdout without its newline; false at end.
    bool readLine(std::string *out);
    void closeStdin();
    void kill();
    // Waits for the child; its exit status, or 128 + signal.
    int wait();

    static std::string workerPath();

private:
#if defined(_WIN32)
    void *process_ = nullptr;  // HANDLEs
    void *in_ = nullptr, *out_ = nullptr;
#else
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
#endif
    std::string buffered_;
};

}  // namespace skfconf
