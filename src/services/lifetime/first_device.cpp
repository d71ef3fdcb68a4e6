// The optional connection of the first device at start-up.
#include <cstring>

#include "base/log.h"
#include "device/gateway.h"
#include "saf.h"
#include "services/enumeration/enumeration.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

// Tries the drivers in order, using entry 0 as the working slot. An enumeration, connection or
// application-opening failure moves on to the next driver. A device whose applications cannot be
// listed, or that has none, is still kept, so success does not mean that e.app is set.
uint32_t __ConnectFirstDevice(SafAppHandle *h) {
    using device::SkfFn;
    for (const int32_t i : device::connectingDrivers(effectiveDeviceMask(*h))) {
        const device::SkfDriver &d = *device::driverAt(i);
        char names[2048] = {0};
        ULONG size = sizeof names - 1;  // keep a zero after whatever the driver writes
        ULONG rv = device::listDevices(d, names, &size);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("__ConnectFirstDevice->SKF_EnumDev nDeviceTypeIndex = %d lib_path:[%s] skf_rv = 0x%08X\n",
                         i, d.path.c_str(), rv);
            continue;
        }
        // The list ends with an extra zero, so a size of 0 or 1 means that no device is present.
        if (size <= 1) {
            TEVO_LOG_ERR("__ConnectFirstDevice->SKF_EnumDev nDeviceTypeIndex = %d lib_path:[%s] ulSize = %u\n",
                         i, d.path.c_str(), size);
            continue;
        }
        device::DeviceEntry &e = h->devices.entries[0];
        // The name list is passed as it is: reading stops at the first zero, which selects the
        // first device.
        rv = device::connectDevice(d, names, &e.dev);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("__ConnectFirstDevice, SKF_ConnectDev rv = 0x%08X nDeviceTypeIndex = %d, pDeviceName = [%s]\n",
                         rv, i, names);
            e.dev = nullptr;
            continue;
        }
        const device::Device first(d, e.dev, nullptr);
        char apps[2048] = {0};
        ULONG appSize = sizeof apps - 1;
        bool stop = true;
        // The shortest useful list takes 3 bytes: a one-character name, its zero and the list's
        // closing zero.
        if (first.listApplications(apps, &appSize) == SAR_OK && appSize >= 3 &&
            first.offers(SkfFn::SKF_OpenApplication)) {
            rv = first.openApplication(apps, &e.app);
            if (rv != SAR_OK) {
                e.app = nullptr;
                // The device must be disconnected before its handle is cleared for the next
                // driver's attempt.
                device::disconnectDevice(d, e.dev);
                e.dev = nullptr;
                TEVO_LOG_ERR(
                    "__ConnectFirstDevice, SKF_OpenApplication rv = 0x%08X nDeviceTypeIndex = %d, pDeviceName = [%s]\n",
                    rv, i, names);
                stop = false;
            }
        }
        if (stop) {
            // The count is raised only here, so failed attempts never show up as a device in the
            // table.
            h->devices.count = 1;
            e.driverIndex = i;
            return SAR_Ok;
        }
    }
    return SAR_NoDeviceErr;
}

void closeFirstDevice(SafAppHandle *h) {
    device::closeDevice(&h->devices.entries[0]);
    h->devices.count = 0;
}

}  // namespace tevo::services
