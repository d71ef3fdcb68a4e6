// The engine's context interface over OpenSSL's ciphers, checked against the
// same ciphers called directly through EVP.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "base/engine_log.h"
#include "base/ossl_ptr.h"
#include "engine/core/engine_init.h"
#include "engine/symm/symm.h"
#include "support/test_env.h"

using namespace tevo::engine;
using Bytes = std::vector<uint8_t>;

namespace {

// Each row ties the engine's type and mode numbers to the EVP getter whose cipher must produce the
// same bytes. The getter is kept as a function pointer and called inside the test.
struct CipherCase {
    const char *name;
    uint32_t type;
    uint32_t mode;
    const EVP_CIPHER *(*cipher)();
    size_t keyLen;
};

// The AES rows carry their own mode constants: RefusedCombinations shows that kSymmAes128 with
// kSymmModeCbc is turned down as unsupported. RC4 is a stream cipher without modes, so its row
// passes 0.
const CipherCase kCases[] = {
    {"des-ecb", kSymmDes, kSymmModeEcb, EVP_des_ecb, 8},
    {"des-cbc", kSymmDes, kSymmModeCbc, EVP_des_cbc, 8},
    {"des-cfb64", kSymmDes, kSymmModeCfb64, EVP_des_cfb64, 8},
    {"des-ofb", kSymmDes, kSymmModeOfb64, EVP_des_ofb, 8},
    {"des-ede3-ecb", kSymmTripleDes, kSymmModeEcb, EVP_des_ede3_ecb, 24},
    {"des-ede3-cbc", kSymmTripleDes, kSymmModeCbc, EVP_des_ede3_cbc, 24},
    {"des-ede3-cfb64", kSymmTripleDes, kSymmModeCfb64, EVP_des_ede3_cfb64, 24},
    {"des-ede3-ofb", kSymmTripleDes, kSymmModeOfb64, EVP_des_ede3_ofb, 24},
    {"rc2-ecb", kSymmRc2, kSymmModeEcb, EVP_rc2_ecb, 16},
    {"rc2-cbc", kSymmRc2, kSymmModeCbc, EVP_rc2_cbc, 16},
    {"rc2-cfb64", kSymmRc2, kSymmModeCfb64, EVP_rc2_cfb64, 16},
    {"rc2-ofb", kSymmRc2, kSymmModeOfb64, EVP_rc2_ofb, 16},
    {"rc4", kSymmRc4, 0, EVP_rc4, 16},
    {"aes-128-ecb", kSymmAes128, kSymmModeAesEcb, EVP_aes_128_ecb, 16},
    {"aes-128-cbc", kSymmAes128, kSymmModeAesCbc, EVP_aes_128_cbc, 16},
};

// The reference result. EVP's default padding stays on, so ECB and CBC always grow the input: 0
// bytes become one whole block, and 16 bytes under AES become 32. CFB, OFB and RC4 keep the
// length.
Bytes evpOneShot(const EVP_CIPHER *cipher, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &in) {
    tevo::base::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    Bytes out(in.size() + 32);
    int n1 = 0, n2 = 0;
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt));
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())));
    // Final writes behind the n1 bytes of the update and reports just its own count, hence the sum
    // in the resize.
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2));
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Through update in pieces, then final; every output within input + 16.
Bytes enginePieces(EngineSymmCtx *ctx, bool encrypt, const Bytes &in, std::mt19937 &rng) {
    // Padding adds at most one block, 16 bytes for AES, so this room is enough for all the pieces
    // together.
    Bytes out(in.size() + 16);
    size_t pos = 0, outPos = 0;
    // Empty input skips the loop, and the final call alone has to deliver the padding block.
    while (pos < in.size()) {
        // Pieces of 1 to 700 bytes, cut to what is left, end in the middle of blocks, so the
        // context must carry a partial block from one call to the next.
        size_t len = std::min<size_t>(1 + rng() % 700, in.size() - pos);
        uint32_t n = 0;
        EXPECT_EQ(kOk, encrypt ? TEVO_Openssl_EncryptUpdate(ctx, in.data() + pos, static_cast<uint32_t>(len),
                                                             out.data() + outPos, &n)
                               : TEVO_Openssl_DecryptUpdate(ctx, in.data() + pos, static_cast<uint32_t>(len),
                                                             out.data() + outPos, &n));
        // An update may return more than it was given: with 15 AES bytes held back, one more byte
        // releases a block of 16.
        EXPECT_LE(n, len + kSymmMaxBlockLen);
        pos += len;
        outPos += n;
    }
    uint32_t n = 0;
    EXPECT_EQ(kOk, encrypt ? TEVO_Openssl_EncryptFinal(ctx, out.data() + outPos, &n)
                           : TEVO_Openssl_DecryptFinal(ctx, out.data() + outPos, &n));
    out.resize(outPos + n);
    return out;
}

// Starts the engine once before each test and stops it once after. Starts are counted, so a test
// that makes calls of its own must leave one start outstanding for TearDown.
class Symm : public ::testing::Test {
  protected:
    void SetUp() override { TEVO_Openssl_Initialize(); }
    void TearDown() override { TEVO_Openssl_Finalize(); }
};

}  // namespace

TEST_F(Symm, OpensslCiphersAgreeWithDirectEvp) {
    // A fixed seed repeats the same lengths, keys and piece sizes on every run, so a failure can
    // be reproduced.
    std::mt19937 rng(4242);
    for (const CipherCase &c : kCases) {
        for (int round = 0; round < 6; ++round) {
            // Round 0 forces the empty message, which the random lengths of 0 to 2999 would seldom
            // give.
            size_t len = round == 0 ? 0 : rng() % 3000;
            SCOPED_TRACE(testing::Message() << c.name << " len=" << len);
            // The IV is 16 bytes for every row. The DES and RC2 modes that take one use the first
            // 8, and ECB and RC4 use none.
            Bytes key = tevo::test::randomBytes(c.keyLen, rng()), iv = tevo::test::randomBytes(16, rng());
            Bytes plain = tevo::test::randomBytes(len, rng());
            Bytes expected = evpOneShot(c.cipher(), true, key, iv, plain);

            EngineSymmCtxPtr enc;
            ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&enc, c.type, kSymmEncrypt, key.data(),
                                                           static_cast<uint32_t>(key.size()), iv.data(), c.mode));
            EXPECT_EQ(expected, enginePieces(enc.get(), true, plain, rng));

            // The one-shot call gets a new context, because enc has already been through its final
            // call.
            EngineSymmCtxPtr one;
            ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&one, c.type, kSymmEncrypt, key.data(),
                                                           static_cast<uint32_t>(key.size()), iv.data(), c.mode));
            Bytes out(len + 16);
            // The length goes in as 0 and the call must still succeed, so it is an output and not
            // a statement of the buffer's size.
            uint32_t outLen = 0;
            const uint8_t *in = plain.empty() ? key.data() : plain.data();  // a pointer is required even for 0 bytes
            ASSERT_EQ(kOk, TEVO_Openssl_Encrypt(one.get(), in, static_cast<uint32_t>(len), out.data(), &outLen));
            out.resize(outLen);
            EXPECT_EQ(expected, out);

            EngineSymmCtxPtr dec;
            ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&dec, c.type, kSymmDecrypt, key.data(),
                                                           static_cast<uint32_t>(key.size()), iv.data(), c.mode));
            // The decryptor is fed EVP's ciphertext rather than the engine's own, so an error made
            // alike in both directions cannot cancel out.
            EXPECT_EQ(plain, enginePieces(dec.get(), false, expected, rng));
        }
    }
}

TEST_F(Symm, TripleDesCbcPadsAndWrongKeyFailsFinal) {
    std::string appData = tevo::test::freshCommonAppData();
    // SetUp has already started the engine, so the log path is reset here, before the failing call
    // whose lines are read back from this folder.
    tevo::elog::resetPathForTest();
    Bytes key = tevo::test::randomBytes(24, 1), iv = tevo::test::randomBytes(8, 2), plain = tevo::test::randomBytes(8, 3);
    EngineSymmCtxPtr enc;
    ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&enc, kSymmTripleDes, kSymmEncrypt, key.data(), 24, iv.data(),
                                                   kSymmModeCbc));
    uint8_t cipher[32];
    uint32_t n = 0;
    ASSERT_EQ(kOk, TEVO_Openssl_Encrypt(enc.get(), plain.data(), 8, cipher, &n));
    // Eight bytes fill a DES block exactly, and padding then adds a whole further block: 8 + 8 =
    // 16.
    ASSERT_EQ(16u, n);

    // Try wrong keys until one breaks the padding (almost always the first).
    EngineResult final = kOk;
    // A wrong key leaves a random last block, which passes as valid padding about once in 256
    // tries, when it happens to end in 01. Up to twenty keys, seeds 10 to 29, make an unbroken run
    // of such luck negligible.
    for (uint32_t seed = 10; seed < 30 && final == kOk; ++seed) {
        Bytes wrong = tevo::test::randomBytes(24, seed);
        EngineSymmCtxPtr dec;
        ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&dec, kSymmTripleDes, kSymmDecrypt, wrong.data(), 24, iv.data(),
                                                       kSymmModeCbc));
        uint8_t out[48];
        ASSERT_EQ(kOk, TEVO_Openssl_DecryptUpdate(dec.get(), cipher, 16, out, &n));
        // The address out + n is worked out before the call, so it uses the update's count; the
        // call then overwrites n.
        final = TEVO_Openssl_DecryptFinal(dec.get(), out + n, &n);
    }
    EXPECT_EQ(kErrDecryptFinal, final);
    std::string log = tevo::test::readLog(appData + "/TEVO/log/tevo_openssl_api.log");
    EXPECT_NE(std::string::npos, log.find("][symm.cpp]["));
    EXPECT_NE(std::string::npos, log.find("] TEVO_Openssl_DecryptFinal, EVP_DecryptFinal_ex ret = 0, error:"));
    // The result is logged both signed and as its 32-bit two's complement: 2^32 - 57 is
    // 0xFFFFFFC7.
    EXPECT_NE(std::string::npos, log.find(" # ******>TEVO_Openssl_DecryptFinal, rv = -57:0xFFFFFFC7\n"));
}

TEST_F(Symm, RefusedCombinations) {
    Bytes key(24, 7), iv(16, 9);
    // The key length is stated apart from the 24-byte key buffer, so the short-key rows are
    // refused for the number passed and not for the memory behind it.
    struct Bad {
        uint32_t type, direction, mode;
        const uint8_t *iv;
        uint32_t keyLen;
        EngineResult rv;
    } cases[] = {
        {kSymmSsf33, 1, kSymmModeEcb, iv.data(), 16, kErrUnsupported},
        {kSymmSm1, 1, kSymmModeCbc, iv.data(), 16, kErrUnsupported},
        {kSymmTripleDes, 1, 5, iv.data(), 24, kErrUnsupported},
        {kSymmAes128, 1, kSymmModeCbc, iv.data(), 16, kErrUnsupported},
        {106, 1, kSymmModeEcb, iv.data(), 16, kErrUnsupported},
        {kSymmTripleDes, 1, kSymmModeCbc, nullptr, 24, kErrArgument},
        {kSymmTripleDes, 2, kSymmModeEcb, iv.data(), 24, kErrArgument},
        {kSymmTripleDes, 0, kSymmModeEcb, iv.data(), 16, kErrArgument},  // key shorter than the cipher's
        {kSymmDes, 1, kSymmModeEcb, iv.data(), 7, kErrArgument},
    };
    for (const Bad &b : cases) {
        EngineSymmCtxPtr ctx;
        EXPECT_EQ(b.rv, TEVO_Openssl_SymmAcquireContext(&ctx, b.type, b.direction, key.data(), b.keyLen, b.iv, b.mode))
            << b.type << "/" << b.mode;
        // A refused request must leave the holder empty.
        EXPECT_FALSE(ctx);
    }
    EXPECT_EQ(kErrArgument, TEVO_Openssl_SymmAcquireContext(nullptr, kSymmAes128, 1, key.data(), 16, nullptr,
                                                            kSymmModeAesEcb));
    // ECB needs no IV; a context used against its direction is refused.
    EngineSymmCtxPtr ctx;
    ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmAes128, kSymmEncrypt, key.data(), 16, nullptr,
                                                   kSymmModeAesEcb));
    uint8_t out[64];
    uint32_t n = 0;
    EXPECT_EQ(kErrArgument, TEVO_Openssl_DecryptUpdate(ctx.get(), key.data(), 16, out, &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_DecryptFinal(ctx.get(), out, &n));
    // The direction is right here; the null input with a length of 16 is what gets refused.
    EXPECT_EQ(kErrArgument, TEVO_Openssl_Encrypt(ctx.get(), nullptr, 16, out, &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_EncryptUpdate(nullptr, key.data(), 16, out, &n));
}

// The legacy ciphers come and go with the engine's start and stop, and the
// engine starts again after a stop.
TEST_F(Symm, LegacyCiphersFollowEngineLifetime) {
    Bytes key(16, 3);
    // The context lives only inside the lambda, so none of these DES contexts is still held when
    // the engine is stopped.
    auto desWorks = [&] {
        EngineSymmCtxPtr ctx;
        return TEVO_Openssl_SymmAcquireContext(&ctx, kSymmDes, kSymmEncrypt, key.data(), 8, nullptr, kSymmModeEcb);
    };
    EXPECT_EQ(kOk, desWorks());
    EXPECT_EQ(kOk, TEVO_Openssl_Initialize());  // counted: one stop keeps it running
    EXPECT_EQ(kOk, TEVO_Openssl_Finalize());
    EXPECT_EQ(kOk, desWorks());
    // This gives back SetUp's start and brings the count to 0, where DES fails at cipher
    // initialisation although its type is still known.
    EXPECT_EQ(kOk, TEVO_Openssl_Finalize());
    EXPECT_EQ(kErrCipherInit, desWorks());
    EngineSymmCtxPtr aes;  // the default provider stays
    EXPECT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&aes, kSymmAes128, kSymmEncrypt, key.data(), 16, nullptr,
                                                   kSymmModeAesEcb));
    // Brings the count back to 1, which TearDown then releases.
    EXPECT_EQ(kOk, TEVO_Openssl_Initialize());
    EXPECT_EQ(kOk, desWorks());
}
