/*
 * Checks the SM3 digest against fixed vectors and OpenSSL, both in one shot and through init,
 * update and final. A message is hashed whole and again in random pieces, and both results must
 * equal OpenSSL's. The compression path is a choice that persists between calls, so the test that
 * forces each path in turn ends by selecting the automatic one again. Random data comes from fixed
 * seeds, so a failing length can be reproduced.
 */
#include "engine/sm3/sm3.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

namespace sm3 = tevo::engine::sm3;

// Writes the high half of each byte first, so 0xc7 becomes "c7"; the result has 2 * n characters
// and compares directly with the digest strings.
std::string hex(const uint8_t *p, size_t n) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Reference digest. It uses EXPECT rather than ASSERT because a fatal assertion can't be used in a
// function that returns a value.
std::vector<uint8_t> opensslSm3(const std::vector<uint8_t> &m) {
    std::vector<uint8_t> out(32);
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(m.data(), m.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
    EXPECT_EQ(len, 32u);
    return out;
}

// GB/T 32905 appendix A: "abc" and "abcd" repeated 16 times.
TEST(Sm3, StandardVectors) {
    std::string abcd16;
    for (int i = 0; i < 16; ++i) abcd16 += "abcd";
    // "abc" fits in one 64-byte block with its padding, while the second message fills a block
    // exactly and pushes the padding into another.
    const struct {
        std::string msg;
        const char *digest;
    } cases[] = {
        {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {abcd16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    for (const auto &c : cases) {
        uint8_t out[32];
        sm3::digest(c.msg.data(), c.msg.size(), out);
        EXPECT_EQ(hex(out, 32), c.digest) << c.msg;
    }
}

TEST(Sm3, MatchesOpenSslOnRandomLengthsAndPieces) {
    std::mt19937 rng(20240607);
    // Lengths around the block and padding boundaries, then random ones.
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 5000);
    // Padding takes at least 9 bytes, a marker and a 64-bit length: 55 + 9 = 64 still fits one
    // block, 56 needs a second, and 119 and 120 repeat this one block later.
    for (size_t len : lengths) {
        const auto msg = tevo::test::randomBytes(len, uint32_t(len) * 7u + 1u);
        const auto want = opensslSm3(msg);

        uint8_t one[32];
        sm3::digest(msg.data(), msg.size(), one);
        EXPECT_EQ(hex(one, 32), hex(want.data(), 32)) << "len " << len;

        sm3::Ctx ctx;
        sm3::init(&ctx);
        size_t off = 0;
        while (off < len) {
            // A piece may be 0 bytes long, so empty updates are tested too; off then stays put and
            // the loop draws again. For len 0 there is no update at all before final.
            const size_t piece = std::min<size_t>(len - off, rng() % 150);
            sm3::update(&ctx, msg.data() + off, piece);
            off += piece;
        }
        uint8_t pieces[32];
        sm3::final(&ctx, pieces);
        EXPECT_EQ(hex(pieces, 32), hex(want.data(), 32)) << "len " << len;
    }
}

TEST(Sm3, FinalWipesTheContext) {
    sm3::Ctx ctx;
    sm3::init(&ctx);
    sm3::update(&ctx, "secret", 6);
    uint8_t out[32];
    sm3::final(&ctx, out);
    const auto *raw = reinterpret_cast<const uint8_t *>(&ctx);
    // Counts zero bytes over the whole object, so one byte left over from the message or the
    // chaining state makes the count fall short.
    EXPECT_EQ(std::count(raw, raw + sizeof ctx, 0), static_cast<long>(sizeof ctx));
}

// Every compression path (portable, BMI2, assembly) forced in turn, against the
// GB/T 32905 examples and OpenSSL on random lengths and pieces; a path this
// CPU lacks is refused and left out.
TEST(Sm3, EveryPathAgreesWithVectorsAndOpenSsl) {
    std::string abcd16;
    for (int i = 0; i < 16; ++i) abcd16 += "abcd";
    int tested = 0;
    for (sm3::Path p : {sm3::Path::Portable, sm3::Path::Bmi2, sm3::Path::Asm}) {
        if (!sm3::pathAvailable(p)) {
            EXPECT_FALSE(sm3::forcePath(p));
            continue;
        }
        ASSERT_TRUE(sm3::forcePath(p));
        // Makes sure the digests below really run on the path named in the trace.
        ASSERT_EQ(p, sm3::activePath());
        ++tested;
        SCOPED_TRACE(sm3::pathName(p));
        uint8_t out[32];
        sm3::digest("abc", 3, out);
        EXPECT_EQ(hex(out, 32), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
        sm3::digest(abcd16.data(), abcd16.size(), out);
        EXPECT_EQ(hex(out, 32), "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
        std::mt19937 rng(7u + static_cast<uint32_t>(p));
        for (int i = 0; i < 40; ++i) {
            // Twenty short messages of up to 299 bytes exercise the padding, then twenty of up to
            // 69999 bytes give long runs of blocks.
            const size_t len = i < 20 ? rng() % 300 : rng() % 70000;
            const auto msg = tevo::test::randomBytes(len, rng());
            const auto want = opensslSm3(msg);
            sm3::digest(msg.data(), msg.size(), out);
            EXPECT_EQ(hex(out, 32), hex(want.data(), 32)) << "len " << len;
            sm3::Ctx ctx;
            sm3::init(&ctx);
            for (size_t off = 0; off < len;) {
                // The added 1 makes each piece at least one byte, so the loop always advances.
                const size_t piece = std::min<size_t>(len - off, 1 + rng() % 9000);
                sm3::update(&ctx, msg.data() + off, piece);
                off += piece;
            }
            sm3::final(&ctx, out);
            EXPECT_EQ(hex(out, 32), hex(want.data(), 32)) << "pieces, len " << len;
        }
    }
    // Guards against the loop passing because it skipped all the paths.
    EXPECT_GE(tested, 1);
    ASSERT_TRUE(sm3::forcePath(sm3::Path::Auto));
    // Auto is a request, not a path: activePath has to report the concrete path it resolved to.
    EXPECT_NE(sm3::Path::Auto, sm3::activePath());
    // Unless the environment picks one, the automatic choice is the fastest
    // path the CPU allows: the assembly, then BMI2.
    if (std::getenv("TEVO_SM3_PATH") == nullptr) {
        const sm3::Path fastest = sm3::pathAvailable(sm3::Path::Asm)    ? sm3::Path::Asm
                                  : sm3::pathAvailable(sm3::Path::Bmi2) ? sm3::Path::Bmi2
                                                                        : sm3::Path::Portable;
        EXPECT_EQ(fastest, sm3::activePath()) << sm3::pathName(sm3::activePath());
    }
}

}  // namespace
