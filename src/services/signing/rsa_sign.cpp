// S_SAF_RsaSign: PKCS#1 v1.5 signing of data or of a digest, on the device
// or on the legacy key.
#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/hash/hash.h"
#include "services/lifetime/lifetime.h"
#include "services/signing/device_signing.h"
#include "services/signing/digest_info.h"
#include "services/signing/legacy_signing.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_RsaSign";
// Room for prefix ‖ digest and for the device's signature.
constexpr uint32_t kDigestInfoBufLen = 1024;

}  // namespace

uint32_t S_SAF_RsaSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                       RsaInput kind, const uint8_t *in, uint32_t inLen, uint8_t *sig, uint32_t *sigLen) {
    if (!sig) {
        *sigLen = kRsaSignQueryLen;
        return SAR_Ok;
    }
    const bool scan = device::isScanContainerName(containerName, nameLen);
    if (!scan) {
        if (uint32_t rv = ReadSignCertAndVerifyCertValidity(h, containerName, nameLen, 1)) {
            TEVO_LOG_ERR("S_SAF_RsaSign, ReadSignCertAndVerifyCertValidity rv = 0x%08X\n", rv);
            return rv;
        }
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

    if (useLegacyKey(*h, containerName, nameLen))
        return signing::legacyRsaSign(kRoutine, containerName, nameLen, info, infoLen, SAR_RsaEncErr, sig, sigLen);

    device::KeyLocation loc;
    uint8_t s[signing::kRsaSignatureBufLen];
    uint32_t sLen = 0;
    uint32_t rv = signing::rsaSignOnDevice(h, kRoutine, containerName, nameLen, info, infoLen, &loc, s, &sLen);
    if (rv != SAR_Ok) return rv;
    signing::reportSignature(*h, containerName, nameLen, loc,
                             {kRoutine, 1, static_cast<int32_t>(hashAlgId), digest, digestLen, s,
                              sLen});
    return signing::deliverSignature(kRoutine, s, sLen, sig, sigLen);
}

}  // namespace tevo::services
