// The engine's SM2 verification and encryption on each build of the
// arithmetic, forced with setPathForTesting (portable always; BMI2/ADX where
// the CPU has it): the GB/T 32918.5 examples, OpenSSL's signatures and
// OpenSSL's decryption of the engine's ciphertexts, and the answers of the
// OpenSSL point code (xy_ecpoint) for keys off the curve.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sm2/field.h"
#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_digest.h"
#include "engine/sm2/sm2_encrypt.h"
#include "engine/sm2/sm2_params.h"
#include "engine/sm2/sm2_verify.h"
#include "engine/sm2/xy_ecpoint.h"
#include "base/ossl_ptr.h"
#include "engine_test_util.h"

namespace {

using namespace tevo::test::sm2;
namespace ec = tevo::engine::sm2::ec;

std::vector<ec::Path> paths() {
    std::vector<ec::Path> v{ec::Path::Portable};
    if (ec::cpuHasAdx() && ec::adxOps() != nullptr) {
        v.push_back(ec::Path::Adx);
    }
    return v;
}

// Restores automatic choice at the end of a test.
struct ForcedPath {
    explicit ForcedPath(ec::Path p) { ec::setPathForTesting(p); }
    ~ForcedPath() { ec::setPathForTesting(ec::Path::Auto); }
};

const char *nameOf(ec::Path p) { return p == ec::Path::Portable ? "portable" : "bmi2-adx"; }

Bytes toDer(const Bytes &raw) {
    const int32_t len = SM2Cipher2Asn1(raw.data() + 1, static_cast<uint32_t>(raw.size() - 1), nullptr);
    EXPECT_GT(len, 0);
    Bytes der(static_cast<size_t>(len > 0 ? len : 0));
    EXPECT_EQ(SM2Cipher2Asn1(raw.data() + 1, static_cast<uint32_t>(raw.size() - 1), der.data()), len);
    return der;
}

TEST(Sm2Paths, StandardExamples) {
    for (ec::Path path : paths()) {
        SCOPED_TRACE(nameOf(path));
        ForcedPath forced(path);
        // Signature example: e and (r, s) with the standard's key.
        ECCPUBLICKEYBLOB pub{};
        std::memcpy(pub.XCoordinate,
                    fromHex("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020").data(), 32);
        std::memcpy(pub.YCoordinate,
                    fromHex("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13").data(), 32);
        const Bytes e = fromHex("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
        ECCSIGNATUREBLOB sig{};
        std::memcpy(sig.r, fromHex("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3").data(), 32);
        std::memcpy(sig.s, fromHex("B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA").data(), 32);
        EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), 0);
        ECCSIGNATUREBLOB bad = sig;
        bad.r[31] ^= 1;
        EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, bad), -51);
        // Encryption example with its k.
        auto key = keyFromPrivate(fromHex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8"));
        const std::string msg = "encryption standard";
        const Bytes k = fromHex("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
        Bytes out(msg.size() + 97);
        ASSERT_EQ(tevo::engine::sm2::encryptWithScalar(enginePublicKey(key.get()),
                                                       reinterpret_cast<const uint8_t *>(msg.data()),
                                                       static_cast<uint32_t>(msg.size()), k.data(), out.data()),
                  0);
        EXPECT_EQ(toHex(out),
                  "04"
                  "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
                  "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0"
                  "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766"
                  "21886CA989CA9C7D58087307CA93092D651EFA");
    }
}

// Keys and signatures from OpenSSL; the engine accepts the genuine ones and
// refuses each altered one; OpenSSL decrypts every engine ciphertext.
TEST(Sm2Paths, AgreeWithOpenSslOnRandomKeys) {
    for (ec::Path path : paths()) {
        SCOPED_TRACE(nameOf(path));
        ForcedPath forced(path);
        for (int i = 0; i < 24; ++i) {
            auto key = newKey();
            const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
            const Bytes msg(size_t(1 + i * 7), uint8_t(0x30 + i));
            const ECCSIGNATUREBLOB sig = engineSignature(opensslSign(key.get(), msg));
            uint8_t e[32];
            uint32_t eLen = 0;
            ASSERT_EQ(TEVO_Openssl_SM3_HashForSign(pub, reinterpret_cast<const uint8_t *>(kSm2DefaultId), 16,
                                                   msg.data(), static_cast<uint32_t>(msg.size()), e, &eLen),
                      0);
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e, 32, sig), 0) << i;
            ECCSIGNATUREBLOB badS = sig;
            badS.s[i % 32] ^= 0x10;
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e, 32, badS), -51) << i;
            uint8_t badE[32];
            std::memcpy(badE, e, 32);
            badE[(i * 5) % 32] ^= 0x01;
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, badE, 32, sig), -51) << i;
            // The certificate form reads a digest of any length as one
            // number: a leading zero byte keeps the value.
            const Bytes cert = selfSignedCert(key.get());
            Bytes e33(33, 0);
            std::memcpy(e33.data() + 1, e, 32);
            EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), static_cast<uint32_t>(cert.size()), e33.data(), 33,
                                                    sig),
                      0);
            Bytes raw(msg.size() + 97);
            uint32_t rawLen = 0;
            ASSERT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), static_cast<uint32_t>(msg.size()), raw.data(),
                                                     &rawLen),
                      0);
            EXPECT_EQ(opensslDecrypt(key.get(), toDer(raw)), msg) << i;
        }
    }
}

// A key that is not a point of the curve: -10 from both operations, as the
// OpenSSL point code refuses it; the signature checks come first.
TEST(Sm2Paths, KeysOffTheCurve) {
    auto key = newKey();
    ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    pub.YCoordinate[31] ^= 1;
    // The OpenSSL point code's answer for the same coordinates.
    const auto *curve = tevo::engine::sm2::sharedCurve();
    ASSERT_NE(curve, nullptr);
    xy_ecpoint *pt = xy_ecpoint_new(curve->group);
    BIGNUM *x = BN_bin2bn(pub.XCoordinate, 32, nullptr);
    BIGNUM *y = BN_bin2bn(pub.YCoordinate, 32, nullptr);
    EXPECT_EQ(xy_ecpoint_init_xy(pt, x, y, nullptr), -1);
    BN_free(x);
    BN_free(y);
    xy_ecpoint_free(pt);
    for (ec::Path path : paths()) {
        SCOPED_TRACE(nameOf(path));
        ForcedPath forced(path);
        const Bytes msg(16, 0x61);
        Bytes raw(msg.size() + 97);
        uint32_t rawLen = 0;
        EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), 16, raw.data(), &rawLen), -10);
        uint8_t e[32] = {1};
        ECCSIGNATUREBLOB sig{};
        sig.r[31] = 1;
        sig.s[31] = 2;
        EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e, 32, sig), -10);
        // r + s = n fails as a signature before the key is looked at.
        const Bytes nMinus1 = fromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122");
        std::memcpy(sig.r, nMinus1.data(), 32);
        std::memset(sig.s, 0, sizeof sig.s);
        sig.s[31] = 1;
        EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e, 32, sig), -51);
        // The point at infinity has no affine form; (0, 0) is not on the curve.
        ECCPUBLICKEYBLOB zero{};
        EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(zero, msg.data(), 16, raw.data(), &rawLen), -10);
    }
}

// Signatures built backwards from chosen r and s: (x1, y1) = s G + t P by
// OpenSSL, then e = (r - x1) mod n, given in 32 bytes and, through the
// certificate form, as a 40-byte number with the same value mod n.
TEST(Sm2Paths, DigestsReadAsOneNumber) {
    using tevo::base::BnCtxPtr;
    using tevo::base::BnPtr;
    using tevo::base::EcPointPtr;
    using EcGroupPtr = tevo::base::OsslPtr<EC_GROUP, EC_GROUP_free>;
    EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_sm2));
    BnCtxPtr ctx(BN_CTX_new());
    const BIGNUM *n = EC_GROUP_get0_order(group.get());
    auto key = newKey();
    const Bytes point = publicPoint(key.get());
    EcPointPtr pa(EC_POINT_new(group.get()));
    ASSERT_EQ(EC_POINT_oct2point(group.get(), pa.get(), point.data(), point.size(), ctx.get()), 1);
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    const Bytes cert = selfSignedCert(key.get());
    for (int i = 0; i < 40; ++i) {
        BnPtr r(BN_new()), s(BN_new()), t(BN_new()), x1(BN_new()), e(BN_new());
        ASSERT_TRUE(BN_rand_range(r.get(), n) && BN_rand_range(s.get(), n));
        if (BN_is_zero(r.get()) || BN_is_zero(s.get())) continue;
        ASSERT_TRUE(BN_mod_add(t.get(), r.get(), s.get(), n, ctx.get()));
        EcPointPtr sum(EC_POINT_new(group.get()));
        ASSERT_EQ(EC_POINT_mul(group.get(), sum.get(), s.get(), pa.get(), t.get(), ctx.get()), 1);
        ASSERT_EQ(EC_POINT_get_affine_coordinates(group.get(), sum.get(), x1.get(), nullptr, ctx.get()), 1);
        ASSERT_TRUE(BN_mod_sub(e.get(), r.get(), x1.get(), n, ctx.get()));
        ECCSIGNATUREBLOB sig{};
        ASSERT_EQ(BN_bn2binpad(r.get(), sig.r, 32), 32);
        ASSERT_EQ(BN_bn2binpad(s.get(), sig.s, 32), 32);
        uint8_t e32[32];
        ASSERT_EQ(BN_bn2binpad(e.get(), e32, 32), 32);
        for (ec::Path path : paths()) {
            SCOPED_TRACE(nameOf(path));
            ForcedPath forced(path);
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e32, 32, sig), 0) << i;
            // 40 bytes: e + n * 2^56 * k for a k of one byte, the same value mod n.
            BnPtr longE(BN_new()), shifted(BN_new());
            ASSERT_TRUE(BN_lshift(shifted.get(), n, 56) && BN_mul_word(shifted.get(), 0x80 + i) &&
                        BN_add(longE.get(), shifted.get(), e.get()));
            Bytes e40(40);
            ASSERT_EQ(BN_bn2binpad(longE.get(), e40.data(), 40), 40);
            EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), static_cast<uint32_t>(cert.size()), e40.data(), 40,
                                                    sig),
                      0)
                << i;
            e40[39] ^= 1;
            EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), static_cast<uint32_t>(cert.size()), e40.data(), 40,
                                                    sig),
                      -51)
                << i;
        }
    }
}

// Encryption with the edge scalars 1, 2 and n - 1: OpenSSL decrypts, and C1
// is G, 2G and -G.
TEST(Sm2Paths, EncryptionWithEdgeScalars) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    const Bytes msg(20, 0x5C);
    const Bytes g = fromHex(
        "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
        "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
    const Bytes minusGy = fromHex("43C8C95C0B098863A642311C9496DEAC2F56788239D5B8C0FD20CD1ADEC60F5F");
    for (ec::Path path : paths()) {
        SCOPED_TRACE(nameOf(path));
        ForcedPath forced(path);
        for (const char *kHex : {"0000000000000000000000000000000000000000000000000000000000000001",
                                 "0000000000000000000000000000000000000000000000000000000000000002",
                                 "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122"}) {
            const Bytes k = fromHex(kHex);
            Bytes out(msg.size() + 97);
            ASSERT_EQ(tevo::engine::sm2::encryptWithScalar(pub, msg.data(), static_cast<uint32_t>(msg.size()),
                                                           k.data(), out.data()),
                      0);
            EXPECT_EQ(opensslDecrypt(key.get(), toDer(out)), msg) << kHex;
            if (k[31] == 1) {
                EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 65), g);
            } else if (k[31] == 0x22) {
                EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 33), Bytes(g.begin(), g.begin() + 32));
                EXPECT_EQ(Bytes(out.begin() + 33, out.begin() + 65), minusGy);
            }
        }
        // k = 0 and k = n are refused.
        Bytes out(msg.size() + 97);
        const Bytes zero(32, 0);
        const Bytes nBytes = fromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
        EXPECT_EQ(tevo::engine::sm2::encryptWithScalar(pub, msg.data(), 20, zero.data(), out.data()), -501);
        EXPECT_EQ(tevo::engine::sm2::encryptWithScalar(pub, msg.data(), 20, nBytes.data(), out.data()), -501);
    }
}

// ZA with the default ID starts from a hashed prefix; it equals ZA computed
// from the curve record, and so does ZA with other IDs.
TEST(Sm2Paths, ZaWithAndWithoutTheDefaultIdPrefix) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    Bytes xy(64);
    std::memcpy(xy.data(), pub.XCoordinate, 32);
    std::memcpy(xy.data() + 32, pub.YCoordinate, 32);
    Sm2EcParam *param = new_sm2_ec_param();
    ASSERT_NE(param, nullptr);
    ASSERT_EQ(get_sm2_ec_param(param), 0);
    for (const std::string &id : {std::string("1234567812345678"), std::string("1234567812345679"), std::string(""),
                                 std::string(200, 'q')}) {
        uint8_t fast[32], slow[32];
        uint32_t len = 0;
        ASSERT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, reinterpret_cast<const uint8_t *>(id.data()),
                                           static_cast<uint32_t>(id.size()), fast, &len),
                  0);
        ASSERT_EQ(calculateZ_a(reinterpret_cast<const uint8_t *>(id.data()), static_cast<uint32_t>(id.size()),
                               pub.XCoordinate, pub.YCoordinate, param, slow),
                  0);
        EXPECT_EQ(toHex(fast, 32), toHex(slow, 32)) << id.size();
    }
    free_sm2_ec_param(param);
}

// A signature whose point s G + t P has x1 in [n, p), so that the check
// must take x1 = c + n for c = (r - e) mod n: a point R with such an x is
// made first (y from the curve equation), then P = R - s G with t = 1,
// that is r = 1 - s mod n, and e = (r - x1) mod n.
TEST(Sm2Paths, PointWithXAboveTheOrder) {
    using tevo::base::BnCtxPtr;
    using tevo::base::BnPtr;
    using tevo::base::EcPointPtr;
    using EcGroupPtr = tevo::base::OsslPtr<EC_GROUP, EC_GROUP_free>;
    EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_sm2));
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr p(BN_new()), b(BN_new()), x(BN_new()), rhs(BN_new()), y(BN_new()), t(BN_new());
    ASSERT_EQ(EC_GROUP_get_curve(group.get(), p.get(), nullptr, b.get(), ctx.get()), 1);
    const BIGNUM *n = EC_GROUP_get0_order(group.get());
    int made = 0;
    for (unsigned step = 1; made < 4 && step < 200; ++step) {
        // x = n + step: y^2 = x^3 - 3x + b must be a square.
        ASSERT_TRUE(BN_copy(x.get(), n) && BN_add_word(x.get(), step * 977));
        ASSERT_LT(BN_cmp(x.get(), p.get()), 0);
        ASSERT_TRUE(BN_mod_sqr(rhs.get(), x.get(), p.get(), ctx.get()) &&
                    BN_mod_mul(rhs.get(), rhs.get(), x.get(), p.get(), ctx.get()) && BN_set_word(t.get(), 3) &&
                    BN_mod_mul(t.get(), t.get(), x.get(), p.get(), ctx.get()) &&
                    BN_mod_sub(rhs.get(), rhs.get(), t.get(), p.get(), ctx.get()) &&
                    BN_mod_add(rhs.get(), rhs.get(), b.get(), p.get(), ctx.get()));
        ERR_set_mark();
        const bool square = BN_mod_sqrt(y.get(), rhs.get(), p.get(), ctx.get()) != nullptr &&
                            BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get()) && BN_cmp(t.get(), rhs.get()) == 0;
        ERR_pop_to_mark();
        if (!square) continue;
        EcPointPtr rPt(EC_POINT_new(group.get())), sG(EC_POINT_new(group.get())), pa(EC_POINT_new(group.get()));
        ASSERT_EQ(EC_POINT_set_affine_coordinates(group.get(), rPt.get(), x.get(), y.get(), ctx.get()), 1);
        BnPtr sBn(BN_new()), r(BN_new()), e(BN_new()), one(BN_new());
        ASSERT_TRUE(BN_rand_range(sBn.get(), n) && BN_one(one.get()) &&
                    BN_mod_sub(r.get(), one.get(), sBn.get(), n, ctx.get()) &&
                    BN_mod_sub(e.get(), r.get(), x.get(), n, ctx.get()));
        if (BN_is_zero(sBn.get()) || BN_is_zero(r.get())) continue;
        ASSERT_EQ(EC_POINT_mul(group.get(), sG.get(), sBn.get(), nullptr, nullptr, ctx.get()), 1);
        ASSERT_EQ(EC_POINT_invert(group.get(), sG.get(), ctx.get()), 1);
        ASSERT_EQ(EC_POINT_add(group.get(), pa.get(), rPt.get(), sG.get(), ctx.get()), 1);
        BnPtr px(BN_new()), py(BN_new());
        ASSERT_EQ(EC_POINT_get_affine_coordinates(group.get(), pa.get(), px.get(), py.get(), ctx.get()), 1);
        ECCPUBLICKEYBLOB pub{};
        ECCSIGNATUREBLOB sig{};
        uint8_t e32[32];
        ASSERT_TRUE(BN_bn2binpad(px.get(), pub.XCoordinate, 32) == 32 &&
                    BN_bn2binpad(py.get(), pub.YCoordinate, 32) == 32 && BN_bn2binpad(r.get(), sig.r, 32) == 32 &&
                    BN_bn2binpad(sBn.get(), sig.s, 32) == 32 && BN_bn2binpad(e.get(), e32, 32) == 32);
        for (ec::Path path : paths()) {
            SCOPED_TRACE(nameOf(path));
            ForcedPath forced(path);
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e32, 32, sig), 0) << step;
            uint8_t bad[32];
            std::memcpy(bad, e32, 32);
            bad[31] ^= 1;
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, bad, 32, sig), -51) << step;
        }
        ++made;
    }
    EXPECT_EQ(made, 4);
}

}  // namespace
