// S_SAF_SignHash: RSA signature over a digest the caller computed.
#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/signing/digest_info.h"
#include "services/signing/signer.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_SignHash";
constexpr uint32_t kDigestInfoBufLen = 1024;
constexpr uint32_t kAsymRsa1024 = 0;
constexpr uint32_t kAsymRsa2048 = 10;
// The usage report names MD5 with 5.
constexpr int32_t kReportMd5 = 5;

// The checks a length query makes too: the signer certificate (the scanning
// driver's container has none to check), then the identifiers.
uint32_t checkRequest(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t asymAlgId,
                      uint32_t hashAlgId, uint32_t *announced, std::span<const uint8_t> *prefix) {
    // The certificate comes before the identifiers, so when both are bad the caller gets the
    // certificate's code.
    if (!device::isScanContainerName(containerName, nameLen)) {
        if (uint32_t rv = signing::checkSignerCertificate(h, kRoutine, containerName, nameLen)) return rv;
    }
    // The announced length is the modulus in bytes: 1024 / 8 = 128 and 2048 / 8 = 256. It is
    // already set when an unsupported hash is refused below, so it counts only if SAR_Ok is
    // returned.
    switch (asymAlgId) {
        case kAsymRsa1024: *announced = 128; break;
        case kAsymRsa2048: *announced = 256; break;
        default:
            TEVO_LOG_ERR("S_SAF_SignHash, uiAsymAlgId not support, uiAsymAlgId = %d\n", static_cast<int>(asymAlgId));
            return SAR_NotSupportYetErr;
    }
    *prefix = signing::digestInfoPrefix(hashAlgId, true);
    if (prefix->empty()) {
        TEVO_LOG_ERR("S_SAF_SignHash, uiTempHashAlgorithmID not support , uiTempHashAlgorithmID = %d\n",
                     static_cast<int>(hashAlgId));
        return SAR_NotSupportYetErr;
    }
    return SAR_Ok;
}

}  // namespace

// Answers from the algorithm identifier alone, without signing or asking the key for its size. The
// prefix is looked up only to refuse the same hashes as the signing call.
uint32_t S_SAF_SignHashQueryLen(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t asymAlgId,
                                uint32_t hashAlgId, uint32_t *len) {
    std::span<const uint8_t> prefix;
    return checkRequest(h, containerName, nameLen, asymAlgId, hashAlgId, len, &prefix);
}

uint32_t S_SAF_SignHash(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t asymAlgId,
                        uint32_t hashAlgId, const uint8_t *digest, uint32_t digestLen, std::vector<uint8_t> *sig) {
    // Filled by the shared check but not used further here; the length of the result comes from
    // the signature itself.
    uint32_t announced = 0;
    std::span<const uint8_t> prefix;
    if (uint32_t rv = checkRequest(h, containerName, nameLen, asymAlgId, hashAlgId, &announced, &prefix)) return rv;
    uint8_t info[kDigestInfoBufLen];
    // The room left depends on the prefix: MD5 takes 18 bytes, so a digest may have up to 1024 -
    // 18 = 1006. The test must precede the copies into the fixed buffer.
    if (digestLen > sizeof info - prefix.size()) {
        TEVO_LOG_ERR("S_SAF_SignHash, uiInDataLen too long, uiInDataLen = %u\n", digestLen);
        return SAR_IndataErr;
    }
    std::memcpy(info, prefix.data(), prefix.size());
    std::memcpy(info + prefix.size(), digest, digestLen);
    // For a 32-byte SHA-256 digest this is 19 + 32 = 51.
    const uint32_t infoLen = static_cast<uint32_t>(prefix.size()) + digestLen;

    // The request only views info and the caller's digest, so both must outlive the call. The key
    // signs prefix and digest together, while the report gets the bare digest. MD5 is reported as
    // 5 and the other hashes under their own identifier. SAR_RsaDecErr applies to legacy key
    // failures only; a device that refuses to sign gives SAR_RsaEncErr.
    return signing::sign(
        h,
        {.routine = kRoutine,
         .containerName = containerName,
         .nameLen = nameLen,
         .key = signing::KeyKind::Rsa,
         .toSign = {info, infoLen},
         .reportedDigest = {digest, digestLen},
         .hashIndication = hashAlgId == kHashMd5 ? kReportMd5 : static_cast<int32_t>(hashAlgId),
         .certificateChecked = true,  // by checkRequest
         .legacyFailure = SAR_RsaDecErr},
        sig);
}

}  // namespace tevo::services
