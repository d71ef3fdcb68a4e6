// SAF_GenRandom's source: the first connected device, else the engine.
#include "base/log.h"
#include "device/device_lock.h"
#include "engine/random.h"
#include "saf.h"
#include "services/hash/hash.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

uint32_t deviceRandom(const SafAppHandle &h, uint32_t len, uint8_t *out) {
    const device::DeviceEntry &e = h.devices.entries[0];
    device::DeviceLock lock;
    if (uint32_t rv = lock.acquire("S_SAF_GenRandom", h.devices, e.driverIndex, 0)) return rv;
    if (!lock.driver().SKF_GenRandom) {
        TEVO_LOG_ERR("SKF_GenRandom is NULL\n");
        return SAR_NotLoginErr;
    }
    ULONG skf = lock.driver().SKF_GenRandom(e.dev, out, len);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_GenRandom, SKF_GenRandom rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d AppHandle =%u \n",
                     skf, e.driverIndex, 0, static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.app)));
        return SAR_NotLoginErr;
    }
    return SAR_Ok;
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
