// S_SAF_EccSign: SM2 signature of a digest on the device, handed out as DER.
#include "base/log.h"
#include "engine/sm2_convert.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/signing/device_signing.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {
constexpr char kRoutine[] = "S_SAF_EccSign";
constexpr uint32_t kSm2DigestLen = 32;
}  // namespace

uint32_t S_SAF_EccSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t algId,
                       const uint8_t *digest, uint32_t digestLen, uint8_t *sig, uint32_t *sigLen) {
    if (!sig) {
        *sigLen = kSm2DerSignatureMaxLen;
        return SAR_Ok;
    }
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
    device::KeyLocation loc;
    if (uint32_t rv = signing::resolveSigner(*h, kRoutine, containerName, nameLen, &loc)) return rv;
    if (uint32_t rv = ReadSignCertAndVerifyCertValidity(h, containerName, nameLen, 1)) {
        TEVO_LOG_ERR("S_SAF_EccSign, ReadSignCertAndVerifyCertValidity rv = 0x%08X\n", rv);
        return rv;
    }
    if (!signing::driverOf(loc).SKF_ECCSignData) {
        TEVO_LOG_ERR("SKF_ECCSignData is NULL\n");
        return SAR_ObjErr;
    }
    ECCSIGNATUREBLOB blob{};
    uint32_t rv = signing::onContainer(h, kRoutine, loc, [&](device::SkfDriver &d, HCONTAINER c) -> uint32_t {
        ULONG skf = d.SKF_ECCSignData(c, const_cast<BYTE *>(digest), kSm2DigestLen, &blob);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_EccSign, SKF_ECCSignData rv = 0x%08X\n", skf);
            return SAR_Sm2SignErr;
        }
        return SAR_Ok;
    });
    if (rv != SAR_Ok) return rv;
    signing::reportSignature(*h, containerName, nameLen, loc,
                             {kRoutine, 2, 1, digest, kSm2DigestLen, reinterpret_cast<const uint8_t *>(&blob),
                              static_cast<uint32_t>(sizeof blob)});

    uint8_t der[kSm2DerSignatureMaxLen];
    EngineResult n = ECCSignBlob2Asn1(&blob, nullptr);
    if (n <= 0 || static_cast<uint32_t>(n) > sizeof der || ECCSignBlob2Asn1(&blob, der) != n) {
        TEVO_LOG_ERR("S_SAF_EccSign, ECCSignBlob2Asn1 rv = %d\n", n);
        return SAR_Sm2SignErr;
    }
    return signing::deliverSignature(kRoutine, der, static_cast<uint32_t>(n), sig, sigLen);
}

}  // namespace tevo::services
