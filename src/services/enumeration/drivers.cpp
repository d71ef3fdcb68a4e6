// Loading the configured SKF drivers.
#include <cstring>
#include <string>

#include "base/log.h"
#include "device/skf_driver.h"
#include "platform/registry.h"
#include "saf.h"
#include "services/config/settings.h"
#include "services/enumeration/enumeration.h"

namespace tevo::services {

uint32_t effectiveDeviceMask(const SafAppHandle &h) {
    uint32_t mask = deviceTypeMask();
    // The bits are added to the configured ones and never replace them, so the last device widens
    // the selection.
    if (mask & device::kMaskUseLastDevice) mask |= h.lastDeviceMask;
    return mask;
}

uint32_t loadLibrary(SafAppHandle *h) {
    const uint32_t mask = effectiveDeviceMask(*h);
    const SafConfig &cfg = h->config;
    if (cfg.deviceLibNum > kMaxLoadableDrivers) {
        TEVO_LOG_ERR("loadLibrary lib number too much, nLibraryNum = %d\n", static_cast<int>(cfg.deviceLibNum));
        return SAR_LoadDevMngApiErr;
    }
    // Slot i of the table belongs to configured driver i. A skipped driver leaves its slot
    // unloaded and does not shift the later ones, so a driver index keeps its meaning.
    auto &table = device::driverTable();
    for (uint32_t i = 0; i < cfg.deviceLibNum; ++i) {
        const ConfiguredDriver &c = cfg.drivers[i];
        // All bits of the flag must be in the mask: with mask 5, flag 4 is loaded and flag 6 is
        // not.
        if ((mask & c.flag) != c.flag || table[i].loaded()) continue;
        std::string path = c.name;
        if (c.caCode == 3) {
            char folder[512];
            int rv = platform::xreg_query_string("SOFTWARE\\BJCA\\InstallPath", "InstallPath", folder, sizeof folder);
            if (rv != platform::kRegOk) {
                TEVO_LOG_ERR("loadLibrary->xreg_query_string SOFTWARE\\BJCA\\InstallPath\\InstallPath Failed %d\n", rv);
                // One driver without its install path is passed over and the rest still load. The
                // function then returns SAR_Ok all the same.
                continue;
            }
            path = std::string(folder) + "/Driver/x86/" + c.name;
        }
        // The scan index is recorded only after a successful load.
        if (device::skf_init(table[i], path.c_str(), c.flag) == 0 && std::strcmp(c.name, device::kScanDriverName) == 0) {
            device::scanDriverIndex() = static_cast<int32_t>(i);
            h->scanLibrary = 1;
        }
    }
    return SAR_Ok;
}

}  // namespace tevo::services
