// S_SAF_RsaSign: PKCS#1 v1.5 signing of data or of a digest, on the device
// or on the legacy key.
#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/hash/hash.h"
#include "services/signing/digest_info.h"
#include "services/signing/signer.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_RsaSign";
// Room for prefix ‖ digest.
constexpr uint32_t kDigestInfoBufLen = 1024;

}  // namespace

uint32_t S_SAF_RsaSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                       RsaInput kind, const uint8_t *in, uint32_t inLen, std::vector<uint8_t> *sig) {
    // The scanning driver's container has no signer certificate to check.
    if (!device::isScanContainerName(containerName, nameLen)) {
        if (uint32_t rv = signing::checkSignerCertificate(h, kRoutine, containerName, nameLen)) return rv;
    }
    const std::span<const uint8_t> prefix = signing::digestInfoPrefix(hashAlgId, false);
    if (prefix.empty()) {
        TEVO_LOG_ERR("S_SAF_RsaSign, uiTempHashAlgorithmID not support , uiTempHashAlgorithmID = %d\n",
                     static_cast<int>(hashAlgId));
        return SAR_NotSupportYetErr;
    }

    uint8_t info[kDigestInfoBufLen];
    std::memcpy(info, prefix.data(), prefix.size());
    uint8_t *digest = info + prefix.size();
    uint32_t digestLen = 0;
    if (kind == RsaInput::Data) {
        digestLen = kSafMaxDigestLen;
        if (uint32_t rv = S_SAF_Hash(hashAlgId, in, inLen, nullptr, 0, nullptr, 0, digest, &digestLen)) {
            TEVO_LOG_ERR("S_SAF_RsaSign, S_SAF_Hash rv = 0x%08X\n", rv);
            return rv;
        }
    } else {
        if (inLen > sizeof info - prefix.size()) {
            TEVO_LOG_ERR("S_SAF_RsaSign, digest too long, uiInDataLen = %u\n", inLen);
            return SAR_IndataErr;
        }
        std::memcpy(digest, in, inLen);
        digestLen = inLen;
    }
    const uint32_t infoLen = static_cast<uint32_t>(prefix.size()) + digestLen;

    return signing::sign(h,
                         {.routine = kRoutine,
                          .containerName = containerName,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Rsa,
                          .toSign = {info, infoLen},
                          .reportedDigest = {digest, digestLen},
                          .hashIndication = static_cast<int32_t>(hashAlgId),
                          .certificateChecked = true,  // above, before the digest
                          .legacyFailure = SAR_RsaEncErr},
                         sig);
}

}  // namespace tevo::services
