// A child process of the suite's worker program with pipes on its stdin
// and stdout.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skfconf {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &args);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    // Next line of the child's stdout without its newline; false at end.
    bool readLine(std::string *out);
    void closeStdin();
    void kill();
    // Waits for the child; its exit status, or 128 + signal.
    int wait();

    static std::string workerPath();

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffered_;
};

}  // namespace skfconf
