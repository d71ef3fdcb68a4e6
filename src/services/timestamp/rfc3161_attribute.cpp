#include "services/timestamp/rfc3161_attribute.h"

#include <memory>
#include <new>
#include <vector>

#include "base/log.h"
#include "engine/tsp/tsp_request.h"
#include "platform/http.h"
#include "saf.h"
#include "services/timestamp/tsa_reply.h"

namespace tevo::services::timestamp {
namespace {

// Room for the request (an imprint of any library digest fits) and the
// whole capacity the authority's reply may fill; a longer reply is refused
// by the HTTP call and fails the step as an exchange failure.
constexpr uint32_t kRequestSize = 256;
constexpr uint32_t kResponseSize = 8192;

}  // namespace

uint32_t addTimestampToken(const SafAppHandle &h, PKCS7_SIGNER_INFO *signerInfo) {
    if (h.tsp.enabled != 1) return SAR_Ok;
    const ASN1_OCTET_STRING *signature = signerInfo ? signerInfo->enc_digest : nullptr;
    if (!signature) {
        TEVO_LOG_ERR("s_saf_setSignInfo->no encryptedDigest\n");
        return SAR_SignedDataEncodeErr;
    }

    // The request over the signature value's bytes; the user name and
    // password are not sent (the request carries no authentication).
    uint8_t request[kRequestSize];
    uint32_t requestLen = sizeof request;
    const EngineResult erv =
        TEVO_Openssl_CreateTSPRequest(ASN1_STRING_get0_data(signature), static_cast<uint32_t>(ASN1_STRING_length(signature)),
                                      h.tsp.digestAlg.c_str(), request, &requestLen);
    if (erv != engine::kOk) {
        TEVO_LOG_ERR("s_saf_setSignInfo, TEVO_Openssl_CreateTSPRequest rv = 0x%08X\n", static_cast<uint32_t>(erv));
        return SAR_SignedDataEncodeErr;
    }

    const std::unique_ptr<uint8_t[]> response(new (std::nothrow) uint8_t[kResponseSize]);
    if (!response) {
        TEVO_LOG_ERR("s_saf_setSignInfo->malloc error\n");
        return SAR_MemoryErr;
    }
    uint32_t responseLen = 0;
    const int hrv = platform::xhttp_request(h.tsp.url.c_str(), request, requestLen, h.tsp.timeout,
                                            platform::kHttpContentTimestampQuery, platform::kHttpMethodPost,
                                            nullptr, 0, 0, 0, response.get(), kResponseSize, &responseLen);
    if (hrv != platform::kHttpOk) {
        TEVO_LOG_ERR("s_saf_setSignInfo->xhttp_request %d\n", hrv);
        return SAR_TspRequestErr;
    }

    std::vector<uint8_t> token;
    if (const uint32_t rv = tokenFromReply(h.tsp.digestAlg, response.get(), responseLen, &token); rv != SAR_Ok)
        return rv;
    return attachToken(signerInfo, token, h.tsp.digestAlg == "sm3");
}

}  // namespace tevo::services::timestamp
