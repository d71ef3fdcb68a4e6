// S_SAF_SignHash: RSA signature over a digest the caller computed.
#include <cstring>
#include <span>

#include "base/log.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/lifetime/lifetime.h"
#include "services/signing/device_signing.h"
#include "services/signing/digest_info.h"
#include "services/signing/legacy_signing.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_SignHash";
constexpr uint32_t kDigestInfoBufLen = 1024;
constexpr uint32_t kAsymRsa1024 = 0;
constexpr uint32_t kAsymRsa2048 = 10;
// The usage report names MD5 with 5.
constexpr int32_t kReportMd5 = 5;

}  // namespace

uint32_t S_SAF_SignHash(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t asymAlgId,
                        uint32_t hashAlgId, const uint8_t *digest, uint32_t digestLen, uint8_t *sig,
                        uint32_t *sigLen) {
    if (!device::isScanContainerName(containerName, nameLen)) {
        if (uint32_t rv = ReadSignCertAndVerifyCertValidity(h, containerName, nameLen, 1)) {
            TEVO_LOG_ERR("S_SAF_SignHash, ReadSignCertAndVerifyCertValidity rv = 0x%08X\n", rv);
            return rv;
        }
    }
    uint32_t announced = 0;
    switch (asymAlgId) {
        case kAsymRsa1024: announced = 128; break;
        case kAsymRsa2048: announced = 256; break;
        default:
            TEVO_LOG_ERR("S_SAF_SignHash, uiAsymAlgId not support, uiAsymAlgId = %d\n", static_cast<int>(asymAlgId));
            return SAR_NotSupportYetErr;
    }
    const std::span<const uint8_t> prefix = signing::digestInfoPrefix(hashAlgId, true);
    if (prefix.empty()) {
        TEVO_LOG_ERR("S_SAF_SignHash, uiTempHashAlgorithmID not support , uiTempHashAlgorithmID = %d\n",
                     static_cast<int>(hashAlgId));
        return SAR_NotSupportYetErr;
    }
    if (!sig) {
        *sigLen = announced;
        return SAR_Ok;
    }
    uint8_t info[kDigestInfoBufLen];
    if (digestLen > sizeof info - prefix.size()) {
        TEVO_LOG_ERR("S_SAF_SignHash, uiInDataLen too long, uiInDataLen = %u\n", digestLen);
        return SAR_IndataErr;
    }
    std::memcpy(info, prefix.data(), prefix.size());
    std::memcpy(info + prefix.size(), digest, digestLen);
    const uint32_t infoLen = static_cast<uint32_t>(prefix.size()) + digestLen;

    if (useLegacyKey(*h, containerName, nameLen))
        return signing::legacyRsaSign(kRoutine, containerName, nameLen, info, infoLen, SAR_RsaDecErr, sig, sigLen);

    device::KeyLocation loc;
    uint8_t s[signing::kRsaSignatureBufLen];
    uint32_t sLen = 0;
    uint32_t rv = signing::rsaSignOnDevice(h, kRoutine, containerName, nameLen, info, infoLen, &loc, s, &sLen);
    if (rv != SAR_Ok) return rv;
    const int32_t hashIndication = hashAlgId == kHashMd5 ? kReportMd5 : static_cast<int32_t>(hashAlgId);
    rv = signing::deliverSignature(kRoutine, s, sLen, sig, sigLen);
    if (rv == SAR_Ok)
        signing::reportSignature(*h, containerName, nameLen, loc,
                                 {kRoutine, 1, hashIndication, digest, digestLen, s, sLen});
    return rv;
}

}  // namespace tevo::services
