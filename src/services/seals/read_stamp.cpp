// The seal routines: the provider named by the caller picks the reader.
#include "base/log.h"
#include "saf.h"
#include "services/seals/internal.h"
#include "services/seals/seals.h"

namespace tevo::services {

namespace {

// A negative step keeps its bit pattern in the unsigned result: -12 becomes 0xFFFFFFF4, while 0
// stays 0 and still means success.
uint32_t code(int32_t step) { return static_cast<uint32_t>(step); }

}  // namespace

uint32_t S_SAF_ReadStampData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t provider,
                             uint32_t sealIndex, std::vector<uint8_t> *sealData) {
    static constexpr char kRoutine[] = "S_SAF_ReadStampData";
    if (!h || !sealData) return SAR_IndataErr;
    // Emptied before the provider is chosen, so a failed read or an unknown provider leaves no
    // earlier seal behind.
    sealData->clear();
    switch (provider) {
    case kSealProviderNetca:
        // The only provider that uses sealIndex; its step code passes through as it is, whereas
        // BJCA and SZCA reader failures all become -12.
        return code(seals::netcaSealData(kRoutine, sealIndex, sealData));
    case kSealProviderBjca:
        if (seals::BJcaSealGetSealData(sealData) != 0) {
            sealData->clear();
            TEVO_LOG_ERR("S_SAF_ReadStampData, BJcaSealGetSealData rv=%d\n", kSealDataFailed);
            return code(kSealDataFailed);
        }
        return SAR_Ok;
    case kSealProviderSzca:
        // This path returns library result codes rather than step codes, so code() is not applied.
        if (h->lastDeviceType == kSzcaSkfDeviceType) return seals::skfSealFile(h, containerName, nameLen, sealData);
        if (seals::SZcaSealGetSealData(sealData) != 0) {
            sealData->clear();
            TEVO_LOG_ERR("S_SAF_ReadStampData, SZcaSealGetSealData rv=%d\n", kSealDataFailed);
            return code(kSealDataFailed);
        }
        return SAR_Ok;
    default:
        TEVO_LOG_ERR("S_SAF_ReadStampData, DeviceProvider not exist \n");
        return code(kSealDataFailed);
    }
}

uint32_t S_SAF_SealGetCount(uint32_t *count) {
    if (!count) return SAR_IndataErr;
    // *count is written only on success, so a failure leaves the caller's value as it was.
    return code(seals::netcaSealCount("S_SAF_SealGetCount", count));
}

}  // namespace tevo::services
