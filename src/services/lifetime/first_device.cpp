// The optional connection of the first device at start-up.
#include <cstring>

#include "base/log.h"
#include "device/skf_driver.h"
#include "saf.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

uint32_t __ConnectFirstDevice(SafAppHandle *h) {
    const uint32_t mask = effectiveDeviceMask(*h);
    auto &table = device::driverTable();
    for (uint32_t i = 0; i < device::kDriverTableSize; ++i) {
        device::SkfDriver &d = table[i];
        if (!d.loaded() || (mask & d.flag) != d.flag) continue;
        if (!d.SKF_EnumDev || !d.SKF_ConnectDev) continue;
        char names[2048] = {0};
        ULONG size = sizeof names - 1;  // keep a zero after whatever the driver writes
        ULONG rv = d.SKF_EnumDev(TRUE, names, &size);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("__ConnectFirstDevice->SKF_EnumDev nDeviceTypeIndex = %d lib_path:[%s] skf_rv = 0x%08X\n",
                         static_cast<int>(i), d.path.c_str(), rv);
            continue;
        }
        if (size <= 1) {
            TEVO_LOG_ERR("__ConnectFirstDevice->SKF_EnumDev nDeviceTypeIndex = %d lib_path:[%s] ulSize = %u\n",
                         static_cast<int>(i), d.path.c_str(), size);
            continue;
        }
        device::DeviceEntry &e = h->devices.entries[0];
        rv = d.SKF_ConnectDev(names, &e.dev);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("__ConnectFirstDevice, SKF_ConnectDev rv = 0x%08X nDeviceTypeIndex = %d, pDeviceName = [%s]\n",
                         rv, static_cast<int>(i), names);
            e.dev = nullptr;
            continue;
        }
        char apps[2048] = {0};
        ULONG appSize = sizeof apps - 1;
        bool stop = true;
        if (d.SKF_EnumApplication && d.SKF_EnumApplication(e.dev, apps, &appSize) == SAR_OK && appSize >= 3 &&
            d.SKF_OpenApplication) {
            rv = d.SKF_OpenApplication(e.dev, apps, &e.app);
            if (rv != SAR_OK) {
                e.app = nullptr;
                if (d.SKF_DisConnectDev) d.SKF_DisConnectDev(e.dev);
                e.dev = nullptr;
                TEVO_LOG_ERR(
                    "__ConnectFirstDevice, SKF_OpenApplication rv = 0x%08X nDeviceTypeIndex = %d, pDeviceName = [%s]\n",
                    rv, static_cast<int>(i), names);
                stop = false;
            }
        }
        if (stop) {
            h->devices.count = 1;
            e.driverIndex = static_cast<int32_t>(i);
            return SAR_Ok;
        }
    }
    return SAR_NoDeviceErr;
}

void closeFirstDevice(SafAppHandle *h) {
    device::DeviceEntry &e = h->devices.entries[0];
    if (e.driverIndex >= 0 && static_cast<uint32_t>(e.driverIndex) < device::kDriverTableSize) {
        device::SkfDriver &d = device::driverTable()[static_cast<size_t>(e.driverIndex)];
        if (e.app && d.SKF_CloseApplication) d.SKF_CloseApplication(e.app);
        if (e.dev && d.SKF_DisConnectDev) d.SKF_DisConnectDev(e.dev);
    }
    e = device::DeviceEntry{};
    h->devices.count = 0;
}

}  // namespace tevo::services
