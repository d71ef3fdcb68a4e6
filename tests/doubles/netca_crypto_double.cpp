// Test double of the NETCA device library (libNETCA_CRYPTO.so): a list of
// present devices.  Written to the vendor's interface as the seal reader
// calls it; controls in netca_double_control.h.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "double_recorder.h"
#include "netca_double_control.h"

#include "double_export.h"

namespace {

// Each object handed out begins with one of these marks, so an entry point can tell a list from a
// device behind an untyped pointer.
constexpr uint32_t kListMagic = 0x4C495354;    // "LIST"
constexpr uint32_t kDeviceMagic = 0x44455649;  // "DEVI"

struct DeviceList {
    uint32_t magic = kListMagic;
    int32_t count = 0;
};
// The seal double checks the magic of the devices it is given.
struct Device {
    // Has to stay the first member: the seal double knows nothing of this type and reads the first
    // 32 bits behind the device pointer.
    uint32_t magic = kDeviceMagic;
    int32_t index = 0;
};

struct State {
    doubles::Recorder rec{"NETCA_CRYPTO"};
    int32_t devices = 1;
    // Exact names of the entry points that are to report failure; they stay in force until the
    // reset.
    std::set<std::string> failing;
    // Lists and devices share this one count: a list with one device taken from it makes 2.
    int32_t outstanding = 0;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }

bool fails(const char *entry) { return st().failing.count(entry) != 0; }

}  // namespace

EXPORT void *NetcaPKICryptoGetAllDevices(int32_t type, int32_t flag) {
    st().rec.record("NetcaPKICryptoGetAllDevices(%d,%d)", type, flag);
    if (fails("NetcaPKICryptoGetAllDevices")) return nullptr;
    auto *list = new DeviceList;
    // The number is fixed when the list is made; a later netca_double_set_devices shows only in
    // lists fetched after it.
    list->count = st().devices;
    ++st().outstanding;
    return list;
}

EXPORT int32_t NetcaPKICryptoGetDeviceCount(void *devices) {
    st().rec.record("NetcaPKICryptoGetDeviceCount");
    auto *list = static_cast<DeviceList *>(devices);
    // A null or foreign pointer ends the process instead of giving an error result, so the misuse
    // can't pass unnoticed in a test. The check comes before the forced failure and holds for that
    // case too.
    if (!list || list->magic != kListMagic) std::abort();
    return fails("NetcaPKICryptoGetDeviceCount") ? 0 : list->count;
}

EXPORT void *NetcaPKICryptoGetDevice(void *devices, int32_t index) {
    st().rec.record("NetcaPKICryptoGetDevice(%d)", index);
    auto *list = static_cast<DeviceList *>(devices);
    if (!list || list->magic != kListMagic) std::abort();
    // Indexes start at 0, so with the default single device only index 0 gives a device. A refused
    // call leaves the count of outstanding objects alone.
    if (fails("NetcaPKICryptoGetDevice") || index < 0 || index >= list->count) return nullptr;
    auto *dev = new Device;
    dev->index = index;
    ++st().outstanding;
    return dev;
}

EXPORT void NetcaPKICryptoFreeDevices(void *devices) {
    st().rec.record("NetcaPKICryptoFreeDevices");
    auto *list = static_cast<DeviceList *>(devices);
    if (!list || list->magic != kListMagic) std::abort();
    list->magic = 0;
    delete list;
    // Only the list is given back. Devices taken from it are allocations of their own, which stay
    // valid and counted until each is freed.
    --st().outstanding;
}

EXPORT void NetcaPKICryptoFreeDevice(void *device) {
    st().rec.record("NetcaPKICryptoFreeDevice");
    auto *dev = static_cast<Device *>(device);
    if (!dev || dev->magic != kDeviceMagic) std::abort();
    dev->magic = 0;
    delete dev;
    --st().outstanding;
}

EXPORT void netca_double_reset() {
    st().rec.reset();
    st().devices = 1;
    st().failing.clear();
    st().outstanding = 0;
}
EXPORT void netca_double_fail(const char *entry) { st().failing.insert(entry); }
EXPORT int32_t netca_double_outstanding() { return st().outstanding; }
EXPORT size_t netca_double_calls(char *buf, size_t cap) { return st().rec.copy(buf, cap); }
EXPORT void netca_double_set_devices(int32_t count) { st().devices = count; }
