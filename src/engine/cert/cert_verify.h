// The signature of a certificate checked with its issuer's public key: SM2
// with SM3 by the engine's own SM2 verification, everything else through
// OpenSSL.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "engine/core/engine_result.h"

// Results of the SM2 branch (positive, unlike the other engine codes).
inline constexpr EngineResult kCertSm2VerifyFailed = 228;  // digest or signature check failed
inline constexpr EngineResult kCertSm2BadInput = 229;      // signature or issuer key unusable

// 0 when the certificate's signature verifies with the issuer's key.  -501
// when either certificate does not parse; for SM2 with SM3 the results of
// verifyECCCertSign; otherwise -27 when the issuer has no usable key and -28
// when the signature does not verify.
EngineResult TEVO_Openssl_VerifyCertSign(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucIssuerCert,
                                         uint32_t uiIssuerCertLen);

// e = SM3(Z || tbsCertificate) with the issuer's key and the default ID,
// then SM2 verification of the certificate's (r, s).  0 valid; -502 out of
// memory; 229 when the signature is not a SEQUENCE of exactly two
// non-negative INTEGERs of at most 32 bytes, or the issuer's key is not an
// SM2 point; 228 when the digest or the verification fails.
EngineResult verifyECCCertSign(uint32_t uiCertLen, const X509 *cert, const X509 *issuer);

namespace tevo::engine::cert {
// TEVO_Openssl_VerifyCertSign over parsed certificates; certLen is the
// length of the certificate's DER.
EngineResult verifySignature(uint32_t certLen, const X509 *cert, const X509 *issuer);
}  // namespace tevo::engine::cert
