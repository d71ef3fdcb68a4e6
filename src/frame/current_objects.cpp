/*
 * Keeps, for each kind of object, one slot that pairs the handle callers hold with the object it
 * names, and one lock. A new object goes in under a freshly minted handle, and later lookups yield
 * the object only when the caller's handle matches the slot. Apart from replaceCurrent, the slot
 * functions take no lock, so a caller that goes on to use the object first takes a guard from
 * useObject or changeObjects.
 */
#include "frame/current_objects.h"

#include <atomic>
#include <cstdint>

namespace tevo::frame {

namespace {
// Must match the number of ObjectKind enumerators: their values 0 to 4 index g_slots and g_locks
// with no range check.
constexpr int kKinds = 5;

struct Slot {
    std::atomic<void *> handle{nullptr};
    std::atomic<void *> object{nullptr};
};
Slot g_slots[kKinds];

// Minted handles: odd values far from any object address, never reused.
std::atomic<uintptr_t> g_nextHandle{sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0x7e5700000001u)
                                                            : static_cast<uintptr_t>(0x7e570001u)};

platform::SharedMutex g_locks[kKinds];

platform::SharedMutex &lockOf(ObjectKind kind) { return g_locks[static_cast<int>(kind)]; }

Slot &slot(ObjectKind kind) { return g_slots[static_cast<int>(kind)]; }
}  // namespace

// The lock is taken while the variant is built and released when the guard is destroyed.
ObjectGuard::ObjectGuard(platform::SharedMutex &mu, bool exclusive)
    : lock_(exclusive ? decltype(lock_)(std::unique_lock<platform::SharedMutex>(mu))
                      : decltype(lock_)(std::shared_lock<platform::SharedMutex>(mu))) {}

ObjectGuard useObject(ObjectKind kind) { return ObjectGuard(lockOf(kind), kind != ObjectKind::AppHandle); }

ObjectGuard changeObjects(ObjectKind kind) { return ObjectGuard(lockOf(kind), true); }

const char *objectParamName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::AppHandle: return "hAppHandle";
        case ObjectKind::HashObj: return "hHashObj";
        case ObjectKind::Base64Obj: return "hBase64Obj";
        case ObjectKind::SymmKeyObj: return "hSymmKeyObj";
        case ObjectKind::KeyHandle: return "hKeyHandle";
    }
    return "handle";
}

void setCurrent(ObjectKind kind, void *obj) {
    slot(kind).object.store(obj);
    slot(kind).handle.store(obj);
}

void *current(ObjectKind kind) { return slot(kind).handle.load(); }

void forget(ObjectKind kind, const void *handle) {
    void *expected = const_cast<void *>(handle);
    // The exchange clears the slot only if `handle` is still current, so a stale handle leaves a
    // newer object alone.
    if (handle && slot(kind).handle.compare_exchange_strong(expected, nullptr)) slot(kind).object.store(nullptr);
}

bool isCurrent(ObjectKind kind, const void *handle) { return handle != nullptr && slot(kind).handle.load() == handle; }

void *objectOf(ObjectKind kind, const void *handle) {
    return isCurrent(kind, handle) ? slot(kind).object.load() : nullptr;
}

void *installCurrent(ObjectKind kind, void *obj) {
    // Steps of 2 keep handles odd: with 64-bit pointers, 0x7e5700000001 is followed by
    // 0x7e5700000003.
    void *handle = reinterpret_cast<void *>(g_nextHandle.fetch_add(2));
    slot(kind).object.store(obj);
    slot(kind).handle.store(handle);
    return handle;
}

void *currentObject(ObjectKind kind) { return slot(kind).object.load(); }

void *replaceCurrent(ObjectKind kind, void *obj, void **replaced) {
    // Held until return, so no other guard holder sees the slot between the read and the install.
    const ObjectGuard guard = changeObjects(kind);
    *replaced = slot(kind).object.load();
    return installCurrent(kind, obj);
}

}  // namespace tevo::frame
