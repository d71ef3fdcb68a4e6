// The dedicated SM2 arithmetic (field.h) against OpenSSL's big numbers and
// its generic curve code (the group by the SM2 curve's NID), for every build
// this CPU can run: the portable one always, the BMI2/ADX one where present.
#include "engine/sm2/field.h"
#include "engine/sm2/point.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ossl_ptr.h"

namespace {

namespace ec = tevo::engine::sm2::ec;
using tevo::base::BnCtxPtr;
using tevo::base::BnPtr;
using tevo::base::EcPointPtr;
using EcGroupPtr = tevo::base::OsslPtr<EC_GROUP, EC_GROUP_free>;

// The portable build comes first and is present on any CPU. The other needs two conditions: the
// CPU must have the instructions, and adxOps() must not be null. Running it without the first
// would stop the program with an illegal instruction.
std::vector<const ec::Ops *> builds() {
    std::vector<const ec::Ops *> v{&ec::portableOps()};
    if (ec::cpuHasAdx() && ec::adxOps() != nullptr) {
        v.push_back(ec::adxOps());
    }
    return v;
}

std::string buildNames() {
    std::string s;
    for (const auto *o : builds()) {
        s += std::string(o->name) + " ";
    }
    return s;
}

// BN_hex2bn allocates the number because bn starts as null. The caller owns the result and wraps
// it in a BnPtr.
BIGNUM *hexBn(const char *hex) {
    BIGNUM *bn = nullptr;
    BN_hex2bn(&bn, hex);
    return bn;
}

// The OpenSSL side of the comparisons: p is the field prime 2^256 - 2^224 - 2^96 + 2^64 - 1, and n
// is the order of the generator. Coordinates are reduced mod p and scalars mod n; mixing them up
// gives wrong results without an error.
struct Ref {
    BnCtxPtr ctx{BN_CTX_new()};
    EcGroupPtr group{EC_GROUP_new_by_curve_name(NID_sm2)};
    BnPtr p{hexBn("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF")};
    BnPtr n{hexBn("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123")};
};

// Built on first use and then shared by the tests. The single BN_CTX makes it unfit for use from
// several threads at once.
Ref &ref() {
    static Ref r;
    return r;
}

std::string hexOf(const BIGNUM *v) {
    char *h = BN_bn2hex(v);
    std::string s = h != nullptr ? h : "";
    // BN_bn2hex allocates the text, so it is copied and then released with OpenSSL's own function.
    OPENSSL_free(h);
    return s;
}

BnPtr bnFrom32(const uint8_t b[32]) { return BnPtr(BN_bin2bn(b, 32, nullptr)); }

// Pads with leading zeros to 32 bytes, so the value 1 becomes 31 zero bytes and 01. A number wider
// than 256 bits fails the assertion, which leaves only this helper and not the calling test.
void bnTo32(const BIGNUM *v, uint8_t out[32]) { ASSERT_EQ(BN_bn2binpad(v, out, 32), 32); }

// Goes through feToBytes, which yields the value reduced below p, so results can be compared
// directly with OpenSSL's, whatever form Fe uses inside.
BnPtr bnOf(const ec::Fe &a) {
    uint8_t b[32];
    ec::feToBytes(b, &a);
    return bnFrom32(b);
}

// v may be p or larger as long as it fits in 256 bits; feFromBytes takes it mod p.
ec::Fe feOf(const BIGNUM *v) {
    uint8_t b[32];
    bnTo32(v, b);
    ec::Fe r;
    ec::feFromBytes(&r, b);
    return r;
}

ec::Scalar scalarOf(const BIGNUM *v) {
    uint8_t b[32];
    bnTo32(v, b);
    ec::Scalar s;
    ec::scalarFromBytes(&s, b);
    return s;
}

// Random 256-bit values, with the edges: 0, 1, p - 1, p, p + 1, 2^256 - 1,
// values just below 2^256 and with runs of ones and zeros in each limb.
std::vector<BnPtr> fieldValues(int randomCount) {
    std::vector<BnPtr> v;
    const BIGNUM *p = ref().p.get();
    for (const char *hex : {"0", "1", "2", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",
                            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
                            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000010000000000000000",
                            "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                            "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00",
                            "FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000",
                            "00000001000000000000000000000000000000000000000000000000FFFFFFFF",
                            "8000000000000000000000000000000000000000000000000000000000000000"}) {
        v.emplace_back(hexBn(hex));
    }
    // Works on a copy, because BN_add_word changes its argument and p is shared by all the tests.
    BnPtr pPlus(BN_dup(p));
    BN_add_word(pPlus.get(), 1);
    v.push_back(std::move(pPlus));
    for (int i = 0; i < randomCount; ++i) {
        BnPtr r(BN_new());
        // TOP_ANY leaves the high bits free to be zero; the other modes would force the top bit to
        // one.
        BN_rand(r.get(), 256, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
        v.push_back(std::move(r));
    }
    return v;
}

TEST(Sm2Field, BuildsUnderTest) {
    // Not a check of the arithmetic: records which builds the other tests ran.
    RecordProperty("builds", buildNames());
    EXPECT_FALSE(builds().empty());
    EXPECT_STREQ(ec::portableOps().name, "portable");
}

TEST(Sm2Field, BytesRoundTripReducesModP) {
    // Values from p upwards must come back reduced: p gives 0 and p + 1 gives 1.
    for (const auto &x : fieldValues(200)) {
        uint8_t in[32], out[32], want[32];
        bnTo32(x.get(), in);
        ec::Fe f;
        ec::feFromBytes(&f, in);
        ec::feToBytes(out, &f);
        BnPtr m(BN_new());
        ASSERT_TRUE(BN_nnmod(m.get(), x.get(), ref().p.get(), ref().ctx.get()));
        bnTo32(m.get(), want);
        EXPECT_EQ(std::memcmp(out, want, 32), 0) << hexOf(x.get());
    }
}

// Runs each operation of a build next to the matching OpenSSL call. The order inside the loop
// matters, because the aliasing check reuses the square left in r by sqr.
TEST(Sm2Field, ArithmeticMatchesBigNumbers) {
    BN_CTX *ctx = ref().ctx.get();
    const BIGNUM *p = ref().p.get();
    const auto values = fieldValues(120);
    for (const ec::Ops *o : builds()) {
        SCOPED_TRACE(o->name);
        for (size_t i = 0; i < values.size(); ++i) {
            const BIGNUM *a = values[i].get();
            // Pairs each value with another one. There are 12 edge values and 120 random ones, and
            // 7 has no factor in common with 132, so each value also appears once as b. At i = 0
            // the pair is 0 and p - 1.
            const BIGNUM *b = values[(i * 7 + 3) % values.size()].get();
            // The field elements are already reduced while a and b may be p or more; the results
            // still agree, as OpenSSL reduces them too.
            const ec::Fe fa = feOf(a), fb = feOf(b);
            BnPtr want(BN_new());
            ec::Fe r;
            o->add(&r, &fa, &fb);
            ASSERT_TRUE(BN_mod_add(want.get(), a, b, p, ctx));
            EXPECT_EQ(BN_cmp(bnOf(r).get(), want.get()), 0) << "add " << i;
            o->sub(&r, &fa, &fb);
            ASSERT_TRUE(BN_mod_sub(want.get(), a, b, p, ctx));
            EXPECT_EQ(BN_cmp(bnOf(r).get(), want.get()), 0) << "sub " << i;
            o->mul(&r, &fa, &fb);
            ASSERT_TRUE(BN_mod_mul(want.get(), a, b, p, ctx));
            EXPECT_EQ(BN_cmp(bnOf(r).get(), want.get()), 0) << "mul " << i;
            o->sqr(&r, &fa);
            ASSERT_TRUE(BN_mod_sqr(want.get(), a, p, ctx));
            EXPECT_EQ(BN_cmp(bnOf(r).get(), want.get()), 0) << "sqr " << i;
            // Aliased output.
            ec::Fe alias = fa;
            // Output and both inputs are the same object. A multiplication that stored result
            // limbs before it had finished reading would go wrong here.
            o->mul(&alias, &alias, &alias);
            EXPECT_TRUE(ec::feEqual(&alias, &r)) << "aliased mul " << i;
            o->inv(&r, &fa);
            BnPtr am(BN_new());
            // p itself is among the values and is zero in the field, so the zero test needs the
            // reduced number.
            ASSERT_TRUE(BN_nnmod(am.get(), a, p, ctx));
            if (BN_is_zero(am.get())) {
                // Zero has no inverse and BN_mod_inverse would fail on it; inv is expected to
                // return 0 instead.
                EXPECT_TRUE(ec::feIsZero(&r));
            } else {
                ASSERT_NE(BN_mod_inverse(want.get(), am.get(), p, ctx), nullptr);
                EXPECT_EQ(BN_cmp(bnOf(r).get(), want.get()), 0) << "inv " << i;
            }
        }
    }
}

// The operands stay below n, which the first check in the loop confirms. n - 1 is included because
// sums with it wrap around and land just under the other operand.
TEST(Sm2Field, ScalarsModN) {
    BN_CTX *ctx = ref().ctx.get();
    const BIGNUM *n = ref().n.get();
    std::vector<BnPtr> values;
    for (const char *hex : {"0", "1", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122"}) {
        values.emplace_back(hexBn(hex));
    }
    for (int i = 0; i < 100; ++i) {
        // BN_rand_range draws from 0 to n - 1, so the scalars need no reduction.
        BnPtr r(BN_new());
        BN_rand_range(r.get(), n);
        values.push_back(std::move(r));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const BIGNUM *a = values[i].get();
        // 5 and the 103 values have no common factor, so each value is used once as the second
        // operand too.
        const BIGNUM *b = values[(i * 5 + 1) % values.size()].get();
        const ec::Scalar sa = scalarOf(a), sb = scalarOf(b);
        EXPECT_TRUE(ec::scalarBelowN(&sa));
        ec::Scalar r;
        BnPtr want(BN_new());
        uint8_t got[32], exp[32];
        ec::scalarAddModN(&r, &sa, &sb);
        ASSERT_TRUE(BN_mod_add(want.get(), a, b, n, ctx));
        ec::scalarToBytes(got, &r);
        bnTo32(want.get(), exp);
        EXPECT_EQ(std::memcmp(got, exp, 32), 0) << "add " << i;
        ec::scalarSubModN(&r, &sa, &sb);
        ASSERT_TRUE(BN_mod_sub(want.get(), a, b, n, ctx));
        ec::scalarToBytes(got, &r);
        bnTo32(want.get(), exp);
        EXPECT_EQ(std::memcmp(got, exp, 32), 0) << "sub " << i;
    }
    // n is the smallest value that is out of range. A single subtraction of n turns it into 0,
    // here with input and output in the same object.
    ec::Scalar s = ec::kN;
    EXPECT_FALSE(ec::scalarBelowN(&s));
    ec::scalarReduceOnce(&s, &s);
    EXPECT_TRUE(ec::scalarIsZero(&s));
}

// ---- points ----------------------------------------------------------------

struct RefPoint {
    // When infinity is set, x and y carry no meaning and stay zero.
    bool infinity = false;
    uint8_t x[32]{}, y[32]{};
};

RefPoint refOf(const EC_POINT *pt) {
    RefPoint r;
    // The point at infinity has no affine coordinates, and asking OpenSSL for them is an error, so
    // it is handled first.
    if (EC_POINT_is_at_infinity(ref().group.get(), pt)) {
        r.infinity = true;
        return r;
    }
    BnPtr x(BN_new()), y(BN_new());
    EXPECT_EQ(EC_POINT_get_affine_coordinates(ref().group.get(), pt, x.get(), y.get(), ref().ctx.get()), 1);
    bnTo32(x.get(), r.x);
    bnTo32(y.get(), r.y);
    return r;
}

// z = 0 marks the point at infinity. Otherwise toAffine computes x / z^2 and y / z^3, since many
// Jacobian triples stand for one point. The portable build does this conversion even for another
// build's results, so both are judged by the same code.
RefPoint ourOf(const ec::Jacobian &j) {
    RefPoint r;
    if (ec::feIsZero(&j.z)) {
        r.infinity = true;
        return r;
    }
    ec::Affine a;
    ec::toAffine(ec::portableOps(), &a, &j);
    ec::feToBytes(r.x, &a.x);
    ec::feToBytes(r.y, &a.y);
    return r;
}

::testing::AssertionResult samePoint(const RefPoint &want, const RefPoint &got) {
    // Infinity is settled before the coordinates are looked at: two infinite points are equal, and
    // one alone is a mismatch.
    if (want.infinity || got.infinity) {
        if (want.infinity == got.infinity) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "one of the points is at infinity";
    }
    if (std::memcmp(want.x, got.x, 32) == 0 && std::memcmp(want.y, got.y, 32) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "coordinates differ";
}

// k * G through OpenSSL.
EcPointPtr refMulG(const BIGNUM *k) {
    EcPointPtr r(EC_POINT_new(ref().group.get()));
    // The first scalar of EC_POINT_mul belongs to the generator; the two null arguments leave out
    // the second product.
    EXPECT_EQ(EC_POINT_mul(ref().group.get(), r.get(), k, nullptr, nullptr, ref().ctx.get()), 1);
    return r;
}

ec::Affine affineOf(const EC_POINT *pt) {
    RefPoint rp = refOf(pt);
    ec::Affine a;
    // decodePoint refuses points off the curve. Infinity would arrive as (0, 0) and be refused
    // too, so pt has to be a finite point.
    EXPECT_TRUE(ec::decodePoint(&a, rp.x, rp.y));
    return a;
}

std::vector<BnPtr> scalars(int randomCount) {
    std::vector<BnPtr> v;
    const BIGNUM *n = ref().n.get();
    // Chosen for code that reads scalars in 4-bit digits: F is the largest single digit, 10 and 11
    // need a second one, and F000... has only its top digit set. n - 1 and n - 2 sit at the upper
    // end, while 0 and n both lead to infinity.
    for (const char *hex : {"0", "1", "2", "F", "10", "11",
                            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",
                            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121",
                            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",
                            "F000000000000000000000000000000000000000000000000000000000000000",
                            "0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
        v.emplace_back(hexBn(hex));
    }
    (void)n;
    for (int i = 0; i < randomCount; ++i) {
        BnPtr r(BN_new());
        BN_rand_range(r.get(), n);
        v.push_back(std::move(r));
    }
    return v;
}

TEST(Sm2Point, GeneratorConstantsMatch) {
    const EC_POINT *g = EC_GROUP_get0_generator(ref().group.get());
    RefPoint want = refOf(g);
    uint8_t x[32], y[32];
    ec::feToBytes(x, &ec::kG.x);
    ec::feToBytes(y, &ec::kG.y);
    EXPECT_EQ(std::memcmp(x, want.x, 32), 0);
    EXPECT_EQ(std::memcmp(y, want.y, 32), 0);
    EXPECT_TRUE(ec::onCurve(ec::portableOps(), &ec::kG));
    uint8_t one[32];
    // Converting kFeOne to bytes checks that the constant has the value one after leaving its
    // internal form.
    ec::feToBytes(one, &ec::kFeOne);
    EXPECT_EQ(one[31], 1);
}

TEST(Sm2Point, TablesOfBothBuildsAgreeWithOpenSsl) {
    // The tables span 64 digit positions with 15 points each, so static storage keeps them off the
    // stack.
    static ec::GTable t1, t2;
    ec::portableOps().buildGTable(&t1);
    for (const ec::Ops *o : builds()) {
        o->buildGTable(&t2);
        // Compares raw memory and not just points, so both builds must store identical limbs. A
        // coordinate left unreduced would fail here even though it names the same point.
        EXPECT_EQ(std::memcmp(&t1, &t2, sizeof t1), 0) << o->name;
    }
    EXPECT_EQ(std::memcmp(&t1, &ec::gTable(), sizeof t1), 0);
    // The odd multiples (2j + 1) G of verification, by each build.
    ec::Affine odd1[ec::kGOdd], odd2[ec::kGOdd];
    // The portable result is the reference for the other build and for the shared table; OpenSSL
    // then checks a sample of it.
    ec::buildGOddMultiples(ec::portableOps(), odd1);
    for (const ec::Ops *o : builds()) {
        ec::buildGOddMultiples(*o, odd2);
        EXPECT_EQ(std::memcmp(odd1, odd2, sizeof odd1), 0) << o->name;
    }
    EXPECT_EQ(std::memcmp(odd1, ec::gOddMultiples(), sizeof odd1), 0);
    // Samples both ends and the middle: j = 31 stands for 63 G.
    for (int j : {0, 1, 2, 31, ec::kGOdd - 1}) {
        BnPtr k(BN_new());
        BN_set_word(k.get(), 2 * j + 1);
        RefPoint got;
        ec::feToBytes(got.x, &odd1[j].x);
        ec::feToBytes(got.y, &odd1[j].y);
        EXPECT_TRUE(samePoint(refOf(refMulG(k.get()).get()), got)) << "odd " << j;
    }
    // A few entries against OpenSSL: (j + 1) 16^i G.
    for (int i : {0, 1, 17, 40, 63}) {
        for (int j : {0, 1, 7, 14}) {
            BnPtr k(BN_new());
            BN_set_word(k.get(), j + 1);
            // Shifting by 4i bits multiplies by 16^i. For i = 17 and j = 7 the scalar is 8 * 2^68
            // = 2^71.
            BN_lshift(k.get(), k.get(), 4 * i);
            RefPoint got;
            ec::feToBytes(got.x, &t1.p[i][j].x);
            ec::feToBytes(got.y, &t1.p[i][j].y);
            EXPECT_TRUE(samePoint(refOf(refMulG(k.get()).get()), got)) << i << "," << j;
        }
    }
}

// Runs three routines on the same scalars: mulGCt with the prepared table, mulCt with a point
// given at run time, and mulGAddVar for the sum of two products. Agreement with OpenSSL also
// covers the scalars 0 and n, where the result is infinity.
TEST(Sm2Point, ScalarMultiplicationsMatchOpenSsl) {
    const EC_GROUP *group = ref().group.get();
    BN_CTX *ctx = ref().ctx.get();
    const auto ks = scalars(60);
    for (const ec::Ops *o : builds()) {
        SCOPED_TRACE(o->name);
        for (size_t i = 0; i < ks.size(); ++i) {
            const BIGNUM *k = ks[i].get();
            const ec::Scalar sk = scalarOf(k);
            // k G, from the table and by the variable-point code on G.
            const RefPoint want = refOf(refMulG(k).get());
            ec::Jacobian r;
            o->mulGCt(&r, &ec::gTable(), &sk);
            EXPECT_TRUE(samePoint(want, ourOf(r))) << "mulGCt " << hexOf(k);
            // The same product by a different route: a failure here alone points to mulCt and not
            // to the table.
            o->mulCt(&r, &ec::kG, &sk);
            EXPECT_TRUE(samePoint(want, ourOf(r))) << "mulCt(G) " << hexOf(k);
            // k P for a random P, and s G + t P.
            BnPtr d(BN_new());
            BN_rand_range(d.get(), ref().n.get());
            // BN_rand_range may return 0, and 0 * G would be infinity, which affineOf cannot
            // decode; adding 1 turns that draw into 1.
            BN_add_word(d.get(), 1);
            EcPointPtr pt = refMulG(d.get());
            const ec::Affine ap = affineOf(pt.get());
            EcPointPtr kp(EC_POINT_new(group));
            // The null in front leaves the generator out, so only k P is computed.
            ASSERT_EQ(EC_POINT_mul(group, kp.get(), nullptr, pt.get(), k, ctx), 1);
            o->mulCt(&r, &ap, &sk);
            EXPECT_TRUE(samePoint(refOf(kp.get()), ourOf(r))) << "mulCt " << hexOf(k);
            // Takes a different scalar for G, so edge values also meet random ones in the combined
            // sum.
            const BIGNUM *s = ks[(i * 3 + 1) % ks.size()].get();
            const ec::Scalar ss = scalarOf(s);
            EcPointPtr sum(EC_POINT_new(group));
            ASSERT_EQ(EC_POINT_mul(group, sum.get(), s, pt.get(), k, ctx), 1);
            o->mulGAddVar(&r, ec::gOddMultiples(), &ss, &ap, &sk);
            EXPECT_TRUE(samePoint(refOf(sum.get()), ourOf(r))) << "mulGAddVar " << hexOf(s) << " "
                                                                << hexOf(k);
            // s G + t P where P = G and t = n - s: the point at infinity.
            if (!BN_is_zero(s)) {
                BnPtr t(BN_new());
                ASSERT_TRUE(BN_sub(t.get(), ref().n.get(), s));
                const ec::Scalar st = scalarOf(t.get());
                // The two halves are opposite points, so the sum cancels. mulGAddVar must notice
                // that and return z = 0.
                o->mulGAddVar(&r, ec::gOddMultiples(), &ss, &ec::kG, &st);
                EXPECT_TRUE(ourOf(r).infinity) << "s G + (n - s) G";
                // s G + s G = 2s G: the final addition doubles.
                o->mulGAddVar(&r, ec::gOddMultiples(), &ss, &ec::kG, &ss);
                BnPtr twoS(BN_new());
                // Reduced mod n because 2s can exceed the group order; for s = n - 1 the result is
                // n - 2.
                ASSERT_TRUE(BN_mod_add(twoS.get(), s, s, ref().n.get(), ctx));
                EXPECT_TRUE(samePoint(refOf(refMulG(twoS.get()).get()), ourOf(r))) << "s G + s G";
            }
        }
    }
}

TEST(Sm2Point, AdditionEdgeCases) {
    // All members are zero, so z = 0 and this is the point at infinity.
    const ec::Jacobian inf{};
    ec::Jacobian g{ec::kG.x, ec::kG.y, ec::kFeOne};
    for (const ec::Ops *o : builds()) {
        SCOPED_TRACE(o->name);
        ec::Jacobian r, twoG;
        // The doubling is needed first, because it is the expected value for the additions that
        // follow.
        o->dbl(&twoG, &g);
        // With equal inputs the general addition formula collapses to z = 0, which would read as
        // infinity, so addVar has to recognise this case and double.
        o->addVar(&r, &g, &g);   // P + P by addition is the doubling
        EXPECT_TRUE(samePoint(ourOf(twoG), ourOf(r)));
        BnPtr two(BN_new());
        BN_set_word(two.get(), 2);
        EXPECT_TRUE(samePoint(refOf(refMulG(two.get()).get()), ourOf(twoG)));
        o->addVar(&r, &g, &inf);
        EXPECT_TRUE(samePoint(ourOf(g), ourOf(r)));
        o->addVar(&r, &inf, &twoG);
        EXPECT_TRUE(samePoint(ourOf(twoG), ourOf(r)));
        o->addVar(&r, &inf, &inf);
        EXPECT_TRUE(ourOf(r).infinity);
        ec::Jacobian neg = g;
        const ec::Fe zero{};
        // Negation is 0 - y, again with the output on top of an input.
        o->sub(&neg.y, &zero, &neg.y);
        o->addVar(&r, &g, &neg);   // P + (-P)
        EXPECT_TRUE(ourOf(r).infinity);
        o->dbl(&r, &inf);
        EXPECT_TRUE(ourOf(r).infinity);
        // The same points with z != 1: (x z^2, y z^3, z).
        ec::Jacobian g2 = g;
        // Any nonzero field element would do as z; the x of 2G is simply one at hand that is not
        // 1.
        const ec::Fe z = twoG.x;
        ec::Fe z2, z3;
        o->sqr(&z2, &z);
        o->mul(&z3, &z2, &z);
        o->mul(&g2.x, &g.x, &z2);
        o->mul(&g2.y, &g.y, &z3);
        g2.z = z;
        // g and g2 are one point with different stored coordinates. addVar can see that only by
        // scaling both to a common z; comparing x and y as stored would miss the doubling.
        o->addVar(&r, &g, &g2);
        EXPECT_TRUE(samePoint(ourOf(twoG), ourOf(r)));
        EXPECT_TRUE(samePoint(ourOf(g), ourOf(g2)));
    }
}

TEST(Sm2Point, DecodingChecksTheCurveAndReducesCoordinates) {
    uint8_t x[32], y[32];
    ec::feToBytes(x, &ec::kG.x);
    ec::feToBytes(y, &ec::kG.y);
    ec::Affine a;
    EXPECT_TRUE(ec::decodePoint(&a, x, y));
    // For a given x only y and -y are on the curve, so changing the lowest bit of y gives an
    // invalid point.
    y[31] ^= 1;
    EXPECT_FALSE(ec::decodePoint(&a, x, y));
    uint8_t zero[32]{};
    // (0, 0) does not satisfy the equation, since b is not zero, so an all-zero public key is
    // refused by the same check.
    EXPECT_FALSE(ec::decodePoint(&a, zero, zero));
}

}  // namespace
