// S_SAF_GM_TSP_GetTime, S_SAF_Ext_GM_Tsp_SealTimeStamp and
// S_SAF_Ext_GM_Tsp_VerifyTimeStamp: the handle's endpoints and time limit
// handed to the exchanges (exchange.cpp).
#include "base/log.h"
#include "saf.h"
#include "services/gm_tsp/exchange.h"
#include "services/gm_tsp/gm_tsp.h"

namespace tevo::services {
namespace {

// The Target refers to the handle's endpoint string and does not copy it, so the handle must stay
// alive and unchanged until the exchange returns.
gmtsp::Target targetOf(const SafAppHandle &h) { return {h.gmTspEndpoint, h.gmTspTimeout}; }

}  // namespace

// `h` must not be null, as it is dereferenced unchecked. *outLen changes from capacity to text
// length on success only.
uint32_t S_SAF_GM_TSP_GetTime(const SafAppHandle *h, uint8_t *out, uint32_t *outLen) {
    return gmtsp::getTime(targetOf(*h), out, outLen);
}

uint32_t S_SAF_Ext_GM_Tsp_SealTimeStamp(const SafAppHandle *h, uint32_t algType, const uint8_t *data,
                                        uint32_t dataLen, uint8_t *out, uint32_t *outLen) {
    const char *alg = algType == kGmTspAlgRsa ? "rsa" : algType == kGmTspAlgSm2 ? "sm2" : nullptr;
    // Only exact values match: 0x00020100 gives "sm2", while 0x00020101 gives null and is refused
    // here, before the handle is read or *outLen changed.
    if (!alg) {
        TEVO_LOG_ERR("S_SAF_Ext_GM_Tsp_SealTimeStamp, unsupport algType %d\n", static_cast<int>(algType));
        return SAR_NotSupportYetErr;
    }
    return gmtsp::sealTimeStamp(targetOf(*h), alg, data, dataLen, out, outLen);
}

uint32_t S_SAF_Ext_GM_Tsp_VerifyTimeStamp(const SafAppHandle *h, const uint8_t *orgData, uint32_t orgDataLen,
                                          const uint8_t *sealData, uint32_t sealDataLen, const uint8_t *tsaCert,
                                          uint32_t tsaCertLen, uint8_t *out, uint32_t *outLen) {
    // Both lengths travel unchecked from here, and orgDataLen must fit an int because the exchange
    // narrows it.
    return gmtsp::verifyTimeStamp(targetOf(*h), orgData, orgDataLen, sealData, sealDataLen, tsaCert, tsaCertLen, out,
                                  outLen);
}

}  // namespace tevo::services
