/*
 * Checks a certificate's signature with its issuer's public key and nothing else: dates, names and
 * extensions play no part. TEVO_Openssl_VerifyCertSign parses both certificates and passes them to
 * verifySignature, which picks the path by the certificate's signature algorithm. SM2 with SM3
 * goes to verifyECCCertSign, which hashes the signed part and calls the engine's own verification;
 * the rest goes to X509_verify. Failures may be positive or negative depending on the path, so
 * callers must compare with 0 and not test the sign.
 */
#include "engine/cert/cert_verify.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/engine_log.h"
#include "engine/asn1/der.h"
#include "engine/cert/cert_parse.h"
#include "engine/cert/cert_text.h"
#include "engine/sm2/sm2_cert_key.h"
#include "engine/sm2/sm2_digest.h"
#include "engine/sm2/sm2_verify.h"

using namespace tevo::engine;
using namespace tevo::engine::cert;

namespace {

// Compared as dotted text, so the choice of path does not depend on OpenSSL knowing this algorithm
// by name.
constexpr char kSm3WithSm2[] = "1.2.156.10197.1.501";

// (r, s) of a DER SM2 signature into an engine-form signature.
bool readSignature(const ASN1_BIT_STRING *bits, ECCSIGNATUREBLOB *sig) {
    if (!bits) return false;
    der::Cursor top(ASN1_STRING_get0_data(bits), static_cast<size_t>(ASN1_STRING_length(bits)));
    der::Cursor in;
    der::Tlv r, s;
    // The atEnd checks refuse bytes after the SEQUENCE, and below after the second INTEGER, so
    // only a bare pair is accepted.
    if (!top.enter(der::kTagSequence, &in) || !top.atEnd()) return false;
    if (!in.expect(der::kTagInteger, &r) || !in.expect(der::kTagInteger, &s) || !in.atEnd()) return false;
    std::memset(sig, 0, sizeof *sig);
    return der::unsignedIntegerInto(r, sig->r, 32) && der::unsignedIntegerInto(s, sig->s, 32);
}

}  // namespace

EngineResult verifyECCCertSign(uint32_t uiCertLen, const X509 *cert, const X509 *issuer) {
    // The certificate's encoding (OpenSSL keeps the one it parsed), then the
    // tbsCertificate element inside it.
    std::vector<uint8_t> der;
    const int derLen = i2d_X509(const_cast<X509 *>(cert), nullptr);
    // The buffer below is sized by uiCertLen, so this comparison is what guarantees that the
    // second i2d_X509 call fits into it.
    if (derLen <= 0 || static_cast<uint32_t>(derLen) > uiCertLen) {
        TEVO_ELOG_MSG("verifyECCCertSign, i2d_X509 error ");
        return kCertSm2BadInput;
    }
    try {
        der.resize(uiCertLen);
    } catch (const std::bad_alloc &) {
        TEVO_ELOG_MSG("verifyECCCertSign, malloc error ");
        return kErrMemory;
    }
    unsigned char *p = der.data();
    i2d_X509(const_cast<X509 *>(cert), &p);
    // Only derLen bytes are encoding; the buffer may be longer when the caller's input had bytes
    // after the certificate.
    der::Cursor top(der.data(), static_cast<size_t>(derLen));
    der::Tlv certSeq, tbs;
    if (!top.expect(der::kTagSequence, &certSeq) || !der::Cursor(certSeq).expect(der::kTagSequence, &tbs)) {
        TEVO_ELOG_MSG("verifyECCCertSign, tbsCertificate error ");
        return kCertSm2BadInput;
    }

    const ASN1_BIT_STRING *sigBits = nullptr;
    X509_get0_signature(&sigBits, nullptr, cert);
    ECCSIGNATUREBLOB sig;
    if (!readSignature(sigBits, &sig)) {
        TEVO_ELOG_MSG("verifyECCCertSign, d2i_ASN1_SEQUENCE_ANY error ");
        return kCertSm2BadInput;
    }
    ECCPUBLICKEYBLOB key;
    if (getSM2PubKey(issuer, &key) != 0) {
        TEVO_ELOG_MSG("verifyECCCertSign, getSM2PubKey error ");
        return kCertSm2BadInput;
    }
    uint8_t e[32];
    uint32_t eLen = sizeof e;
    // The signature covers the tbsCertificate with its tag and length, hence tbs.whole and not
    // just the content. It points into der, which must stay alive and unchanged until the hash is
    // done.
    EngineResult rv = TEVO_Openssl_SM3_HashForSign(key, reinterpret_cast<const uint8_t *>(kSm2DefaultId),
                                                   kSm2DefaultIdLen, tbs.whole, static_cast<uint32_t>(tbs.wholeLength),
                                                   e, &eLen);
    if (rv != kOk) {
        TEVO_ELOG_LABEL("verifyECCCertSign, TEVO_Openssl_SM3_HashForSign rv = ", rv);
        return kCertSm2VerifyFailed;
    }
    // e already includes the signer's Z value and the message, so the verification takes it as the
    // finished digest.
    rv = TEVO_Openssl_SM2_Verify(key, e, eLen, sig);
    if (rv != kOk) {
        TEVO_ELOG_LABEL("verifyECCCertSign, TEVO_Openssl_SM2_Verify rv = ", rv);
        return kCertSm2VerifyFailed;
    }
    return kOk;
}

EngineResult TEVO_Openssl_VerifyCertSign(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucIssuerCert,
                                         uint32_t uiIssuerCertLen) {
    X509Ptr cert = parseCert(pucCert, uiCertLen);
    X509Ptr issuer = parseCert(pucIssuerCert, uiIssuerCertLen);
    if (!cert || !issuer) {
        TEVO_ELOG_RV("TEVO_Openssl_VerifyCertSign, d2i_X509", kErrArgument);
        return kErrArgument;
    }
    // verifySignature does not log its result itself; the result line is written here, after any
    // detail line from the SM2 path.
    EngineResult rv = cert::verifySignature(uiCertLen, cert.get(), issuer.get());
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_VerifyCertSign", rv);
    return rv;
}

EngineResult tevo::engine::cert::verifySignature(uint32_t certLen, const X509 *cert, const X509 *issuer) {
    const X509_ALGOR *alg = nullptr;
    X509_get0_signature(nullptr, &alg, cert);
    const ASN1_OBJECT *obj = nullptr;
    if (alg) X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    if (dottedOid(obj) == kSm3WithSm2) return verifyECCCertSign(certLen, cert, issuer);
    // The key is borrowed from the issuer certificate and must not be freed here. It is null when
    // OpenSSL cannot decode it.
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    if (!key) return kErrCertParse;
    // X509_verify gives 0 or a negative value for failure, so only 1 counts as valid; a plain
    // truth test would accept errors.
    if (X509_verify(const_cast<X509 *>(cert), key) != 1) return kErrCertRsaSignature;
    return kOk;
}
