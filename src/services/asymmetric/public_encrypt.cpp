// Encryption to a certificate's public key, in software.
#include <new>

#include "base/log.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_encrypt.h"
#include "saf.h"
#include "services/asymmetric/asymmetric.h"
#include "services/signing/cert_key_cache.h"

namespace tevo::services {

// The engine is told no output size, so the full 8192 bytes are reserved first and then cut to the
// length it reports. After an engine failure out still has the reserved size; go by the return
// code.
uint32_t S_SAF_RsaPublicKeyEncByCert(const uint8_t *cert, uint32_t certLen, const uint8_t *in, uint32_t inLen,
                                     std::vector<uint8_t> *out) {
    out->resize(kRsaEncryptBufLen);
    uint32_t n = 0;
    EngineResult e = TEVO_Openssl_RSAPublicKeyEncByCert(cert, certLen, in, inLen, out->data(), &n);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_RsaPublicKeyEncByCert, TEVO_Openssl_RSAPublicKeyEncByCert rv = %d\n", e);
        return SAR_RsaEncErr;
    }
    out->resize(n);
    return SAR_Ok;
}

// Reserves room before encrypting, 100 + 2048 = 2148 bytes for 100 bytes of data, because the
// engine is told no output size. What out holds counts only with SAR_Ok.
uint32_t S_SAF_EccPublicKeyEncBuCert(const uint8_t *cert, uint32_t certLen, uint32_t algId, const uint8_t *in,
                                     uint32_t inLen, std::vector<uint8_t> *out) {
    const uint64_t areaLen = uint64_t{inLen} + kSm2EncryptExtraLen;
    try {
        out->resize(static_cast<size_t>(areaLen));
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("SAF_EccPublicKeyEncByCert, S_SAF_Malloc error, need length = %d\n", static_cast<int>(areaLen));
        return SAR_MemoryErr;
    }
    if (algId != kAlgSm2Encrypt) return SAR_NotSupportYetErr;
    ECCPUBLICKEYBLOB key;
    uint32_t n = 0;
    // When a key blob can be had for the certificate, encryption uses it directly; otherwise the
    // engine gets the whole certificate. Both ways fill the same out and n, and a failure of
    // either is logged under the second one's name.
    EngineResult e = sm2KeyOfCertificate(cert, certLen, &key)
                         ? TEVO_Openssl_SM2_PublicEncrypt(key, in, inLen, out->data(), &n)
                         : TEVO_Openssl_SM2_EncryptByCert(cert, certLen, in, inLen, out->data(), &n);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_EccPublicKeyEncBuCert, TEVO_Openssl_SM2_EncryptByCert rv = %d\n", e);
        return SAR_Sm2SignErr;
    }
    out->resize(n);
    return SAR_Ok;
}

}  // namespace tevo::services
