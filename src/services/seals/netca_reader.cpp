// NETCA seals: the authority's device library finds the one NETCA key, its
// seal library counts and reads the seals on it.
//
// Both libraries are loaded by name for each operation and unloaded at its
// end, on every path.  Their handles live in the operation's own record
// rather than in process-wide slots, and a process-wide mutex keeps two
// operations from overlapping (the vendor libraries are loaded and unloaded
// under them).
//
// The vendor's interface as this reader calls it: handles are opaque
// pointers, indices, identifiers, counts and lengths 32-bit integers, and
// the seal functions report success with 1.  Memory the seal library hands
// out goes back through NetcaSealFreeMemroy.
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "platform/dynload.h"
#include "services/seals/internal.h"
#include "services/seals/seals.h"

namespace tevo::services::seals {

namespace {

using GetAllDevicesFn = void *(*)(int32_t type, int32_t flag);
using GetDeviceCountFn = int32_t (*)(void *devices);
using GetDeviceFn = void *(*)(void *devices, int32_t index);
using FreeDevicesFn = void (*)(void *devices);
using FreeDeviceFn = void (*)(void *device);
using SealCreateHandleFn = void *(*)(void *device);
using SealGetCountFn = int32_t (*)(void *seal, int32_t *count);
// The last output is a 32-bit value the reader does not use.
using SealGetInforFn = int32_t (*)(void *seal, int32_t index, int32_t *sealId, uint8_t **info, int32_t *other);
using SealGetTypeFn = int32_t (*)(void *seal, int32_t sealId);
using SealGetSealDataFn = int32_t (*)(void *seal, int32_t sealId, uint8_t **data, int32_t *len);
using SealFreeMemoryFn = void (*)(void *memory);
using SealFreeHandleFn = void (*)(void *seal);

constexpr int32_t kAllDeviceTypes = -1;
constexpr int32_t kPresentDevices = 1;
constexpr int32_t kSealSuccess = 1;
constexpr int32_t kSignSealType = 2;

std::mutex g_netcaMutex;

// Logs the step's line (the routine's name, then the step code) and gives
// the step code.
#define TEVO_NETCA_FAIL(fmt, step) (TEVO_LOG_ERR((fmt), routine_, static_cast<int>(step)), (step))

// One operation's hold on the NETCA key: the two libraries, the device and
// the seal handle, released in reverse order when the record goes.
class NetcaSession {
public:
    explicit NetcaSession(const char *routine) : routine_(routine) {}
    ~NetcaSession() {
        if (handle_)
            if (auto freeHandle = seal_.symbolAs<SealFreeHandleFn>("NetcaSealFreeHandle")) freeHandle(handle_);
        if (device_)
            if (auto freeDevice = crypto_.symbolAs<FreeDeviceFn>("NetcaPKICryptoFreeDevice")) freeDevice(device_);
        // The libraries close as their members go: the device library first.
    }
    NetcaSession(const NetcaSession &) = delete;
    NetcaSession &operator=(const NetcaSession &) = delete;

    // Loads both libraries and opens a seal handle on the one NETCA device.
    int32_t start() {
        if (!seal_.open(kNetcaSealLibrary)) {
            TEVO_LOG_ERR("S_SAF_ReadStampData, NETCA_LOADDLLS_FAIL---->Netca_SignSeal.dll \n");
            return kSealLoadFailed;
        }
        if (!crypto_.open(kNetcaCryptoLibrary)) {
            TEVO_LOG_ERR("S_SAF_ReadStampData, NETCA_LOADDLLS_FAIL---->NETCA_CRYPTO.dll \n");
            seal_.close();
            return kSealLoadFailed;
        }
        auto getAll = crypto_.symbolAs<GetAllDevicesFn>("NetcaPKICryptoGetAllDevices");
        void *devices = getAll ? getAll(kAllDeviceTypes, kPresentDevices) : nullptr;
        if (!devices) return TEVO_NETCA_FAIL("%s, NetcaPKICryptoGetAllDevices rv=%d\n", kSealNoDeviceList);
        auto freeDevices = crypto_.symbolAs<FreeDevicesFn>("NetcaPKICryptoFreeDevices");
        auto release = [&] {
            if (freeDevices) freeDevices(devices);
        };

        auto getCount = crypto_.symbolAs<GetDeviceCountFn>("NetcaPKICryptoGetDeviceCount");
        const int32_t n = getCount ? getCount(devices) : 0;
        if (n <= 0) {
            release();
            return TEVO_NETCA_FAIL("%s, NetcaPKICryptoGetDeviceCount rv=%d\n", kSealNoDevice);
        }
        if (n > 1) {
            release();
            TEVO_LOG_ERR("%s, NetcaPKICryptoGetDeviceCount deviceCount=%d,rv=%d\n", routine_, n, kSealManyDevices);
            return kSealManyDevices;
        }
        auto getDevice = crypto_.symbolAs<GetDeviceFn>("NetcaPKICryptoGetDevice");
        device_ = getDevice ? getDevice(devices, 0) : nullptr;
        release();
        if (!device_) return TEVO_NETCA_FAIL("%s, NetcaPKICryptoGetDevice rv=%d\n", kSealDeviceFailed);

        auto create = seal_.symbolAs<SealCreateHandleFn>("NetcaSealCreateHandle");
        handle_ = create ? create(device_) : nullptr;
        if (!handle_) return TEVO_NETCA_FAIL("%s, NetcaSealCreateHandle rv=%d\n", kSealHandleFailed);
        return 0;
    }

    int32_t count(uint32_t *out) {
        auto getCount = seal_.symbolAs<SealGetCountFn>("NetcaSealGetCount");
        int32_t n = 0;
        const int32_t rv = getCount ? getCount(handle_, &n) : 0;
        if (rv != kSealSuccess) return TEVO_NETCA_FAIL("%s, NetcaSealGetCount rv=%d\n", kSealCountFailed);
        if (n <= 0) return TEVO_NETCA_FAIL("%s, NetcaSealGetCount rv=%d\n", kSealCountEmpty);
        *out = static_cast<uint32_t>(n);
        return 0;
    }

    int32_t data(uint32_t sealIndex, Bytes *out) {
        auto freeMemory = seal_.symbolAs<SealFreeMemoryFn>("NetcaSealFreeMemroy");
        auto release = [&](uint8_t *memory) {
            if (memory && freeMemory) freeMemory(memory);
        };

        auto getInfo = seal_.symbolAs<SealGetInforFn>("NetcaSealGetInfor");
        int32_t sealId = 0, other = 0;
        uint8_t *info = nullptr;
        const int32_t infoRv = getInfo ? getInfo(handle_, static_cast<int32_t>(sealIndex), &sealId, &info, &other) : 0;
        release(info);  // the information itself is not used
        if (infoRv != kSealSuccess) return TEVO_NETCA_FAIL("%s, NetcaSealGetInfor rv=%d\n", kSealInfoFailed);

        auto getType = seal_.symbolAs<SealGetTypeFn>("NetcaSealGetType");
        if (!getType || getType(handle_, sealId) != kSignSealType)
            return TEVO_NETCA_FAIL("%s, NetcaSealGetType rv=%d\n", kSealWrongType);

        auto getData = seal_.symbolAs<SealGetSealDataFn>("NetcaSealGetSealData");
        uint8_t *sealData = nullptr;
        int32_t len = 0;
        const int32_t dataRv = getData ? getData(handle_, sealId, &sealData, &len) : 0;
        if (dataRv != kSealSuccess || !sealData || len < 0) {
            release(sealData);
            return TEVO_NETCA_FAIL("%s, NetcaSealGetSealData rv=%d\n", kSealDataFailed);
        }
        try {
            out->assign(sealData, sealData + len);
        } catch (const std::bad_alloc &) {
            release(sealData);
            return TEVO_NETCA_FAIL("%s, NetcaSealGetSealData rv=%d\n", kSealDataFailed);
        }
        release(sealData);
        return 0;
    }

private:
    const char *routine_;
    platform::DynamicLibrary seal_;
    platform::DynamicLibrary crypto_;
    void *device_ = nullptr;
    void *handle_ = nullptr;
};

}  // namespace

int32_t netcaSealCount(const char *routine, uint32_t *count) {
    const std::lock_guard<std::mutex> lock(g_netcaMutex);
    NetcaSession session(routine);
    if (int32_t rv = session.start()) return rv;
    return session.count(count);
}

int32_t netcaSealData(const char *routine, uint32_t sealIndex, Bytes *data) {
    const std::lock_guard<std::mutex> lock(g_netcaMutex);
    NetcaSession session(routine);
    if (int32_t rv = session.start()) return rv;
    return session.data(sealIndex, data);
}

}  // namespace tevo::services::seals
