// Test double of the NETCA seal library (libNetca_SignSeal.so): seals with
// a type and data on the device it is given.  Written to the vendor's
// interface as the seal reader calls it; controls in
// netca_double_control.h.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "double_recorder.h"
#include "netca_double_control.h"

#include "double_export.h"

namespace {

// Has to equal the value in the device library's double. The two are separate libraries that share
// only the pointer.
constexpr uint32_t kDeviceMagic = 0x44455649;  // the device library's devices
constexpr uint32_t kHandleMagic = 0x5345414C;  // "SEAL"
constexpr int32_t kFirstSealId = 100;

struct SealHandle {
    uint32_t magic = kHandleMagic;
};
struct Seal {
    int32_t type;
    std::vector<uint8_t> data;
};

struct State {
    doubles::Recorder rec{"Netca_SignSeal"};
    std::vector<Seal> seals;
    std::set<std::string> failing;
    // The addresses serve two ends: the free function recognises its own blocks by them, and their
    // number is part of the outstanding count.
    std::set<void *> memory;  // handed out, not yet freed
    int32_t handles = 0;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }

bool fails(const char *entry) { return st().failing.count(entry) != 0; }

// Ends the process on a null or foreign handle. Callers run it before they look at forced
// failures, so a bad handle is caught in either case.
void check(void *seal) {
    auto *h = static_cast<SealHandle *>(seal);
    if (!h || h->magic != kHandleMagic) std::abort();
}

// Identifiers are index plus 100: with two seals, 100 and 101 are found, while 99 and 102 give
// null. The pointer goes into the vector and holds only until the seals are changed.
const Seal *sealById(int32_t id) {
    const int32_t i = id - kFirstSealId;
    return (i >= 0 && i < static_cast<int32_t>(st().seals.size())) ? &st().seals[i] : nullptr;
}

uint8_t *handOut(const void *data, size_t len) {
    // At least one byte is asked for, so a seal without data still yields a block that the caller
    // has to give back like any other.
    auto *p = static_cast<uint8_t *>(std::malloc(len ? len : 1));
    if (len) std::memcpy(p, data, len);
    st().memory.insert(p);
    return p;
}

}  // namespace

EXPORT void *NetcaSealCreateHandle(void *device) {
    st().rec.record("NetcaSealCreateHandle");
    // The first 32 bits behind the pointer must be the device mark; a device list, for example,
    // ends the process here.
    if (!device || *static_cast<uint32_t *>(device) != kDeviceMagic) std::abort();
    if (fails("NetcaSealCreateHandle")) return nullptr;
    ++st().handles;
    return new SealHandle;
}

EXPORT void NetcaSealFreeHandle(void *seal) {
    st().rec.record("NetcaSealFreeHandle");
    check(seal);
    static_cast<SealHandle *>(seal)->magic = 0;
    delete static_cast<SealHandle *>(seal);
    --st().handles;
}

EXPORT int32_t NetcaSealGetCount(void *seal, int32_t *count) {
    st().rec.record("NetcaSealGetCount");
    check(seal);
    if (fails("NetcaSealGetCount")) return 0;
    *count = static_cast<int32_t>(st().seals.size());
    return 1;
}

EXPORT int32_t NetcaSealGetInfor(void *seal, int32_t index, int32_t *sealId, uint8_t **info, int32_t *other) {
    st().rec.record("NetcaSealGetInfor(%d)", index);
    check(seal);
    // The index counts from 0 and goes through the same range check as an identifier. On failure
    // the outputs stay as they were.
    if (fails("NetcaSealGetInfor") || !sealById(kFirstSealId + index)) return 0;
    *sealId = kFirstSealId + index;
    // The block handed out is 17 bytes, 16 characters and the terminator, and the caller must free
    // it with NetcaSealFreeMemroy.
    static const char kInfo[] = "seal information";
    *info = handOut(kInfo, sizeof kInfo);
    *other = 0;
    return 1;
}

EXPORT int32_t NetcaSealGetType(void *seal, int32_t sealId) {
    st().rec.record("NetcaSealGetType(%d)", sealId);
    check(seal);
    const Seal *s = sealById(sealId);
    // 0 is the failure answer, so a seal set up with type 0 looks the same as a failed call.
    return (fails("NetcaSealGetType") || !s) ? 0 : s->type;
}

EXPORT int32_t NetcaSealGetSealData(void *seal, int32_t sealId, uint8_t **data, int32_t *len) {
    st().rec.record("NetcaSealGetSealData(%d)", sealId);
    check(seal);
    const Seal *s = sealById(sealId);
    // Decided before anything is allocated, so a failed call leaves the caller nothing to free.
    if (fails("NetcaSealGetSealData") || !s) return 0;
    *data = handOut(s->data.data(), s->data.size());
    *len = static_cast<int32_t>(s->data.size());
    return 1;
}

EXPORT void NetcaSealFreeMemroy(void *memory) {
    st().rec.record("NetcaSealFreeMemroy");
    // Null is refused as well, unlike with plain free. The address leaves the set before the block
    // is released.
    if (st().memory.erase(memory) != 1) std::abort();  // not ours, or freed twice
    std::free(memory);
}

EXPORT void netca_double_reset() {
    st().rec.reset();
    st().seals.clear();
    st().failing.clear();
    // Blocks the test never gave back are released here. Their addresses are then unknown, so a
    // later free of one ends the process.
    for (void *p : st().memory) std::free(p);
    st().memory.clear();
    st().handles = 0;
}
EXPORT void netca_double_fail(const char *entry) { st().failing.insert(entry); }
EXPORT int32_t netca_double_outstanding() { return st().handles + static_cast<int32_t>(st().memory.size()); }
EXPORT size_t netca_double_calls(char *buf, size_t cap) { return st().rec.copy(buf, cap); }
EXPORT void netca_double_set_seals(const int32_t *types, const uint8_t *const *data, const int32_t *lens,
                                   int32_t count) {
    st().seals.clear();
    // Each seal gets its own copy of the bytes; the order of the arrays decides the identifiers,
    // the first being 100.
    for (int32_t i = 0; i < count; ++i) st().seals.push_back({types[i], std::vector<uint8_t>(data[i], data[i] + lens[i])});
}
