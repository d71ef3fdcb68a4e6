#include "services/timestamp/rfc3161_attribute.h"

#include "saf.h"

namespace tevo::services::timestamp {

// Placeholder until the authority exchange is built: no token can be had.
uint32_t addTimestampToken(const SafAppHandle &h, PKCS7_SIGNER_INFO *signerInfo) {
    (void)signerInfo;
    if (h.tsp.enabled != 1) return SAR_Ok;
    return SAR_TspRequestErr;
}

}  // namespace tevo::services::timestamp
