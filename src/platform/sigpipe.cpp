/*
 * Keeps SIGPIPE from reaching the calling thread: the constructor notes whether one was already
 * pending, then blocks the signal; the destructor consumes one that came since and puts the saved
 * mask back.
 */
#include "platform/sigpipe.h"

#include <pthread.h>

#include <ctime>

namespace tevo::platform {
namespace {

sigset_t pipeOnly() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}

}  // namespace

SigpipeBlock::SigpipeBlock() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    const sigset_t pipe = pipeOnly();
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
}

SigpipeBlock::~SigpipeBlock() {
    if (!blocked_) return;
    // A SIGPIPE pending before the block belongs to the caller and stays pending.
    if (!wasPending_) {
        // Take the SIGPIPE our writes raised, if any (without waiting).
        const sigset_t pipe = pipeOnly();
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            sigtimedwait(&pipe, nullptr, &zero);
        }
    }
    // Comes last, because unblocking delivers a signal that is still pending.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace tevo::platform
