// S_SAF_Ext_CreateMultiUser: the users of a multi-user configuration on a
// device's application.
#include <cstring>
#include <new>
#include <vector>

#include "base/log.h"
#include "device/skf_result.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/key_pairs/key_pairs.h"
#include "services/key_pairs/multi_user_config.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_Ext_CreateMultiUser";

// The target is found first, then the whole configuration is parsed, and only then are users
// created, so a malformed configuration is refused before the device gets its first user.
uint32_t createMultiUser(SafAppHandle *h, const char *containerName, const uint8_t *config, uint32_t configLen) {
    devmgmt::Target t;
    // A null name and an empty one mean the same: no container was named, and the application of
    // the first device is used.
    const uint32_t nameLen = containerName ? static_cast<uint32_t>(std::strlen(containerName)) : 0;
    uint32_t rv = nameLen ? device::lookupContainer(kRoutine, h->devices, reinterpret_cast<const uint8_t *>(containerName),
                                                    nameLen, &t)
                          : devmgmt::firstDevice(*h, kRoutine, devmgmt::Needs::Application, &t);
    if (rv != SAR_Ok) return rv;

    std::vector<key_pairs::MultiUser> users;
    // The parser's own code is not passed on; the caller sees SAR_IndataErr whatever was wrong.
    if ((rv = key_pairs::sc_parse_multi_user_config(config, configLen, &users)) != SAR_Ok) {
        // The configuration holds PINs: its bytes are not dumped.
        TEVO_LOG_ERR("S_SAF_Ext_CreateMultiUser, pConfigData not dumped (it holds PINs), length = %u\n", configLen);
        return SAR_IndataErr;
    }
    // Checked once before the loop, so a driver without this call is reported before the first
    // user is attempted.
    if ((rv = t.device.require(device::SkfFn::SKF_Ext_CreateMultiUser)) != SAR_Ok) return rv;
    // Users are created in configuration order and the first failure ends the loop. Nothing is
    // rolled back: if the third of five fails, the first two are left as created and the last two
    // are not tried.
    for (key_pairs::MultiUser &u : users) {
        const ULONG skf = t.device.createMultiUser(u.fileId, u.size, u.pin->c_str());
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_Ext_CreateMultiUser, SKF_Ext_CreateMultiUser skf_rv = 0x%08X\n", skf);
            return device::translateSkfResult(skf);
        }
    }
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_Ext_CreateMultiUser(SafAppHandle *h, const char *containerName, const uint8_t *config,
                                   uint32_t configLen) {
    if (!config || !configLen) return SAR_IndataErr;
    try {
        return createMultiUser(h, containerName, config, configLen);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateMultiUser, out of memory\n");
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services
