// The GM timestamp web-service client in a build without it
// (TEVO_WITH_GM_TSP off): every operation answers "not supported".
#include "saf.h"
#include "services/gm_tsp/gm_tsp.h"

namespace tevo::services {

uint32_t S_SAF_GM_TSP_GetTime(const SafAppHandle *, uint8_t *, uint32_t *outLen) {
    if (outLen) *outLen = 0;
    return SAR_NotSupportYetErr;
}

uint32_t S_SAF_Ext_GM_Tsp_SealTimeStamp(const SafAppHandle *, uint32_t, const uint8_t *, uint32_t, uint8_t *,
                                        uint32_t *outLen) {
    if (outLen) *outLen = 0;
    return SAR_NotSupportYetErr;
}

uint32_t S_SAF_Ext_GM_Tsp_VerifyTimeStamp(const SafAppHandle *, const uint8_t *, uint32_t, const uint8_t *,
                                          uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t *outLen) {
    if (outLen) *outLen = 0;
    return SAR_NotSupportYetErr;
}

}  // namespace tevo::services
