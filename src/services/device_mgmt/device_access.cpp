/*
 * Picks device table entry 0 for a single call and converts between driver-side and caller-side
 * name forms, keeping no state of its own.
 */
#include "services/device_mgmt/device_access.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "saf.h"

namespace tevo::services::devmgmt {

// Fills *t only on success; on failure the caller's target stays as it was.
uint32_t firstDevice(const SafAppHandle &h, const char *routine, Needs needs, Target *t) {
    const device::DeviceEntry &e = h.devices.entries[0];
    const device::SkfDriver *driver = device::driverFor(e);
    // Application work names the application handle, device work the device handle.
    const bool present = needs == Needs::Application ? e.app != nullptr : e.dev != nullptr;
    if (!present || !driver || !driver->loaded()) {
        TEVO_LOG_ERR("%s, hSafAppHandle->%s is NULL\n", routine, needs == Needs::Application ? "AppHandle" : "DeviceHandle");
        return SAR_NotInitializeErr;
    }
    t->device = device::Device(*driver, e);
    t->loc.driverIndex = e.driverIndex;
    t->loc.deviceIndex = 0;
    return SAR_Ok;
}

// With "A\0B\0\0" and size 5, i goes 0, 2, 4 and stops at the empty name, giving "A&&B". strnlen
// keeps an unterminated last name within size.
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

// Four digits are a minimum: 0x1A gives "0x001A" and 0x12345 gives "0x12345". The longest result,
// ten characters and a zero, fits the buffer.
std::string usrDataFileName(uint32_t fileId) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%04X", fileId);
    return name;
}

}  // namespace tevo::services::devmgmt
