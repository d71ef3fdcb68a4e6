// The process-wide current objects.  Each kind remembers only its newest
// object; exports accept only that one, compared by identity.  A null object
// is never current.
//
// Exports are meant to be used from one thread at a time, but a caller that
// breaks that rule must get result codes, never memory corruption.  So each
// kind has a lock, and an export holds it (through an ObjectGuard) from its
// identity check to its last use of the object:
// - application handle: shared by the exports that use it, exclusive for
//   SAF_Initialize and SAF_Finalize, which make and unmake it;
// - hash, Base64, symmetric-key objects and key handles: exclusive for every
//   use, since such an object holds one running computation.
// An object that a newer one replaces, or that is destroyed, is freed only
// while no call holds it.  Lock order: the application handle first.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <variant>

#include "platform/shared_mutex.h"

namespace tevo::frame {

enum class ObjectKind { AppHandle, HashObj, Base64Obj, SymmKeyObj, KeyHandle };

// The parameter name used in log lines: "hAppHandle", "hHashObj", ...
const char *objectParamName(ObjectKind kind);

// Holds the lock of one kind of object for its lifetime.
class ObjectGuard {
public:
    ObjectGuard(platform::SharedMutex &mu, bool exclusive);

private:
    std::variant<std::shared_lock<platform::SharedMutex>, std::unique_lock<platform::SharedMutex>> lock_;
};

// The lock for using the current object of `kind` (shared for the
// application handle, exclusive for the others).
[[nodiscard]] ObjectGuard useObject(ObjectKind kind);
// The lock for making, replacing or destroying an object of `kind`.
[[nodiscard]] ObjectGuard changeObjects(ObjectKind kind);

// The slots themselves: each holds the current handle and the object it
// names.  Reads are safe at any time; a caller that uses or changes what a
// slot names holds the kind's guard.
//
// Every object reaches callers as a handle minted by installCurrent or
// replaceCurrent: a value never handed out before in the process, so that
// a handle whose object was replaced, destroyed or finalised can never name
// a later object, even one the allocator placed at the same address.

// Makes `obj` current with itself as its handle (tests that build records
// of their own).
void setCurrent(ObjectKind kind, void *obj);
// The current handle (null when none).
void *current(ObjectKind kind);
// Forgets `handle` if it is the current one of its kind.
void forget(ObjectKind kind, const void *handle);
bool isCurrent(ObjectKind kind, const void *handle);
// The object that `handle` names while it is current, else null.
void *objectOf(ObjectKind kind, const void *handle);

// Makes `obj` current under a new handle and returns the handle; the caller
// holds the kind's changeObjects guard and frees what was current before.
void *installCurrent(ObjectKind kind, void *obj);
// The object of the current handle (null when none).
void *currentObject(ObjectKind kind);

// Makes `obj` current under a new handle, taking the kind's lock, and
// returns the handle.  *replaced receives the object it replaces, which no
// call can reach any more: the caller frees it.
void *replaceCurrent(ObjectKind kind, void *obj, void **replaced);

}  // namespace tevo::frame
