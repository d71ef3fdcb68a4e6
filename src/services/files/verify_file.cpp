// S_SAF_VerifySignFile: a file signature checked against a public key (RSA
// as DER RSAPublicKey, SM2 as x ‖ y) or a certificate's key.
#include <cstring>
#include <span>
#include <string>

#include "base/log.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_verify.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/files/files.h"
#include "services/hash/hash.h"
#include "services/signing/digest_info.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr uint32_t kSm2KeyLen = 64;         // x ‖ y
constexpr uint32_t kRsaKeyMinLen = 70;      // a DER RSAPublicKey is at least this long
constexpr uint32_t kCertKeyRoom = 8192;     // the longest certificate key read
constexpr uint32_t kCertInfoPublicKey = 8;  // certificate information type of the key
constexpr uint32_t kPointLen = 65;          // 04 ‖ x ‖ y
constexpr uint8_t kUncompressed = 0x04;
// Room for prefix ‖ digest.
constexpr uint32_t kDigestInfoBufLen = 64;

// PKCS#1 v1.5 type-1 block: 00 01, 0xFF bytes, 00, then what was signed,
// which must be `expected` byte for byte.
uint32_t checkRsa(const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *signature, uint32_t signatureLen,
                  std::span<const uint8_t> expected) {
    GoaRsaPublicKey key{};
    EngineResult e = TEVO_Openssl_DER2GOA_RSAPubkey(publicKey, publicKeyLen, &key);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, TEVO_Openssl_DER2GOA_RSAPubkey rv = %d\n", e);
        return SAR_RsaDecErr;
    }
    // The public operation writes BitLen / 8 bytes, at most the modulus field.
    uint8_t block[sizeof key.Modulus];
    uint32_t blockLen = 0;
    e = TEVO_Openssl_RSAPublicDecrypt(&key, signature, signatureLen, block, &blockLen);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, TEVO_Openssl_RSAPublicDecrypt rv = %d\n", e);
        return SAR_RsaDecErr;
    }
    uint32_t i = 2;
    bool padded = blockLen > 2 && blockLen <= sizeof block && block[0] == 0x00 && block[1] == 0x01;
    if (padded) {
        while (i < blockLen && block[i] == 0xFF) ++i;
        padded = i < blockLen && block[i] == 0x00;
    }
    if (!padded) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, TEVO_Openssl_RSAPublicDecrypt get rid off padding failed, i = %d "
                     "deDataLen = %d rsaPublicKey.BitLen/8 = %d\n",
                     static_cast<int>(i), static_cast<int>(blockLen), static_cast<int>(key.BitLen / 8));
        return SAR_RsaDecErr;
    }
    const uint32_t signedLen = blockLen - i - 1;
    if (signedLen != expected.size() || std::memcmp(block + i + 1, expected.data(), expected.size()) != 0) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, digest not equal, deDataLen = %d expected = %d\n",
                     static_cast<int>(signedLen), static_cast<int>(expected.size()));
        return SAR_HashNotEqualErr;
    }
    return SAR_Ok;
}

// SM2 over the digest with the key x ‖ y.
uint32_t checkSm2(const uint8_t *publicKey, const uint8_t *signature, uint32_t signatureLen, const uint8_t *digest,
                  uint32_t digestLen) {
    ECCSIGNATUREBLOB sig{};
    EngineResult e = Asn12SM2Sign(signature, signatureLen, &sig);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, Asn12SM2Sign rv = 0x%08X\n", static_cast<uint32_t>(e));
        return SAR_Sm2VerifyErr;
    }
    // Engine form: each coordinate in the first 32 bytes of its field.
    ECCPUBLICKEYBLOB key{};
    key.BitLen = 256;
    std::memcpy(key.XCoordinate, publicKey, 32);
    std::memcpy(key.YCoordinate, publicKey + 32, 32);
    e = TEVO_Openssl_SM2_Verify(key, digest, digestLen, sig);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, TEVO_Openssl_SM2_Verify rv = %d\n", e);
        return SAR_CertVerifyErr;
    }
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_VerifySignFile(uint32_t hashAlgId, const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *id,
                              uint32_t idLen, const uint8_t *path, uint32_t pathLen, const uint8_t *signature,
                              uint32_t signatureLen) {
    std::span<const uint8_t> prefix;
    if (hashAlgId == kHashSha1 || hashAlgId == kHashSha256) {
        prefix = signing::digestInfoPrefix(hashAlgId, false);
    } else if (!id || !idLen) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, SM3 hash need userID, pucID = %u ulIDLen = %d\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)), static_cast<int>(idLen));
        return SAR_IndataErr;
    }
    // The SM2 check reads a 64-byte key, whatever the identifier: a shorter
    // key than an RSA one must be exactly x ‖ y.
    const bool rsa = publicKeyLen >= kRsaKeyMinLen && !prefix.empty();
    if (!rsa && publicKeyLen != kSm2KeyLen) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, SM2 public key must be 64Byte, uiPublicKeyLen = %d\n",
                     static_cast<int>(publicKeyLen));
        return SAR_IndataLenErr;
    }

    uint8_t info[kDigestInfoBufLen];
    if (!prefix.empty()) std::memcpy(info, prefix.data(), prefix.size());
    uint8_t *digest = info + prefix.size();
    uint32_t digestLen = 0;
    if (uint32_t rv = S_SAF_Ext_HashFile(hashAlgId, publicKey, publicKeyLen, id, idLen, path, pathLen, digest,
                                         &digestLen)) {
        TEVO_LOG_ERR("S_SAF_VerifySignFile, S_SAF_Ext_HashFile rv = 0x%08X\n", rv);
        return rv;
    }
    if (rsa) return checkRsa(publicKey, publicKeyLen, signature, signatureLen, {info, prefix.size() + digestLen});
    return checkSm2(publicKey, signature, signatureLen, digest, digestLen);
}

uint32_t S_SAF_VerifySignFileByCert(uint32_t hashAlgId, const uint8_t *cert, uint32_t certLen, const uint8_t *id,
                                    uint32_t idLen, const uint8_t *path, uint32_t pathLen, const uint8_t *signature,
                                    uint32_t signatureLen) {
    std::string key;
    uint32_t rv = S_SAF_GetCertificateInfo(nullptr, cert, certLen, kCertInfoPublicKey, &key);
    if (rv != SAR_Ok || key.empty() || key.size() > kCertKeyRoom) {
        TEVO_LOG_ERR("SAF_Ext_VerifySignFile, S_SAF_GetCertificateInfo for public key rv = 0x%08X\n", rv);
        return SAR_IndataErr;
    }
    const auto *k = reinterpret_cast<const uint8_t *>(key.data());
    uint32_t kLen = static_cast<uint32_t>(key.size());
    if (kLen == kPointLen && k[0] == kUncompressed) {
        ++k;
        --kLen;
    }
    return S_SAF_VerifySignFile(hashAlgId, k, kLen, id, idLen, path, pathLen, signature, signatureLen);
}

}  // namespace tevo::services
