/*
 * Verifies SM2 signatures with OpenSSL big numbers. The two entry points differ in where the
 * public key comes from and in the digest lengths they accept; both then call verifyDigest and log
 * a failure code. verifyDigest uses separate codes for a bad signature, a bad key and exhausted
 * memory.
 */
#include "engine/sm2_verify.h"

#include "base/engine_log.h"
#include "engine/sm2_cert_key.h"
#include "engine/sm2_ossl_ptr.h"
#include "engine/sm2_params.h"

namespace sm2 = tevo::engine::sm2;
using namespace tevo::engine;

namespace {

// Checks (r, s) over e: 1 <= r, s < n; t = r + s mod n != 0;
// (x1, y1) = s*G + t*PA; valid when (e + x1) mod n == r.
EngineResult verifyDigest(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *e, uint32_t eLen,
                          const ECCSIGNATUREBLOB &sig) {
    EngineResult rv = kOk;
    auto param = sm2::makeEcParam(&rv);
    if (!param) {
        return rv;
    }
    BN_CTX *ctx = param->ctx;
    // Declared after param and so destroyed before it: BN_CTX_end must run while the context still
    // exists. The numbers below belong to this frame and are not freed one by one.
    sm2::BnCtxFrame frame(ctx);
    BIGNUM *r = BN_CTX_get(ctx);
    BIGNUM *s = BN_CTX_get(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    BIGNUM *eBn = BN_CTX_get(ctx);
    BIGNUM *px = BN_CTX_get(ctx);
    BIGNUM *py = BN_CTX_get(ctx);
    BIGNUM *check = BN_CTX_get(ctx);
    // Once one BN_CTX_get fails, the later ones in the frame fail too, so testing the last covers
    // all seven.
    if (check == nullptr || !BN_bin2bn(sig.r, 32, r) || !BN_bin2bn(sig.s, 32, s) ||
        !BN_bin2bn(pubKey.XCoordinate, 32, px) || !BN_bin2bn(pubKey.YCoordinate, 32, py) ||
        !BN_bin2bn(e, static_cast<int>(eLen), eBn)) {
        return kErrMemory;
    }
    const BIGNUM *n = param->n;
    // Without the upper bound, s and s + n would act alike in the arithmetic, and one signature
    // could have two encodings.
    if (BN_is_zero(r) || BN_cmp(r, n) >= 0 || BN_is_zero(s) || BN_cmp(s, n) >= 0) {
        return kErrSm2Signature;
    }
    if (!BN_mod_add(t, r, s, n, ctx)) {
        return kErrMemory;
    }
    // t is zero when s = n - r. The term t*PA would then vanish and the result would not depend on
    // the public key.
    if (BN_is_zero(t)) {
        return kErrSm2Signature;
    }
    sm2::XyPointPtr pa(xy_ecpoint_new(param->group));
    sm2::XyPointPtr sum(xy_ecpoint_new(param->group));
    if (!pa || !sum) {
        return kErrMemory;
    }
    // OpenSSL refuses coordinates that are not on the curve, so the failure is reported as a key
    // error.
    if (xy_ecpoint_init_xy(pa.get(), px, py, ctx) != 0) {
        return kErrRandomOrKey;
    }
    // Fails only when s*G + t*PA is the point at infinity.
    if (xy_ecpoint_mul_generator_add(sum.get(), s, pa.get(), t, ctx) != 0) {
        return kErrSm2Signature;
    }
    // Both e and x1 can be n or larger, so the sum is reduced before the comparison. With a toy n
    // = 11, e = 9 and x1 = 5 give 14 mod 11 = 3, which matches only r = 3.
    if (!BN_mod_add(check, eBn, sum->x, n, ctx)) {
        return kErrMemory;
    }
    return BN_cmp(check, r) == 0 ? kOk : kErrSm2Signature;
}

}  // namespace

EngineResult TEVO_Openssl_SM2_Verify(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucDigest, uint32_t uiDigestLen,
                                     ECCSIGNATUREBLOB sig) {
    EngineResult rv = kOk;
    if (pucDigest == nullptr || uiDigestLen != 32) {
        rv = kErrArgument;
    } else {
        rv = verifyDigest(pubKey, pucDigest, uiDigestLen, sig);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2_Verify", rv);
    }
    return rv;
}

EngineResult TEVO_Openssl_SM2_VerifyByCert(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucDigest,
                                           uint32_t uiDigestLen, ECCSIGNATUREBLOB sig) {
    EngineResult rv = kOk;
    ECCPUBLICKEYBLOB pubKey;
    // The upper limit keeps the length positive when verifyDigest casts it to int.
    if (pucCert == nullptr || uiCertLen == 0 || pucDigest == nullptr || uiDigestLen == 0 ||
        uiDigestLen > 0x7FFFFFFF) {
        rv = kErrArgument;
    } else if (auto cert = sm2::parseCertificate(pucCert, uiCertLen); !cert || getSM2PubKey(cert.get(), &pubKey) != 0) {
        rv = kErrCertParse;
    } else {
        rv = verifyDigest(pubKey, pucDigest, uiDigestLen, sig);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2_VerifyByCert", rv);
    }
    return rv;
}
