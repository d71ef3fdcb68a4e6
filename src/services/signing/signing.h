// Signing on the device (or the legacy key) and signature checks against a
// certificate, behind the SAF_RsaSign, SAF_Ext_RsaSignHash, SAF_EccSign,
// SAF_Ext_HashSign and verification exports.  Every signing routine checks
// the signer's certificate (validity period, revocation) before any device
// call.  Routines return 0 or a library result code and log their failures.
#pragma once

#include <cstdint>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services {

// Hash identifiers of the RSA routines.
inline constexpr uint32_t kHashSha1 = 2;
inline constexpr uint32_t kHashSha256 = 4;
inline constexpr uint32_t kHashMd5 = 64;  // S_SAF_SignHash only
inline constexpr uint32_t kAlgSm2Sign = 0x00020200;

// What S_SAF_RsaSign is given: data to hash, or the digest itself.
enum class RsaInput : uint32_t { Data = 1, Digest = 2 };

// Length a length query of S_SAF_RsaSign reports.
inline constexpr uint32_t kRsaSignQueryLen = 1024;
// Largest DER SM2 signature (and the length a query of S_SAF_EccSign reports).
inline constexpr uint32_t kSm2DerSignatureMaxLen = 72;

// The signing routines give the signature; their exports hand it to the
// caller, a length query answered without signing (by the length above for
// S_SAF_RsaSign and S_SAF_EccSign, by S_SAF_SignHashQueryLen).

// PKCS#1 v1.5 signature over prefix ‖ digest.
uint32_t S_SAF_RsaSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                       RsaInput kind, const uint8_t *in, uint32_t inLen, std::vector<uint8_t> *sig);

// SM2 signature of a 32-byte digest, as DER.
uint32_t S_SAF_EccSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t algId,
                       const uint8_t *digest, uint32_t digestLen, std::vector<uint8_t> *sig);

// RSA signature over a given digest (hash identifier 2, 4 or 64), after the
// checks of S_SAF_SignHashQueryLen.
uint32_t S_SAF_SignHash(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t asymAlgId,
                        uint32_t hashAlgId, const uint8_t *digest, uint32_t digestLen, std::vector<uint8_t> *sig);
// What a length query of S_SAF_SignHash announces, after the certificate
// check and the identifier checks: 128 for asymAlgId 0, 256 for 10.
uint32_t S_SAF_SignHashQueryLen(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t asymAlgId,
                                uint32_t hashAlgId, uint32_t *len);

// How S_SAF_VerifySignByCert reads its input.
enum class VerifyInput : uint32_t { Data = 1, Digest = 2 };

// RSA signature check with the certificate's key (hash identifier 2 or 4;
// with 4 a failed check over data is tried again with SHA-1).  0 or
// SAR_HashNotEqualErr; SAR_NotSupportYetErr for another identifier.
uint32_t S_SAF_VerifySignByCert(uint32_t hashAlgId, const uint8_t *cert, uint32_t certLen, const uint8_t *in,
                                uint32_t inLen, const uint8_t *sig, uint32_t sigLen, VerifyInput mode);

// SM2 signature (DER or raw r ‖ s) over the digest e with the certificate's
// key.  0 or SAR_Sm2VerifyErr; SAR_NotSupportYetErr for an identifier other
// than SGD_SM2_1.
uint32_t S_SAF_EccVerifySignByCert(uint32_t algId, const uint8_t *cert, uint32_t certLen, const uint8_t *digest,
                                   uint32_t digestLen, const uint8_t *sig, uint32_t sigLen);

}  // namespace tevo::services
