// SAF_GenRandom's source: the first connected device, else the engine.
#include "base/log.h"
#include "device/device_lock.h"  // kLockWaitForever
#include "device/skf_driver.h"
#include "engine/random.h"
#include "saf.h"
#include "services/hash/hash.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

// Locked here rather than with DeviceLock so that each log line names the
// driver index, device index and handle.
uint32_t deviceRandom(const SafAppHandle &h, uint32_t len, uint8_t *out) {
    const device::DeviceEntry &e = h.devices.entries[0];
    if (e.driverIndex < 0 || static_cast<uint32_t>(e.driverIndex) >= device::kDriverTableSize) return SAR_ObjErr;
    const device::SkfDriver &d = device::driverTable()[static_cast<size_t>(e.driverIndex)];
    if (!d.SKF_LockDev || !d.SKF_UnlockDev || !d.SKF_GenRandom) {
        TEVO_LOG_ERR("S_SAF_GenRandom, SKF_LockDev, SKF_UnlockDev or SKF_GenRandom is NULL\n");
        return SAR_ObjErr;
    }
    const int devHandle = static_cast<int>(reinterpret_cast<intptr_t>(e.dev));
    ULONG skf = d.SKF_LockDev(e.dev, device::kLockWaitForever);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("\"S_SAF_GenRandom\", SKF_LockDev rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d DeviceHandle = %d\n",
                     skf, e.driverIndex, 0, devHandle);
        return SAR_ObjErr;
    }
    uint32_t rv = SAR_Ok;
    skf = d.SKF_GenRandom(e.dev, out, len);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_GenRandom, SKF_GenRandom rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d AppHandle =%u \n",
                     skf, e.driverIndex, 0, static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.app)));
        rv = SAR_NotLoginErr;
    }
    skf = d.SKF_UnlockDev(e.dev);
    if (skf != SAR_OK)
        TEVO_LOG_ERR("\"S_SAF_GenRandom\", SKF_UnlockDev rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d DeviceHandle = %d\n",
                     skf, e.driverIndex, 0, devHandle);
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
