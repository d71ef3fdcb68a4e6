// The reader-writer lock of the process-wide current objects.
//
// On Windows it is the system's slim reader/writer lock: MinGW's
// std::shared_mutex sits on the thread runtime's rwlock emulation, under
// which exclusive holders overlapped when several threads replaced and used
// objects at once (heap corruption in the threaded hash-object test).
// Elsewhere it is std::shared_mutex.
#pragma once

#if defined(_WIN32)
namespace tevo::platform {

// Meets the standard's SharedMutex requirements for std::unique_lock and
// std::shared_lock (lock, unlock, lock_shared, unlock_shared).
class SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex &) = delete;
    SharedMutex &operator=(const SharedMutex &) = delete;
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    void *srw_ = nullptr;  // an SRWLOCK: one pointer, zero when unlocked
};

}  // namespace tevo::platform
#else
#include <shared_mutex>

namespace tevo::platform {
using SharedMutex = std::shared_mutex;
}  // namespace tevo::platform
#endif
