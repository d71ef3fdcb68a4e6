#include "services/device_mgmt/device_access.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "device/container_names.h"
#include "saf.h"

namespace tevo::services::devmgmt {

uint32_t byContainer(const SafAppHandle &h, const uint8_t *name, uint32_t nameLen, const char *routine, Target *t) {
    uint32_t rv = name && nameLen ? device::resolveContainerName(name, nameLen, h.devices.count, &t->loc)
                                  : SAR_IndataErr;
    if (rv != SAR_Ok || t->loc.driverIndex < 0 || t->loc.deviceIndex < 0) {
        TEVO_LOG_ERR("%s, GetIndexFromContainerName rv = 0x%08X\n", routine, rv);
        return SAR_IndataErr;
    }
    t->driver = &device::driverTable()[static_cast<size_t>(t->loc.driverIndex)];
    t->entry = h.devices.entries[static_cast<size_t>(t->loc.deviceIndex)];
    return SAR_Ok;
}

uint32_t firstDevice(const SafAppHandle &h, const char *routine, Needs needs, Target *t) {
    const device::DeviceEntry &e = h.devices.entries[0];
    const bool driverOk = e.driverIndex >= 0 && static_cast<uint32_t>(e.driverIndex) < device::kDriverTableSize &&
                          device::driverTable()[static_cast<size_t>(e.driverIndex)].loaded();
    // Application work names the application handle, device work the device handle.
    const bool present = needs == Needs::Application ? e.app != nullptr : e.dev != nullptr;
    if (!present || !driverOk) {
        TEVO_LOG_ERR("%s, hSafAppHandle->%s is NULL\n", routine, needs == Needs::Application ? "AppHandle" : "DeviceHandle");
        return SAR_NotInitializeErr;
    }
    t->driver = &device::driverTable()[static_cast<size_t>(e.driverIndex)];
    t->entry = e;
    t->loc.driverIndex = e.driverIndex;
    t->loc.deviceIndex = 0;
    return SAR_Ok;
}

uint32_t missingRole(const char *name) {
    TEVO_LOG_ERR("%s is NULL\n", name);
    return SAR_ObjErr;
}

std::string joinNameList(const char *multi, size_t size) {
    std::string out;
    size_t i = 0;
    while (i < size && multi[i]) {
        const size_t n = strnlen(multi + i, size - i);
        if (!out.empty()) out += "&&";
        out.append(multi + i, n);
        i += n + 1;
    }
    return out;
}

uint32_t deliverNameList(const char *routine, const std::string &text, char *out, uint32_t *len) {
    const uint32_t needed = text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1);
    if (!out) {
        *len = needed;
        return SAR_Ok;
    }
    if (*len < needed) {
        TEVO_LOG_ERR("%s bufLen = %d *puiListLen = %u\n", routine, static_cast<int>(needed), *len);
        *len = needed;
        return SAR_IndataErr;
    }
    if (needed) std::memcpy(out, text.c_str(), needed);
    else if (*len) out[0] = 0;
    *len = needed;
    return SAR_Ok;
}

std::string usrDataFileName(uint32_t fileId) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%04X", fileId);
    return name;
}

}  // namespace tevo::services::devmgmt
