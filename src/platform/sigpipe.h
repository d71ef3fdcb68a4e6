// Writes to a peer that has gone away (a TLS connection writes through the
// socket itself) must fail, not end the caller's process with SIGPIPE.
#pragma once

#include <csignal>

namespace tevo::platform {

// Blocks SIGPIPE in the calling thread for its lifetime; a SIGPIPE raised
// meanwhile for this thread is taken away before the old mask returns, so
// the caller's handling of the signal is unchanged.
class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
#if !defined(_WIN32)  // Windows has no SIGPIPE: the class does nothing there
    sigset_t old_;
    bool wasPending_ = false;
    bool blocked_ = false;
#endif
};

}  // namespace tevo::platform
