/*
 * A reader/writer lock built on a Windows slim lock that lives in the object's one pointer-sized
 * field; it is not recursive, and each release must match the mode acquired.
 */
#include "platform/shared_mutex.h"

#include <windows.h>

namespace tevo::platform {

static_assert(sizeof(SRWLOCK) == sizeof(void *), "an SRWLOCK is one pointer");

namespace {
PSRWLOCK srw(void **p) { return reinterpret_cast<PSRWLOCK>(p); }
}  // namespace

void SharedMutex::lock() { AcquireSRWLockExclusive(srw(&srw_)); }
void SharedMutex::unlock() { ReleaseSRWLockExclusive(srw(&srw_)); }
void SharedMutex::lock_shared() { AcquireSRWLockShared(srw(&srw_)); }
void SharedMutex::unlock_shared() { ReleaseSRWLockShared(srw(&srw_)); }

}  // namespace tevo::platform
