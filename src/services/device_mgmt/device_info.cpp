// The provider kind of a container's device, and the recorded devices.
#include <string>
#include <vector>

#include "base/log.h"
#include "device/companions.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services {

namespace {

// The answer for every driver family but 0x8, which asks the device.
uint32_t providerOfFamily(uint32_t flag) {
    switch (flag) {
        case 0x1:
        case 0x2:
        case 0x4: return 1;
        case 0x10:
        case 0x20: return 4;
        case 0x40: return 2;
        case 0x80:
        case 0x100:
        case 0x400: return 3;
        case 0x200: return 5;
        default: return 6;
    }
}

constexpr uint32_t kFamilyAsksDevice = 0x8;

}  // namespace

uint32_t S_SAF_Judge_DeviceCA(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t *provider) {
    if (!provider) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer("S_SAF_Judge_DeviceCA", h->devices, containerName, nameLen, &t))
        return rv;
    if (t.device.family() != kFamilyAsksDevice) {
        *provider = providerOfFamily(t.device.family());
        return SAR_Ok;
    }
    // A device that cannot tell leaves the answer unwritten.
    ULONG type = 0;
    ULONG skf = t.device.providerType(&type);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Judge_DeviceCA, SKF_Ext_GetProviderType rv = 0x%08X\n", skf);
        return SAR_Ok;
    }
    *provider = type;
    return SAR_Ok;
}

std::string enumDeviceJson() {
    std::vector<device::DeviceRecord> records;
    if (!device::allDeviceInfo(&records) || records.empty()) return "[]";
    std::string text = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        if (i) text += ",";
        text += "{\"type\":" + std::to_string(static_cast<int32_t>(records[i].type())) + "}";
    }
    return text + "]";
}

}  // namespace tevo::services
