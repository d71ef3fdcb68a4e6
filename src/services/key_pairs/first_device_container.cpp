/*
 * Finds the first device's application, takes the device lock and then opens the named container
 * under it. The lock and the container handle are kept in members, so both remain with the object
 * after a successful call.
 */
#include "base/log.h"
#include "device/skf_result.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/key_pairs/internal.h"

namespace tevo::services::key_pairs {

uint32_t FirstDeviceContainer::open(const SafAppHandle &h, const char *routine, const char *containerName,
                                    bool needsDevice) {
    devmgmt::Target t;
    // Asking for the device alone first lets its absence be reported by that lookup; the second
    // lookup then fills t again for the application.
    if (needsDevice) {
        if (uint32_t rv = devmgmt::firstDevice(h, routine, devmgmt::Needs::Device, &t)) return rv;
    }
    if (uint32_t rv = devmgmt::firstDevice(h, routine, devmgmt::Needs::Application, &t)) return rv;
    if (uint32_t rv = lock_.acquire(device::LogContext{routine, t.loc.driverIndex, t.loc.deviceIndex}, t.device))
        return rv;
    const ULONG skf = lock_.device().openContainer(containerName, &container_);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("%s, SKF_OpenContainer skf_rv = 0x%08X [%s]\n", routine, skf, containerName);
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

}  // namespace tevo::services::key_pairs
