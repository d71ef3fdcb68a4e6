// SAF_GenRandom's source: the first connected device, else the engine.
#include "base/log.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "engine/random/random.h"
#include "saf.h"
#include "services/context/context.h"
#include "services/hash/hash.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_GenRandom";

// The device of entry 0, locked; the unlock line names the driver index,
// device index and handle.
uint32_t deviceRandom(const SafAppHandle &h, uint32_t len, uint8_t *out) {
    using device::SkfFn;
    const device::DeviceEntry &e = h.devices.entries[0];
    const device::SkfDriver *driver = device::driverFor(e);
    if (!driver) return SAR_ObjErr;
    const device::Device first(*driver, e);
    if (!first.offers(SkfFn::SKF_LockDev) || !first.offers(SkfFn::SKF_UnlockDev) ||
        !first.offers(SkfFn::SKF_GenRandom)) {
        TEVO_LOG_ERR("S_SAF_GenRandom, SKF_LockDev, SKF_UnlockDev or SKF_GenRandom is NULL\n");
        return SAR_ObjErr;
    }
    device::DeviceLock lock;
    if (uint32_t rv = lock.acquire({kRoutine, e.driverIndex, 0}, first)) return rv;
    uint32_t rv = SAR_Ok;
    ULONG skf = lock.device().random(out, len);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_GenRandom, SKF_GenRandom rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d AppHandle =%u \n",
                     skf, e.driverIndex, 0, static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.app)));
        rv = SAR_NotLoginErr;
    }
    skf = lock.unlock();
    if (skf != SAR_OK)
        TEVO_LOG_ERR("\"S_SAF_GenRandom\", SKF_UnlockDev rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d DeviceHandle = %d\n",
                     skf, e.driverIndex, 0, static_cast<int>(reinterpret_cast<intptr_t>(e.dev)));
    return rv;
}

}  // namespace

uint32_t S_SAF_GenRandom(uint32_t len, uint8_t *out) {
    const SafAppHandle *h = currentApp();
    // The source is chosen anew on each call; a device failure is not
    // covered up by software random.
    if (h && h->devices.count > 0 && h->devices.entries[0].dev) return deviceRandom(*h, len, out);
    EngineResult rv = TEVO_Openssl_GenRandom(len, out);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_GenRandom, TEVO_Openssl_GenRandom rv = %d\n", rv);
        return SAR_GenRandErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
