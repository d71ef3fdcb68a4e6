/*
 * Checks the xy_ecpoint functions against OpenSSL's own arithmetic on the SM2 curve. The first
 * test multiplies the base point by two scalars, adds the results and compares the coordinates
 * with one OpenSSL multiplication by the sum of the scalars. The second passes null arguments and
 * an off-curve point and expects -1. Both take the group from the shared curve object, and smart
 * pointers own the points.
 */
#include "engine/sm2/xy_ecpoint.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include "base/ossl_ptr.h"
#include "engine/sm2/sm2_params.h"

namespace {

using Bn = tevo::base::BnPtr;
using Point = tevo::base::OsslPtr<xy_ecpoint, xy_ecpoint_free>;

// The points agree with OpenSSL's own SM2 group: x and y follow every change.
TEST(XyEcpoint, MultiplyAndAddAgreeWithOpenSsl) {
    const auto *curve = tevo::engine::sm2::sharedCurve();
    ASSERT_NE(curve, nullptr);
    tevo::base::OsslPtr<EC_GROUP, EC_GROUP_free> ref(EC_GROUP_new_by_curve_name(NID_sm2));
    tevo::base::BnCtxPtr holdCtx(BN_CTX_new());
    BN_CTX *ctx = holdCtx.get();

    Point g(xy_ecpoint_new(curve->group)), a(xy_ecpoint_new(curve->group)), b(xy_ecpoint_new(curve->group)),
        sum(xy_ecpoint_new(curve->group));
    ASSERT_TRUE(g && a && b && sum);
    // The xy_ecpoint calls return 0 on success while OpenSSL's return 1, so the expected values
    // differ between neighbouring checks.
    ASSERT_EQ(xy_ecpoint_init_xy(g.get(), curve->gx, curve->gy, ctx), 0);
    Bn k(BN_new()), l(BN_new()), kl(BN_new()), x(BN_new()), y(BN_new());
    // From text: BN_set_word takes a BN_ULONG, 32-bit in 32-bit builds.
    BIGNUM *kRaw = k.get(), *lRaw = l.get();
    // BN_hex2bn reuses the BIGNUM its argument already points to, so k and l remain the owners and
    // the raw copies must not be freed.
    ASSERT_TRUE(BN_hex2bn(&kRaw, "123456789ABCDEF") && BN_hex2bn(&lRaw, "FEDCBA987654321"));
    // kG + lG must equal (k + l)G; here k + l is 0x1111111111111110.
    BN_add(kl.get(), k.get(), l.get());
    ASSERT_EQ(xy_ecpoint_mul_bignum(a.get(), g.get(), k.get(), ctx), 0);
    ASSERT_EQ(xy_ecpoint_mul_bignum(b.get(), g.get(), l.get(), ctx), 0);
    ASSERT_EQ(xy_ecpoint_add_xy_ecpoint(sum.get(), a.get(), b.get(), ctx), 0);

    tevo::base::EcPointPtr want(EC_POINT_new(ref.get()));
    // With the extra point and its scalar null, this computes kl times the group's generator.
    ASSERT_EQ(EC_POINT_mul(ref.get(), want.get(), kl.get(), nullptr, nullptr, ctx), 1);
    ASSERT_EQ(EC_POINT_get_affine_coordinates(ref.get(), want.get(), x.get(), y.get(), ctx), 1);
    EXPECT_EQ(BN_cmp(sum->x, x.get()), 0);
    EXPECT_EQ(BN_cmp(sum->y, y.get()), 0);

    // In place: a = k * a.
    ASSERT_EQ(xy_ecpoint_mul_bignum(a.get(), a.get(), k.get(), ctx), 0);
    // The call gives 0 for a point off the curve and -1 on error; comparing with 1 rejects both.
    EXPECT_EQ(EC_POINT_is_on_curve(curve->group, a->ec_point, ctx), 1);
}

TEST(XyEcpoint, MissingArgumentsAndOffCurvePoints) {
    const auto *curve = tevo::engine::sm2::sharedCurve();
    EXPECT_EQ(xy_ecpoint_new(nullptr), nullptr);
    Point p(xy_ecpoint_new(curve->group));
    ASSERT_TRUE(p);
    EXPECT_TRUE(BN_is_zero(p->x) && BN_is_zero(p->y));
    Bn one(BN_new());
    BN_one(one.get());
    EXPECT_EQ(xy_ecpoint_init_xy(nullptr, one.get(), one.get(), nullptr), -1);
    EXPECT_EQ(xy_ecpoint_init_xy(p.get(), nullptr, one.get(), nullptr), -1);
    EXPECT_EQ(xy_ecpoint_init_xy(p.get(), one.get(), one.get(), nullptr), -1);   // (1, 1) is not on the curve
    EXPECT_EQ(xy_ecpoint_mul_bignum(nullptr, p.get(), one.get(), nullptr), -1);
    EXPECT_EQ(xy_ecpoint_mul_bignum(p.get(), nullptr, one.get(), nullptr), -1);
    EXPECT_EQ(xy_ecpoint_mul_bignum(p.get(), p.get(), nullptr, nullptr), -1);
    EXPECT_EQ(xy_ecpoint_add_xy_ecpoint(p.get(), nullptr, p.get(), nullptr), -1);
    EXPECT_EQ(xy_ecpoint_add_xy_ecpoint(nullptr, p.get(), p.get(), nullptr), -1);
    // Freeing null has to return quietly; there is no result to check.
    xy_ecpoint_free(nullptr);
}

}  // namespace
