// The engine's digests against OpenSSL's, one-shot and streamed.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "engine/core/engine_init.h"
#include "engine/digest/digest.h"
#include "support/test_env.h"

using namespace tevo::engine;
using Bytes = std::vector<uint8_t>;

namespace {

// Holds the OpenSSL getter itself and not its result, so it is called only inside a running test.
// The length is written out as a third opinion beside the engine's and OpenSSL's.
struct DigestCase {
    uint32_t type;
    const EVP_MD *(*md)();
    uint32_t len;
};
const DigestCase kCases[] = {
    {kDigestMd5, EVP_md5, 16},
    {kDigestSha1, EVP_sha1, 20},
    {kDigestSm3, EVP_sm3, 32},  // the engine's own SM3 against OpenSSL's
    {kDigestSha256, EVP_sha256, 32},
};

// The buffer has room for OpenSSL's largest digest and is cut to the length reported.
Bytes opensslDigest(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr));
    out.resize(n);
    return out;
}

// Wraps each test in its own engine start and shutdown.
class Digest : public ::testing::Test {
  protected:
    void SetUp() override { TEVO_Openssl_Initialize(); }
    void TearDown() override { TEVO_Openssl_Finalize(); }
};

}  // namespace

TEST_F(Digest, AgreesWithOpensslOneShotAndStreamed) {
    // A fixed seed gives the same data and the same piece sizes on every run, so a failure can be
    // repeated.
    std::mt19937 rng(77);
    for (const DigestCase &c : kCases) {
        // 55 bytes is the most that fits one 64-byte block with its padding (55 + 1 + 8 = 64). At
        // 64 the padding needs a block of its own. The longer sizes run through many blocks.
        for (size_t len : {size_t{1}, size_t{55}, size_t{64}, size_t{1000}, size_t{70000}}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " len " << len);
            Bytes data = tevo::test::randomBytes(len, rng());
            Bytes expected = opensslDigest(c.md(), data);
            ASSERT_EQ(c.len, expected.size());
            EXPECT_EQ(c.len, digestLength(c.type));

            uint8_t out[kEngineMaxDigestLen];
            uint32_t n = 0;
            ASSERT_EQ(kOk, TEVO_Openssl_Hash(c.type, data.data(), static_cast<uint32_t>(len), out, &n));
            EXPECT_EQ(expected, Bytes(out, out + n));

            EngineHashCtxPtr ctx;
            ASSERT_EQ(kOk, TEVO_Openssl_HashAcquireContext(&ctx, c.type));
            for (size_t pos = 0; pos < len;) {
                // Pieces of 1 to 200 bytes, the last cut to what is left, start and end at odd
                // places within a block, so the context has to carry partial blocks over.
                size_t piece = std::min<size_t>(1 + rng() % 200, len - pos);
                ASSERT_EQ(kOk, TEVO_Openssl_HashUpdate(ctx.get(), data.data() + pos, static_cast<uint32_t>(piece)));
                pos += piece;
            }
            n = 0;
            ASSERT_EQ(kOk, TEVO_Openssl_HashFinal(ctx.get(), out, &n));
            EXPECT_EQ(expected, Bytes(out, out + n));
            // After the final the context can only be released.
            EXPECT_EQ(kErrArgument, TEVO_Openssl_HashFinal(ctx.get(), out, &n));
            // release() takes the context away from the smart pointer before the engine frees it;
            // with get() it would be freed twice.
            EXPECT_EQ(kOk, TEVO_Openssl_HashReleaseCtx(ctx.release()));
        }
    }
}

// This OpenSSL build has no MDC2; the engine's MDC2 against published vectors.
TEST_F(Digest, Mdc2PublishedVectors) {
    struct Vector {
        std::string text;
        const char *hex;
    } vectors[] = {
        {"", "52525252525252522525252525252525"},
        {"The quick brown fox jumps over the lazy dog", "000ED54E093D61679AEFBEAE05BFE33A"},
        {"Now is the time for all ", "42E50CD224BACEBA760BDD2BD409281A"},
    };
    auto hex = [](const uint8_t *p, size_t n) {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%02X", p[i]);
            s += b;
        }
        return s;
    };
    for (const Vector &v : vectors) {
        // For the empty text this pointer is still not null, and the engine accepts it with length
        // 0. A null pointer with length 0 is refused, as the last test shows.
        const uint8_t *data = reinterpret_cast<const uint8_t *>(v.text.data());
        uint8_t out[16];
        uint32_t n = 0;
        ASSERT_EQ(kOk, TEVO_Openssl_Hash(kDigestMdc2, data, static_cast<uint32_t>(v.text.size()), out, &n));
        // The lambda returns a std::string, so the texts are compared and not two pointers.
        EXPECT_EQ(v.hex, hex(out, n)) << v.text;
        EngineHashCtxPtr ctx;
        ASSERT_EQ(kOk, TEVO_Openssl_HashAcquireContext(&ctx, kDigestMdc2));
        // Five-byte pieces do not line up with MDC2's eight-byte blocks. The 43-byte text ends
        // with a piece of 3. For the empty text the loop does not run, so the final comes straight
        // after the acquire.
        for (size_t i = 0; i < v.text.size(); i += 5)
            ASSERT_EQ(kOk, TEVO_Openssl_HashUpdate(ctx.get(), data + i, static_cast<uint32_t>(std::min<size_t>(5, v.text.size() - i))));
        ASSERT_EQ(kOk, TEVO_Openssl_HashFinal(ctx.get(), out, &n));
        EXPECT_EQ(v.hex, hex(out, n)) << v.text;
    }
}

TEST_F(Digest, RefusedArguments) {
    EngineHashCtxPtr ctx;
    EXPECT_EQ(kErrArgument, TEVO_Openssl_HashAcquireContext(&ctx, 0));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_HashAcquireContext(&ctx, 6));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_HashAcquireContext(nullptr, kDigestSm3));
    // The refused acquires left the pointer empty.
    EXPECT_FALSE(ctx);

    uint8_t data[4] = {1, 2, 3, 4}, out[32];
    uint32_t n = 0;
    EXPECT_EQ(kErrArgument, TEVO_Openssl_Hash(kDigestSm3, nullptr, 0, out, &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_Hash(kDigestSm3, data, 4, nullptr, &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_Hash(kDigestSm3, data, 4, out, nullptr));
    // An unknown type gets a different code here than from HashAcquireContext above.
    EXPECT_EQ(kErrUnsupported, TEVO_Openssl_Hash(9, data, 4, out, &n));

    ASSERT_EQ(kOk, TEVO_Openssl_HashAcquireContext(&ctx, kDigestSha1));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_HashUpdate(ctx.get(), nullptr, 0));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_HashUpdate(nullptr, data, 4));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_HashFinal(ctx.get(), nullptr, &n));
    // Releasing nothing counts as success, so cleanup code needs no null test.
    EXPECT_EQ(kOk, TEVO_Openssl_HashReleaseCtx(nullptr));
}
