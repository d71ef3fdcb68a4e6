// Detecting a legacy key from the device history, and the routing of key
// work to it.
#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/context/context.h"

namespace tevo::services {

// Both conditions are needed: even while a legacy key is in use, scan containers are not routed to
// its library.
bool useLegacyKey(const SafAppHandle &h, const uint8_t *containerName, uint32_t nameLen) {
    return h.legacyKey == 1 && !device::isScanContainerName(containerName, nameLen);
}

uint32_t CheckAndInitializeOldKey(SafAppHandle *h) {
    device::DeviceRecord rec{};
    // When this fails, the handle keeps the type and mask of an earlier call, so rv is tested
    // again below and the old type is not acted on.
    int32_t rv = device::lastDeviceInfo(&rec);
    if (rv == 0) {
        h->lastDeviceType = rec.type();
        h->lastDeviceMask = rec.mask();
    }
    const uint32_t type = h->lastDeviceType;
    // Types 0 to 9 and 40 to 200 count as no key present. The next test takes 18 to 39 and
    // everything above 200 as a present key that is not legacy.
    if (rv != 0 || type < 10 || (type >= 40 && type <= 200)) {
        h->keyPresent = 0;
        h->legacyKey = 0;
        return SAR_Ok;
    }
    if ((type >= 18 && type <= 39) || type > 200) {
        h->keyPresent = 1;
        h->legacyKey = 0;
        return SAR_Ok;
    }
    // 10 ... 17: a legacy key.
    h->keyPresent = 1;
    const device::LegacyApi *api = device::legacyApi();
    // Closes the session left by an earlier call before the type is set again. The test must come
    // before the next line, which sets legacyKey to 1.
    if (h->legacyKey == 1 && api && api->TEVO_Finalize) api->TEVO_Finalize();
    h->legacyKey = 1;
    // A missing library or function counts as -1. Getting past the check below therefore proves
    // that api is not null, which the TEVO_Initialize line relies on.
    int32_t lrv = (api && api->TEVO_SetDeviceType) ? api->TEVO_SetDeviceType(type) : -1;
    if (lrv != 0) {
        TEVO_LOG_ERR("CheckAndInitializeOldKey , TEVO_SetDeviceType rv = %d gdd.devType = %d\n", lrv,
                     static_cast<int>(type));
        return SAR_UnknownErr;
    }
    lrv = api->TEVO_Initialize ? api->TEVO_Initialize() : -1;
    if (lrv != 0) {
        TEVO_LOG_ERR("CheckAndInitializeOldKey , TEVO_Initialize rv = %d gdd.devType = %d\n", lrv,
                     static_cast<int>(type));
        return SAR_UnknownErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
