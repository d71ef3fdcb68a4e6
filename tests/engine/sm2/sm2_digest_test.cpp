/*
 * Checks the SM2 hashing steps against outside references: the published example values for ZA and
 * e, and SM3 digests that OpenSSL computes over input assembled by hand. The same fixed key goes
 * in as 64 raw bytes x || y for TEVO_Openssl_CalculateZA and as an ECCPUBLICKEYBLOB for
 * TEVO_Openssl_SM3_HashForSign. Refused arguments give -501, and one test reads the log to see
 * which functions reported the failure. The last test follows a curve parameter record from
 * allocation through filling to release.
 */
#include "engine/sm2/sm2_digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <regex>
#include <string>

#include "base/engine_log.h"
#include "engine/sm2/sm2_params.h"
#include "engine_test_util.h"
#include "support/test_env.h"

namespace {

using namespace tevo::test::sm2;

// GB/T 32918.5 (recommended curve), signature example.
const Bytes kStdD = fromHex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
const Bytes kStdX = fromHex("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020");
const Bytes kStdY = fromHex("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13");
// Compared as text with the output of toHex, so the case of the letters matters here.
const char *kStdZa = "B2E14C5C79C6DF5B85F4FE7ED8DB7A262B9DA7E07CCB0EA9F4747B8CCDA8A4F3";
const char *kStdE = "F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640";

// x || y without the 0x04 prefix, 64 bytes in total, which is the layout CalculateZA reads.
Bytes keyXY() {
    Bytes xy = kStdX;
    xy.insert(xy.end(), kStdY.begin(), kStdY.end());
    return xy;
}

// The coordinates go to the front of their fields, and k{} leaves the bytes after them zero.
ECCPUBLICKEYBLOB stdKey() {
    ECCPUBLICKEYBLOB k{};
    k.BitLen = 256;
    std::memcpy(k.XCoordinate, kStdX.data(), 32);
    std::memcpy(k.YCoordinate, kStdY.data(), 32);
    return k;
}

// The reference digest comes straight from OpenSSL, so an error in the engine's own hashing cannot
// hide in the expected value.
Bytes evpSm3(const Bytes &m) {
    Bytes out(32);
    unsigned int n = 0;
    EVP_Digest(m.data(), m.size(), out.data(), &n, EVP_sm3(), nullptr);
    return out;
}

TEST(Sm2Digest, StandardZaAndE) {
    // The example's key really is d*G (checked with OpenSSL).
    ASSERT_EQ(toHex(publicPoint(keyFromPrivate(kStdD).get())), "04" + toHex(keyXY()));

    const Bytes xy = keyXY();
    uint8_t za[32] = {};
    uint32_t zaLen = 0;
    ASSERT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, reinterpret_cast<const uint8_t *>(kSm2DefaultId),
                                       kSm2DefaultIdLen, za, &zaLen),
              0);
    EXPECT_EQ(zaLen, 32u);
    EXPECT_EQ(toHex(za, 32), kStdZa);

    const std::string msg = "message digest";
    uint8_t e[32] = {};
    uint32_t eLen = 0;
    // e is SM3(ZA || message), so a wrong ZA fails here as well. The ID length 16 is in bytes and
    // enters ZA as 128 bits.
    ASSERT_EQ(TEVO_Openssl_SM3_HashForSign(stdKey(), reinterpret_cast<const uint8_t *>(kSm2DefaultId), 16,
                                           reinterpret_cast<const uint8_t *>(msg.data()),
                                           static_cast<uint32_t>(msg.size()), e, &eLen),
              0);
    EXPECT_EQ(eLen, 32u);
    EXPECT_EQ(toHex(e, 32), kStdE);
}

// ENTL and the ID bytes for several ID lengths, against SM3 of the input
// built by hand from the curve's published constants.
TEST(Sm2Digest, ZaInputForIdLengths) {
    // The curve's a, b, Gx and Gy, 32 bytes each and big-endian, in the order in which ZA hashes
    // them between the ID and the public key.
    const Bytes fixed = fromHex(
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC"
        "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93"
        "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
        "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
    // ENTL is the ID length in bits, high byte first: 300 * 8 = 2400 = 0x0960. 8191 is the longest
    // ID that fits, since 8191 * 8 = 65528 = 0xFFF8.
    const struct {
        size_t idLen;
        uint8_t entl0, entl1;
    } cases[] = {{0, 0x00, 0x00}, {16, 0x00, 0x80}, {300, 0x09, 0x60}, {8191, 0xFF, 0xF8}};
    const Bytes xy = keyXY();
    for (const auto &c : cases) {
        const Bytes id = tevo::test::randomBytes(c.idLen, 7);
        Bytes input = {c.entl0, c.entl1};
        input.insert(input.end(), id.begin(), id.end());
        input.insert(input.end(), fixed.begin(), fixed.end());
        input.insert(input.end(), xy.begin(), xy.end());
        uint8_t za[32];
        uint32_t zaLen = 0;
        // data() of an empty vector may be null, so the zero-length case passes a real address and
        // stays apart from the null-pointer case.
        const uint8_t anyByte = 0;
        ASSERT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, c.idLen ? id.data() : &anyByte,
                                           static_cast<uint32_t>(c.idLen), za, &zaLen),
                  0)
            << c.idLen;
        EXPECT_EQ(toHex(za, 32), toHex(evpSm3(input))) << c.idLen;
    }
}

// Each refused call spoils one argument and keeps the others valid, so a -501 can be traced to
// that argument.
TEST(Sm2Digest, ArgumentChecks) {
    const Bytes xy = keyXY();
    const uint8_t *id = reinterpret_cast<const uint8_t *>(kSm2DefaultId);
    uint8_t out[32];
    uint32_t len = 0;
    EXPECT_EQ(TEVO_Openssl_CalculateZA(nullptr, 64, id, 16, out, &len), -501);
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 0, id, 16, out, &len), -501);
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 63, id, 16, out, &len), -501);   // would read past the key
    // A length above 64 is accepted; the lower bound is what protects the read of x and y.
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 132, id, 16, out, &len), 0);
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, nullptr, 16, out, &len), -501);
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, id, 16, nullptr, &len), -501);
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, id, 16, out, nullptr), -501);
    // ENTL has 16 bits: 8192 bytes of ID cannot be represented.
    const Bytes longId(8192, 'a');
    // 8192 * 8 = 65536 = 0x10000, one more than 16 bits hold.
    EXPECT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, longId.data(), 8192, out, &len), -501);

    const uint8_t msg[1] = {1};
    EXPECT_EQ(TEVO_Openssl_SM3_HashForSign(stdKey(), nullptr, 16, msg, 1, out, &len), -501);
    EXPECT_EQ(TEVO_Openssl_SM3_HashForSign(stdKey(), id, 16, nullptr, 1, out, &len), -501);
    EXPECT_EQ(TEVO_Openssl_SM3_HashForSign(stdKey(), id, 16, msg, 0, out, &len), -501);
    EXPECT_EQ(TEVO_Openssl_SM3_HashForSign(stdKey(), id, 16, msg, 1, nullptr, &len), -501);
    EXPECT_EQ(TEVO_Openssl_SM3_HashForSign(stdKey(), id, 16, msg, 1, out, nullptr), -501);
}

// The length is given in bits, but output comes in full 32-byte blocks: 257 bits need two blocks,
// so 64 bytes are written, and 1000 bits need four, so 128. A caller must size its buffer by the
// rounded-up figure.
TEST(Sm2Digest, KdfWritesWholeBlocksOfSm3OverZAndCounter) {
    const Bytes z = tevo::test::randomBytes(64, 3);
    const struct {
        uint32_t bits;
        size_t written;
    } cases[] = {{8, 32}, {256, 32}, {257, 64}, {1000, 128}};
    for (const auto &c : cases) {
        // The 16 extra bytes of 0xEE show whether KDF writes past its last block.
        Bytes out(c.written + 16, 0xEE);
        ASSERT_EQ(KDF(z.data(), 64, c.bits, out.data()), 0);
        Bytes want;
        // The counter starts at 1, not 0. For 1000 bits the loop runs with ct = 1 to 4.
        for (uint32_t ct = 1; want.size() < c.written; ++ct) {
            Bytes in = z;
            // Appends the counter as four bytes, high byte first, so ct = 1 becomes 00 00 00 01.
            for (int i = 3; i >= 0; --i) in.push_back(static_cast<uint8_t>(ct >> (8 * i)));
            const Bytes block = evpSm3(in);
            want.insert(want.end(), block.begin(), block.end());
        }
        EXPECT_EQ(toHex(out.data(), c.written), toHex(want)) << c.bits;
        EXPECT_EQ(Bytes(out.begin() + c.written, out.end()), Bytes(16, 0xEE)) << c.bits;
    }
    uint8_t buf[32];
    EXPECT_EQ(KDF(nullptr, 64, 8, buf), -501);
    EXPECT_EQ(KDF(z.data(), 0, 8, buf), -501);
    EXPECT_EQ(KDF(z.data(), 64, 0, buf), -501);
    EXPECT_EQ(KDF(z.data(), 64, 8, nullptr), -501);
}

TEST(Sm2Digest, FailuresWriteTheirResultLines) {
    const std::string dir = tevo::test::freshCommonAppData(true);
    // The path is reset once the fresh directory exists and before the failing call, because the
    // log is read back from under that directory.
    tevo::elog::resetPathForTest();
    uint8_t out[32];
    uint32_t len = 0;
    const Bytes longId(8192, 'a');
    const Bytes xy = keyXY();
    ASSERT_EQ(TEVO_Openssl_CalculateZA(xy.data(), 64, longId.data(), 8192, out, &len), -501);
    const std::string log = tevo::test::readLog(dir + "/TEVO/log/tevo_openssl_api.log");
    const std::string file = tevo::test::sourceDir() + "/src/engine/sm2/sm2_digest.cpp";
    // The helper's line, then the operation's.
    const std::regex want("File " + file + "; Line [0-9]+ # \\*\\*\\*\\*\\*\\*>calculateZ_a, rv = -501:0xFFFFFE0B\n" +
                          "File " + file +
                          "; Line [0-9]+ # \\*\\*\\*\\*\\*\\*>TEVO_Openssl_CalculateZA, rv = -501:0xFFFFFE0B\n");
    // regex_match must consume the entire log, so an extra, missing or reordered line fails. The
    // hex part is -501 as an unsigned 32-bit number: 2^32 - 501 = 0xFFFFFE0B.
    EXPECT_TRUE(std::regex_match(log, want)) << log;
}

// A new record has no group yet; get_sm2_ec_param fills in the group, G and the context, so it has
// to run before they are used. Releasing a null record is allowed.
TEST(Sm2Params, RecordLifecycle) {
    EXPECT_EQ(get_sm2_ec_param(nullptr), -501);
    Sm2EcParam *param = new_sm2_ec_param();
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->group, nullptr);
    ASSERT_EQ(get_sm2_ec_param(param), 0);
    ASSERT_NE(param->G, nullptr);
    EXPECT_EQ(EC_POINT_is_on_curve(param->group, param->G->ec_point, param->ctx), 1);
    EXPECT_EQ(BN_cmp(param->G->x, tevo::engine::sm2::sharedCurve()->gx), 0);
    free_sm2_ec_param(param);
    free_sm2_ec_param(nullptr);
}

}  // namespace
