#include "engine/sm2/sm2_verify.h"

#include "base/engine_log.h"
#include "engine/sm2/internal.h"
#include "engine/sm2/sm2_cert_key.h"
#include "engine/sm2/sm2_params.h"

namespace sm2 = tevo::engine::sm2;
using namespace tevo::engine;

namespace {

// OpenSSL 3 marks the Jacobian accessor deprecated but keeps it working for
// prime-field groups, which is all this code uses.
bool jacobianCoordinates(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y, BIGNUM *z,
                         BN_CTX *ctx) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return EC_POINT_get_Jprojective_coordinates_GFp(group, point, x, y, z, ctx) == 1;
#pragma GCC diagnostic pop
}

// Is (e + x1) mod n == r for the point (x1, y1) held in Jacobian
// coordinates (X, Y, Z), x1 = X / Z^2?  Rather than pay a field inversion
// for x1, compare X with c * Z^2 for the values x1 may take: x1 < p < 2n,
// so x1 is c = (r - e) mod n or c + n when that is below p.
bool matchesR(const Sm2EcParam *param, const EC_POINT *point, const BIGNUM *e, const BIGNUM *r) {
    BN_CTX *ctx = param->ctx;
    sm2::BnCtxFrame frame(ctx);
    BIGNUM *x = BN_CTX_get(ctx);
    BIGNUM *y = BN_CTX_get(ctx);
    BIGNUM *z = BN_CTX_get(ctx);
    BIGNUM *z2 = BN_CTX_get(ctx);
    BIGNUM *c = BN_CTX_get(ctx);
    BIGNUM *cz2 = BN_CTX_get(ctx);
    if (cz2 == nullptr || !jacobianCoordinates(param->group, point, x, y, z, ctx) ||
        !BN_mod_sqr(z2, z, param->p, ctx) || !BN_mod_sub(c, r, e, param->n, ctx)) {
        return false;
    }
    for (int candidate = 0; candidate < 2; ++candidate) {
        if (candidate == 1 && (!BN_add(c, c, param->n) || BN_cmp(c, param->p) >= 0)) {
            return false;
        }
        if (!BN_mod_mul(cz2, c, z2, param->p, ctx)) {
            return false;
        }
        if (BN_cmp(cz2, x) == 0) {
            return true;
        }
    }
    return false;
}

// Checks (r, s) over e: 1 <= r, s < n; t = r + s mod n != 0;
// (x1, y1) = s*G + t*PA, not the point at infinity; valid when
// (e + x1) mod n == r.
EngineResult verifyDigest(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *e, uint32_t eLen,
                          const ECCSIGNATUREBLOB &sig) {
    EngineResult rv = kOk;
    auto param = sm2::makeEcParam(&rv);
    if (!param) {
        return rv;
    }
    BN_CTX *ctx = param->ctx;
    sm2::BnCtxFrame frame(ctx);
    BIGNUM *r = BN_CTX_get(ctx);
    BIGNUM *s = BN_CTX_get(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    BIGNUM *eBn = BN_CTX_get(ctx);
    BIGNUM *px = BN_CTX_get(ctx);
    BIGNUM *py = BN_CTX_get(ctx);
    if (py == nullptr || !BN_bin2bn(sig.r, 32, r) || !BN_bin2bn(sig.s, 32, s) ||
        !BN_bin2bn(pubKey.XCoordinate, 32, px) || !BN_bin2bn(pubKey.YCoordinate, 32, py) ||
        !BN_bin2bn(e, static_cast<int>(eLen), eBn)) {
        return kErrMemory;
    }
    const BIGNUM *n = param->n;
    if (BN_is_zero(r) || BN_cmp(r, n) >= 0 || BN_is_zero(s) || BN_cmp(s, n) >= 0) {
        return kErrSm2Signature;
    }
    if (!BN_mod_add(t, r, s, n, ctx)) {
        return kErrMemory;
    }
    if (BN_is_zero(t)) {
        return kErrSm2Signature;
    }
    sm2::XyPointPtr pa(xy_ecpoint_new(param->group));
    EcPointPtr sum(EC_POINT_new(param->group));
    if (!pa || !sum) {
        return kErrMemory;
    }
    if (xy_ecpoint_init_xy(pa.get(), px, py, ctx) != 0) {
        return kErrRandomOrKey;
    }
    // s*G + t*PA in one interleaved multiplication over the precomputed
    // multiples of G (all values public).
    if (EC_POINT_mul(param->group, sum.get(), s, pa->ec_point, t, ctx) != 1) {
        return kErrMemory;
    }
    if (EC_POINT_is_at_infinity(param->group, sum.get())) {
        return kErrSm2Signature;
    }
    return matchesR(param.get(), sum.get(), eBn, r) ? kOk : kErrSm2Signature;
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
