// The engine's RSA: public-key operations (the engine never holds private
// keys), RSA signature checks against certificates, and conversions between
// DER keys and the fixed-field key records.
//
// Records hold big-endian integers right-aligned in fixed fields.  The
// modulus is the BitLen / 8 bytes ending at offset 264 of every record, so a
// BitLen of 0 or above 2048 is refused (-501) wherever a record is read.
//
// Output capacity contract (no capacity arguments):
// - TEVO_Openssl_RSAPublicEncrypt / TEVO_Openssl_RSAPublicDecrypt write
//   BitLen / 8 bytes (the input length);
// - TEVO_Openssl_RSAPublicKeyEncByCert writes the certificate key's modulus
//   length (EVP_PKEY_get_size of its key; 512 bytes cover keys up to 4096 bits);
// - TEVO_Openssl_GM_RSAPubkey2DER writes at most kRsaPublicKeyDerMaxLen bytes.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"
#include "engine/core/ossl_ptr.h"
#include "skf.h"

// The engine's own RSA public-key record: like RSAPUBLICKEYBLOB but with a
// 256-byte exponent field, of which the engine reads the last 4 bytes.
struct GoaRsaPublicKey {
    uint32_t AlgID;                // 0 when made by the engine
    uint32_t BitLen;
    uint8_t Modulus[256];
    uint8_t PublicExponent[256];   // right-aligned; bytes 252..255 are used
};
static_assert(sizeof(GoaRsaPublicKey) == 520, "GoaRsaPublicKey layout");

namespace tevo::engine {

using RsaKeyPtr = EvpPkeyPtr;

// DER RSAPublicKey of a 2048-bit modulus and a 4-byte exponent, the largest the records hold.
inline constexpr uint32_t kRsaPublicKeyDerMaxLen = 272;
// Largest signature the checks accept.
inline constexpr uint32_t kRsaMaxSignatureLen = 2048;

// The 19-byte DigestInfo prefix of an SM3 digest (OID 1.2.156.10197.1.401.1).
inline constexpr uint8_t kSm3DigestInfoPrefix[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x81, 0x1c, 0xcf,
                                                     0x55, 0x01, 0x83, 0x11, 0x01, 0x05, 0x00, 0x04, 0x20};

}  // namespace tevo::engine

// An OpenSSL RSA key holding the record's n and e (OpenSSL 3 keys are
// immutable, so a new key replaces *rsa).  -501 when either is missing or
// BitLen is out of range; -12 when OpenSSL cannot build the key.
EngineResult TEVO_Openssl_SetRSAPublicKey(const GoaRsaPublicKey *pubKey, tevo::engine::RsaKeyPtr *rsa);

// Raw RSA public operation, no padding.  uiInLen must equal BitLen / 8 and
// the input must be below the modulus.  -501, -502, -12, then -13 (encrypt)
// or -14 (decrypt) when OpenSSL refuses.
EngineResult TEVO_Openssl_RSAPublicEncrypt(const GoaRsaPublicKey *pubKey, const uint8_t *pbIn, uint32_t uiInLen,
                                           uint8_t *pbOut, uint32_t *puiOutLen);
EngineResult TEVO_Openssl_RSAPublicDecrypt(const GoaRsaPublicKey *pubKey, const uint8_t *pbIn, uint32_t uiInLen,
                                           uint8_t *pbOut, uint32_t *puiOutLen);

// PKCS#1 v1.5 encryption with a DER certificate's RSA key.  With k the
// modulus length, inputs of k - 10 .. k bytes give -501 and longer ones -13.
// -27 the certificate does not parse or its key is not RSA, -48 no key.
EngineResult TEVO_Openssl_RSAPublicKeyEncByCert(const uint8_t *pbCert, uint32_t uiCertLen, const uint8_t *pbIn,
                                                uint32_t uiInLen, uint8_t *pbOut, uint32_t *puiOutLen);

// 0 when the RSA signature verifies over the data with the digest type
// (digest.h): SM3 with its DigestInfo, SHA-1 / SHA-256 as PKCS#1 v1.5, and a
// fallback for byte-reversed signatures over the bare digest.  -14 when it
// does not verify; -501, -27, -48, -502, -510.
EngineResult TEVO_Openssl_VerifySign(uint32_t uiDigestType, const uint8_t *pbCert, uint32_t uiCertLen,
                                     const uint8_t *pbData, uint32_t uiDataLen, const uint8_t *pbSign,
                                     uint32_t uiSignLen);
// 0 when the RSA signature verifies over the given digest.
EngineResult TEVO_Openssl_RSAVerifySignHashByCert(uint32_t uiDigestType, const uint8_t *pbCert, uint32_t uiCertLen,
                                                  const uint8_t *pbDigest, uint32_t uiDigestLen,
                                                  const uint8_t *pbSign, uint32_t uiSignLen);

// DER RSAPublicKey (PKCS#1) of a GM/T 0016 public-key record.
// -501 missing argument or BitLen out of range, -10 when encoding fails.
EngineResult TEVO_Openssl_GM_RSAPubkey2DER(const RSAPUBLICKEYBLOB *pBlob, uint8_t *pbDer, uint32_t *puiDerLen);

// Fills a zeroed record from a DER RSAPublicKey.  -1 when the DER does not
// parse, has trailing bytes, or holds a modulus above 256 bytes or an
// exponent above 4 bytes.
EngineResult TEVO_Openssl_DER2GOA_RSAPubkey(const uint8_t *pbDer, uint32_t uiDerLen, GoaRsaPublicKey *pubKey);

// Fills every field but AlgID of a zeroed record from a DER RSAPrivateKey
// (two primes).  -10 when the DER does not parse, has trailing bytes, or a
// component does not fit its field.
EngineResult TEVO_Openssl_DER2RSAPrivKeyBlob(const uint8_t *pbDer, uint32_t uiDerLen, RSAPRIVATEKEYBLOB *pBlob);
