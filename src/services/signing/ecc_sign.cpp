// S_SAF_EccSign: SM2 signature of a digest on the device, handed out as DER.
#include <vector>

#include "base/log.h"
#include "saf.h"
#include "services/signing/signer.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {
constexpr char kRoutine[] = "S_SAF_EccSign";
constexpr uint32_t kSm2DigestLen = 32;
// The hash indication the usage report gives an SM2 signature.
constexpr int32_t kReportSm2Hash = 1;
}  // namespace

uint32_t S_SAF_EccSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t algId,
                       const uint8_t *digest, uint32_t digestLen, std::vector<uint8_t> *sig) {
    if (algId != kAlgSm2Sign) {
        TEVO_LOG_ERR("S_SAF_EccSign, uiAlgorithmID error, uiAlgorithmID = %d\n", static_cast<int>(algId));
        return SAR_NotSupportYetErr;
    }
    if (digestLen != kSm2DigestLen) {
        TEVO_LOG_ERR("S_SAF_EccSign, uiInDataLen error, uiInDataLen = %u\n", digestLen);
        return SAR_IndataErr;
    }
    // The certificate check follows the name resolution and covers every
    // name, the scanning driver's container included.
    return signing::sign(h,
                         {.routine = kRoutine,
                          .containerName = containerName,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Sm2,
                          .toSign = {digest, kSm2DigestLen},
                          .reportedDigest = {digest, kSm2DigestLen},
                          .hashIndication = kReportSm2Hash},
                         sig);
}

}  // namespace tevo::services
