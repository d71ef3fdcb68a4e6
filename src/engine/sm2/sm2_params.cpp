/*
 * Builds the curve from hex constants, checks it, and hands it out through two kinds of parameter
 * record. A record filled by get_sm2_ec_param owns its context and its G, while its numbers and
 * group point into the shared curve; one filled by borrowSharedParam owns nothing. A failed build
 * is remembered as null, so later requests in the same process get the curve error as well.
 * makeEcParam joins allocation, filling and release in one owning pointer.
 */
#include "engine/sm2/sm2_params.h"

#include <new>

#include "base/engine_log.h"
#include "engine/sm2/internal.h"

namespace tevo::engine::sm2 {
namespace {

// The curve is y^2 = x^3 + ax + b over the field of p, and a is p - 3, as the last digits show (FF
// against FC). buildCurve checks the remaining constants against each other: G must lie on the
// curve and n*G must be the point at infinity.
constexpr const char *kP = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
constexpr const char *kA = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
constexpr const char *kB = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
constexpr const char *kN = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
constexpr const char *kGx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
constexpr const char *kGy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";

// Accepts a curve at any stage of building: fields not yet reached are null, which these free
// functions ignore. The point g goes first because it borrows the group.
void destroy(Curve *c) {
    xy_ecpoint_free(c->g);
    EC_GROUP_free(c->group);
    for (BIGNUM *bn : {c->p, c->a, c->b, c->n, c->gx, c->gy}) {
        BN_free(bn);
    }
    delete c;
}

// Given a pointer to null, BN_hex2bn allocates the number itself; it returns the count of digits
// read, or 0 on failure.
BIGNUM *fromHex(const char *hex) {
    BIGNUM *bn = nullptr;
    return BN_hex2bn(&bn, hex) > 0 ? bn : nullptr;
}

// A table of multiples of G for the interleaved multiplications of
// signature verification.  OpenSSL 3 marks the call deprecated but keeps it
// working; there is no replacement for a group built from parameters.
bool precomputeGenerator(EC_GROUP *group, BN_CTX *ctx) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return EC_GROUP_precompute_mult(group, ctx) == 1;
#pragma GCC diagnostic pop
}

// Each stage runs only while ok holds, so a failure anywhere falls through to the single cleanup
// at the end.
Curve *buildCurve() {
    auto *c = new (std::nothrow) Curve{};
    if (c == nullptr) {
        return nullptr;
    }
    BnCtxPtr ctx(BN_CTX_new());
    c->p = fromHex(kP);
    c->a = fromHex(kA);
    c->b = fromHex(kB);
    c->n = fromHex(kN);
    c->gx = fromHex(kGx);
    c->gy = fromHex(kGy);
    bool ok = ctx && c->p && c->a && c->b && c->n && c->gx && c->gy;
    if (ok) {
        c->group = EC_GROUP_new_curve_GFp(c->p, c->a, c->b, ctx.get());
        ok = c->group != nullptr;
    }
    if (ok) {
        // These three are scratch values: the group copies the generator, order and cofactor it is
        // given. The order of calls matters. n*G names G as an explicit point because the group
        // has no generator yet, and the precomputation needs the generator to be set.
        EcPointPtr g(EC_POINT_new(c->group));
        BnPtr one(BN_new());
        EcPointPtr nG(EC_POINT_new(c->group));
        // Placing G fails when (xG, yG) is not on the curve; n must be G's order.
        ok = g && nG && one && BN_one(one.get()) &&
             EC_POINT_set_affine_coordinates(c->group, g.get(), c->gx, c->gy, ctx.get()) == 1 &&
             EC_POINT_mul(c->group, nG.get(), nullptr, g.get(), c->n, ctx.get()) == 1 &&
             EC_POINT_is_at_infinity(c->group, nG.get()) == 1 &&
             EC_GROUP_set_generator(c->group, g.get(), c->n, one.get()) == 1 &&
             precomputeGenerator(c->group, ctx.get());
    }
    // xy_ecpoint_init_xy signals success with 0, unlike the OpenSSL calls above. The leading ok
    // also keeps a null group from being used here.
    ok = ok && (c->g = xy_ecpoint_new(c->group)) != nullptr &&
         xy_ecpoint_init_xy(c->g, c->gx, c->gy, ctx.get()) == 0 && bnTo32(c->a, c->aBytes) && bnTo32(c->b, c->bBytes) && bnTo32(c->gx, c->gxBytes) &&
         bnTo32(c->gy, c->gyBytes);
    if (!ok) {
        destroy(c);
        return nullptr;
    }
    return c;
}

}  // namespace

const Curve *sharedCurve() {
    // Built once, thread-safe by the rules for function-local statics; kept
    // for the life of the process.
    static const Curve *curve = buildCurve();
    return curve;
}

bool bnTo32(const BIGNUM *v, uint8_t out[kFieldLen]) {
    // BN_bn2binpad returns the padded length, or -1 when the value does not fit, so a value of
    // 2^256 or more gives false. The value 1 becomes 31 zero bytes and then 01.
    return BN_bn2binpad(v, out, static_cast<int>(kFieldLen)) == static_cast<int>(kFieldLen);
}

EngineResult borrowSharedParam(Sm2EcParam *param) {
    const Curve *curve = sharedCurve();
    if (curve == nullptr) {
        TEVO_ELOG_RV("get_sm2_ec_param", kErrSm2Curve);
        return kErrSm2Curve;
    }
    *param = Sm2EcParam{nullptr, curve->p, curve->a, curve->b, curve->n, curve->group, curve->g};
    return kOk;
}

// *rv is set on every path, kOk included. On failure the owning pointer frees the partly filled
// record.
EcParamPtr makeEcParam(EngineResult *rv) {
    EcParamPtr param(new_sm2_ec_param());
    if (!param) {
        *rv = kErrMemory;
        return nullptr;
    }
    *rv = get_sm2_ec_param(param.get());
    if (*rv != kOk) {
        return nullptr;
    }
    return param;
}

}  // namespace tevo::engine::sm2

using tevo::engine::sm2::sharedCurve;

// The null fields matter to get_sm2_ec_param, which takes a non-null ctx or G as already
// allocated.
Sm2EcParam *new_sm2_ec_param() { return new (std::nothrow) Sm2EcParam{}; }

EngineResult get_sm2_ec_param(Sm2EcParam *param) {
    EngineResult rv = tevo::engine::kOk;
    if (param == nullptr) {
        rv = tevo::engine::kErrArgument;
        TEVO_ELOG_RV("get_sm2_ec_param", rv);
        return rv;
    }
    const auto *curve = sharedCurve();
    if (curve == nullptr) {
        rv = tevo::engine::kErrSm2Curve;
        TEVO_ELOG_RV("get_sm2_ec_param", rv);
        return rv;
    }
    // Filling a record a second time reuses its context and G instead of leaking them. If a later
    // step fails, whatever was created stays in the record for free_sm2_ec_param to release.
    if (param->ctx == nullptr) {
        param->ctx = BN_CTX_new();
    }
    if (param->G == nullptr) {
        param->G = xy_ecpoint_new(curve->group);
    }
    if (param->ctx == nullptr || param->G == nullptr) {
        rv = tevo::engine::kErrMemory;
        TEVO_ELOG_RV("get_sm2_ec_param", rv);
        return rv;
    }
    // These pointers stay valid because the shared curve is not destroyed once it has been built.
    param->p = curve->p;
    param->a = curve->a;
    param->b = curve->b;
    param->n = curve->n;
    param->group = curve->group;
    // G was checked on the curve when the shared group was built.
    if (EC_POINT_copy(param->G->ec_point, EC_GROUP_get0_generator(curve->group)) != 1 ||
        BN_copy(param->G->x, curve->gx) == nullptr || BN_copy(param->G->y, curve->gy) == nullptr) {
        rv = tevo::engine::kErrMemory;
        TEVO_ELOG_RV("get_sm2_ec_param", rv);
        return rv;
    }
    return rv;
}

void free_sm2_ec_param(Sm2EcParam *param) {
    if (param == nullptr) {
        return;
    }
    // G is released unconditionally, so a record from borrowSharedParam passed here would destroy
    // the generator that the whole process shares.
    xy_ecpoint_free(param->G);
    BN_CTX_free(param->ctx);
    delete param;
}
