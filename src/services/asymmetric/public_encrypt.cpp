// Encryption to a certificate's public key, in software.
#include "base/log.h"
#include "engine/rsa.h"
#include "engine/sm2_encrypt.h"
#include "saf.h"
#include "services/asymmetric/asymmetric.h"
#include "services/signing/cert_key_cache.h"

namespace tevo::services {

uint32_t S_SAF_RsaPublicKeyEncByCert(const uint8_t *cert, uint32_t certLen, const uint8_t *in, uint32_t inLen,
                                     uint8_t *out, uint32_t *outLen) {
    EngineResult e = TEVO_Openssl_RSAPublicKeyEncByCert(cert, certLen, in, inLen, out, outLen);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_RsaPublicKeyEncByCert, TEVO_Openssl_RSAPublicKeyEncByCert rv = %d\n", e);
        return SAR_RsaEncErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_EccPublicKeyEncBuCert(const uint8_t *cert, uint32_t certLen, uint32_t algId, const uint8_t *in,
                                     uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    if (algId != kAlgSm2Encrypt) return SAR_NotSupportYetErr;
    ECCPUBLICKEYBLOB key;
    EngineResult e = sm2KeyOfCertificate(cert, certLen, &key)
                         ? TEVO_Openssl_SM2_PublicEncrypt(key, in, inLen, out, outLen)
                         : TEVO_Openssl_SM2_EncryptByCert(cert, certLen, in, inLen, out, outLen);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_EccPublicKeyEncBuCert, TEVO_Openssl_SM2_EncryptByCert rv = %d\n", e);
        return SAR_Sm2SignErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
