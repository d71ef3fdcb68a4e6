// Signature checks against a certificate's public key (no device, no
// examination of the certificate itself).
#include "base/log.h"
#include "engine/digest/digest.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_verify.h"
#include "saf.h"
#include "services/signing/cert_key_cache.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {
// Digest length that sends an SM2 check to the direct verification below; other lengths go to the
// certificate call.
constexpr uint32_t kSm2DigestLen = 32;
}  // namespace

uint32_t S_SAF_VerifySignByCert(uint32_t hashAlgId, const uint8_t *cert, uint32_t certLen, const uint8_t *in,
                                uint32_t inLen, const uint8_t *sig, uint32_t sigLen, VerifyInput mode) {
    uint32_t digestType = 0;
    // Hash identifiers are mapped before the certificate or signature is read, so kHashMd5 (64),
    // which signing.h defines for S_SAF_SignHash, ends here with SAR_NotSupportYetErr.
    switch (hashAlgId) {
        case kHashSha1: digestType = engine::kDigestSha1; break;
        case kHashSha256: digestType = engine::kDigestSha256; break;
        default: return SAR_NotSupportYetErr;
    }
    // In this mode `in` is already a digest and goes to the engine as it is. No second attempt
    // with SHA-1 follows, because a finished SHA-256 digest cannot be turned into a SHA-1 one.
    if (mode == VerifyInput::Digest) {
        EngineResult e = TEVO_Openssl_RSAVerifySignHashByCert(digestType, cert, certLen, in, inLen, sig, sigLen);
        if (e != 0) {
            TEVO_LOG_ERR("S_SAF_VerifySignByCert, TEVO_Openssl_RSAVerifySignHashByCert rv = %d\n", e);
            return SAR_HashNotEqualErr;
        }
        return SAR_Ok;
    }
    EngineResult e = TEVO_Openssl_VerifySign(digestType, cert, certLen, in, inLen, sig, sigLen);
    // Signers that announce SHA-256 but sign over SHA-1 are still accepted.
    if (e != 0 && hashAlgId == kHashSha256)
        e = TEVO_Openssl_VerifySign(engine::kDigestSha1, cert, certLen, in, inLen, sig, sigLen);
    // After a second attempt `e` holds that attempt's result, so the code logged for a failed
    // SHA-256 check comes from the SHA-1 try.
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_VerifySignByCert, TEVO_Openssl_VerifySign rv = %d\n", e);
        return SAR_HashNotEqualErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_EccVerifySignByCert(uint32_t algId, const uint8_t *cert, uint32_t certLen, const uint8_t *digest,
                                   uint32_t digestLen, const uint8_t *sig, uint32_t sigLen) {
    if (algId != kAlgSm2Sign) return SAR_NotSupportYetErr;
    // The signature is parsed before the certificate is touched; one that does not parse gives the
    // same SAR_Sm2VerifyErr as one that does not match, and only the log tells them apart.
    ECCSIGNATUREBLOB blob{};
    EngineResult e = Asn12SM2Sign(sig, sigLen, &blob);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_EccVerifySignByCert, Asn12SM2Sign rv = 0x%08X\n", static_cast<uint32_t>(e));
        return SAR_Sm2VerifyErr;
    }
    // A 32-byte e with a certificate whose key is known goes straight to the
    // verification; anything else takes the certificate path.
    ECCPUBLICKEYBLOB key;
    // The length test comes first, so a digest of, say, 20 bytes skips the key lookup. `key` is
    // uninitialised until the lookup returns true and must not be read otherwise.
    if (digestLen == kSm2DigestLen && sm2KeyOfCertificate(cert, certLen, &key)) {
        e = TEVO_Openssl_SM2_Verify(key, digest, digestLen, blob);
        if (e != 0) {
            TEVO_LOG_ERR("S_SAF_EccVerifySignByCert, TEVO_Openssl_SM2_Verify rv = %d\n", e);
            return SAR_Sm2VerifyErr;
        }
        return SAR_Ok;
    }
    // Reached for a digest of another length, and also for a 32-byte digest when no key could be
    // had from the certificate. A failed direct verification returns above and is not tried again
    // here.
    e = TEVO_Openssl_SM2_VerifyByCert(cert, certLen, digest, digestLen, blob);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_EccVerifySignByCert, TEVO_Openssl_SM2_VerifyByCert rv = %d\n", e);
        return SAR_Sm2VerifyErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
