// SM4 against the GB/T 32907 vectors and against OpenSSL's own SM4, through
// the block functions and through the engine's context interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "base/engine_log.h"
#include "base/ossl_ptr.h"
#include "engine/core/engine_init.h"
#include "engine/sm4/sm4.h"
#include "engine/symm/symm.h"
#include "support/test_env.h"

using namespace tevo::engine;
using Bytes = std::vector<uint8_t>;

namespace {

// Serves as both key and plaintext in the vector tests, as the standard's example uses the same 16
// bytes for both.
const uint8_t kStdKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
// One encryption of kStdKey under itself.
const uint8_t kStdCipher[16] = {0x68, 0x1e, 0xdf, 0x34, 0xd2, 0x06, 0x96, 0x5e,
                                0x86, 0xb3, 0xe9, 0x4f, 0x53, 0x6e, 0x42, 0x46};
// The block after 1,000,000 encryptions under kStdKey, each taking the previous output as its
// input.
const uint8_t kStdCipherMillion[16] = {0x59, 0x52, 0x98, 0xc7, 0xc6, 0xfd, 0x27, 0x1f,
                                       0x04, 0x02, 0xf8, 0x04, 0xc3, 0x3d, 0x3f, 0x66};

// OpenSSL's SM4 with PKCS#7 padding, one shot.
Bytes opensslSm4(bool cbc, bool encrypt, const uint8_t *key, const uint8_t *iv, const Bytes &in) {
    tevo::base::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // PKCS#7 adds 1 to 16 bytes, so 16 spare bytes are enough: 36 bytes of input become 48, and 16
    // become 32.
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    // Padding is on by default in OpenSSL's cipher contexts. ECB uses no IV, so callers may pass
    // null or an unused one.
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key, iv, encrypt));
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2));
    // Cuts the buffer to what was written; when decrypting, that is shorter than the input because
    // the padding is gone.
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Acquires an SM4 context with a 16-byte key. A failure is recorded with EXPECT and the holder is
// still returned, since ASSERT can't be used in a function with a return value.
EngineSymmCtxPtr sm4Ctx(uint32_t mode, const uint8_t *key, const uint8_t *iv, uint32_t direction = kSymmEncrypt) {
    EngineSymmCtxPtr ctx;
    EXPECT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, direction, key, 16, iv, mode));
    return ctx;
}

// Feeds `in` through update in the given piece sizes (cycled), then final.
Bytes runPieces(EngineSymmCtx *ctx, bool encrypt, const Bytes &in, const std::vector<size_t> &pieces,
                std::vector<uint32_t> *updateLens = nullptr) {
    // Room for the padding block when encrypting; decryption needs less.
    Bytes out(in.size() + 16);
    size_t pos = 0, outPos = 0, i = 0;
    while (pos < in.size()) {
        // The sizes repeat until the input is used up, and the last piece is shortened to fit. The
        // list must not be empty, because of the modulo, and needs a non-zero size for pos to
        // advance.
        size_t len = std::min(pieces[i++ % pieces.size()], in.size() - pos);
        uint32_t n = 0;
        EngineResult rv = encrypt ? TEVO_Openssl_EncryptUpdate(ctx, in.data() + pos, static_cast<uint32_t>(len),
                                                               out.data() + outPos, &n)
                                  : TEVO_Openssl_DecryptUpdate(ctx, in.data() + pos, static_cast<uint32_t>(len),
                                                               out.data() + outPos, &n);
        EXPECT_EQ(kOk, rv);
        // Records one length per update and, after the loop, one for the final call, so the list
        // is one longer than the number of updates.
        if (updateLens) updateLens->push_back(n);
        pos += len;
        // outPos moves by what the engine wrote, not by what it was given, because the context
        // holds bytes back between calls.
        outPos += n;
    }
    uint32_t n = 0;
    EXPECT_EQ(kOk, encrypt ? TEVO_Openssl_EncryptFinal(ctx, out.data() + outPos, &n)
                           : TEVO_Openssl_DecryptFinal(ctx, out.data() + outPos, &n));
    if (updateLens) updateLens->push_back(n);
    out.resize(outPos + n);
    return out;
}

// The engine log with every "File <path>; Line <n> # " prefix whose source
// is one of `sources` replaced by "# ".
std::string engineLog(const std::string &appData, std::initializer_list<std::string> sources) {
    // The prefix holds a build path and a line number, which change with unrelated edits;
    // stripping it leaves text that can be compared exactly. Lines from sources not listed keep
    // their prefix.
    std::string text = tevo::test::readLog(appData + "/TEVO/log/tevo_openssl_api.log");
    for (const std::string &source : sources)
        text = std::regex_replace(text, std::regex("File [^;]*/" + source + "; Line [0-9]+ # "), "# ");
    return text;
}

// Brackets each test with engine initialization and finalization. Context holders local to a test
// body are destroyed before TearDown runs, so they are released while the engine is still
// initialized.
class Sm4 : public ::testing::Test {
  protected:
    void SetUp() override { TEVO_Openssl_Initialize(); }
    void TearDown() override { TEVO_Openssl_Finalize(); }
};

}  // namespace

TEST_F(Sm4, StandardVectorSingleBlock) {
    sm4::RoundKeys enc, dec;
    sm4::expandEncryptKey(kStdKey, &enc);
    sm4::expandDecryptKey(kStdKey, &dec);
    uint8_t block[16];
    // The same function encrypts and decrypts; the direction lies in the round keys alone.
    sm4::cryptBlock(enc, kStdKey, block);
    EXPECT_EQ(0, std::memcmp(block, kStdCipher, 16));
    // Input and output are the same buffer, so this also checks a single block in place.
    sm4::cryptBlock(dec, block, block);
    EXPECT_EQ(0, std::memcmp(block, kStdKey, 16));
}

TEST_F(Sm4, StandardVectorMillionIterations) {
    sm4::RoundKeys enc;
    sm4::expandEncryptKey(kStdKey, &enc);
    uint8_t block[16];
    std::memcpy(block, kStdKey, 16);
    // Each output is the next input, so an error in one round carries through to the final
    // comparison.
    for (int i = 0; i < 1000000; ++i) sm4::cryptBlock(enc, block, block);
    EXPECT_EQ(0, std::memcmp(block, kStdCipherMillion, 16));
}

// The block loops work in place as well as between buffers, for every count
// around the four-block stride.
TEST_F(Sm4, BlockLoopsInPlace) {
    sm4::RoundKeys enc, dec;
    sm4::expandEncryptKey(kStdKey, &enc);
    sm4::expandDecryptKey(kStdKey, &dec);
    // One to nine blocks cover a partial stride, one and two full strides, and each of these with
    // blocks left over.
    for (size_t blocks = 1; blocks <= 9; ++blocks) {
        Bytes plain = tevo::test::randomBytes(16 * blocks, static_cast<uint32_t>(blocks));
        Bytes iv = tevo::test::randomBytes(16, 99);
        // The input is a whole number of blocks, so OpenSSL appends a full padding block: 3 blocks
        // give 64 bytes, cut back to 48. Dropping it is harmless because no earlier block depends
        // on it.
        Bytes expected = opensslSm4(true, true, kStdKey, iv.data(), plain);
        expected.resize(plain.size());  // without the padding block

        Bytes buf = plain, chain = iv;
        sm4::cbcEncrypt(enc, chain.data(), buf.data(), buf.data(), blocks);
        EXPECT_EQ(expected, buf);
        // cbcEncrypt leaves the last ciphertext block in chain, which lets a later call continue
        // the same message.
        EXPECT_EQ(Bytes(expected.end() - 16, expected.end()), chain);
        // The encryption has overwritten chain, so decryption must start from the original IV
        // again.
        chain = iv;
        // In place, each ciphertext block is overwritten by its plaintext though the next block
        // still needs it for the XOR; this fails if the loop doesn't keep a copy.
        sm4::cbcDecrypt(dec, chain.data(), buf.data(), buf.data(), blocks);
        EXPECT_EQ(plain, buf);

        Bytes ecb = opensslSm4(false, true, kStdKey, nullptr, plain);
        ecb.resize(plain.size());
        buf = plain;
        sm4::cryptBlocks(enc, buf.data(), buf.data(), blocks);
        EXPECT_EQ(ecb, buf);
        sm4::cryptBlocks(dec, buf.data(), buf.data(), blocks);
        EXPECT_EQ(plain, buf);
    }
}

// Random lengths and random piece sizes, ECB and CBC, against OpenSSL; the
// engine's decryption restores the plaintext.
TEST_F(Sm4, AgreesWithOpensslInPieces) {
    std::mt19937 rng(20260101);
    for (bool cbc : {false, true}) {
        for (int round = 0; round < 60; ++round) {
            // Forty rounds stay below 100 bytes, where padding and partial blocks dominate; the
            // other twenty go up to 8999. A length of 0 is possible and yields just the padding
            // block.
            size_t len = rng() % (round < 40 ? 100 : 9000);
            Bytes plain = tevo::test::randomBytes(len, rng());
            Bytes key = tevo::test::randomBytes(16, rng()), iv = tevo::test::randomBytes(16, rng());
            std::vector<size_t> pieces;
            // Sizes run from 1 to 40 bytes, and about one in four gets up to 4999 more, so that
            // small and large updates mix within a message.
            for (int i = 0; i < 5; ++i) pieces.push_back(1 + rng() % 40 + (rng() % 4 == 0 ? rng() % 5000 : 0));
            SCOPED_TRACE(testing::Message() << "cbc=" << cbc << " len=" << len);

            Bytes expected = opensslSm4(cbc, true, key.data(), iv.data(), plain);
            EngineSymmCtxPtr enc = sm4Ctx(cbc ? kSymmModeSm4Cbc : kSymmModeSm4Ecb, key.data(), iv.data());
            EXPECT_EQ(expected, runPieces(enc.get(), true, plain, pieces));

            EngineSymmCtxPtr dec = sm4Ctx(cbc ? kSymmModeSm4Cbc : kSymmModeSm4Ecb, key.data(), iv.data(), kSymmDecrypt);
            // A new order makes the decryption split the data at other places than the encryption
            // did.
            std::shuffle(pieces.begin(), pieces.end(), rng);
            EXPECT_EQ(plain, runPieces(dec.get(), false, expected, pieces));

            // The one-shot call gets a fresh context, since enc has already been through its final
            // step.
            EngineSymmCtxPtr one = sm4Ctx(cbc ? kSymmModeSm4Cbc : kSymmModeSm4Ecb, key.data(), iv.data());
            Bytes out(len + 16);
            uint32_t outLen = 0;
            ASSERT_EQ(kOk, TEVO_Openssl_Encrypt(one.get(), plain.data(), static_cast<uint32_t>(len), out.data(), &outLen));
            out.resize(outLen);
            EXPECT_EQ(expected, out);
        }
    }
}

TEST_F(Sm4, PaddingAndHoldBackLengths) {
    Bytes iv(16, 0x5a);
    // 0 bytes: one block, the encryption of sixteen 0x10 bytes.
    {
        EngineSymmCtxPtr ctx = sm4Ctx(kSymmModeSm4Ecb, kStdKey, nullptr);
        uint8_t out[16];
        uint32_t n = 0;
        uint8_t none = 0;
        // The input pointer is valid even though the length is 0, so this tests empty input and
        // not a null argument.
        ASSERT_EQ(kOk, TEVO_Openssl_Encrypt(ctx.get(), &none, 0, out, &n));
        ASSERT_EQ(16u, n);
        sm4::RoundKeys enc;
        sm4::expandEncryptKey(kStdKey, &enc);
        uint8_t pad[16];
        std::memset(pad, 0x10, 16);
        // Builds the expected block with the raw block function, which adds no padding of its own.
        sm4::cryptBlock(enc, pad, pad);
        EXPECT_EQ(0, std::memcmp(out, pad, 16));
    }
    // 16 bytes give 32.
    {
        EngineSymmCtxPtr ctx = sm4Ctx(kSymmModeSm4Cbc, kStdKey, iv.data());
        uint8_t out[32];
        uint32_t n = 0;
        // A full block of input still gets padding, sixteen bytes of 0x10, because decryption
        // always has to find some to remove.
        ASSERT_EQ(kOk, TEVO_Openssl_Encrypt(ctx.get(), kStdKey, 16, out, &n));
        EXPECT_EQ(32u, n);
    }
    // 7 + 9 + 20 bytes: 0, 16, 16, then 16 at the final; decryption as 16 + 32: 0, 32, then 4.
    Bytes plain = tevo::test::randomBytes(36, 7);
    std::vector<uint32_t> encLens, decLens;
    EngineSymmCtxPtr enc = sm4Ctx(kSymmModeSm4Cbc, kStdKey, iv.data());
    // 7 bytes are held; 9 more complete a block, which goes out at once. 20 more give one block
    // and leave 4 bytes, which the final call pads with twelve 0x0c bytes.
    Bytes cipher = runPieces(enc.get(), true, plain, {7, 9, 20}, &encLens);
    EXPECT_EQ((std::vector<uint32_t>{0, 16, 16, 16}), encLens);
    EXPECT_EQ(opensslSm4(true, true, kStdKey, iv.data(), plain), cipher);
    EngineSymmCtxPtr dec = sm4Ctx(kSymmModeSm4Cbc, kStdKey, iv.data(), kSymmDecrypt);
    // The first 16 bytes are held back, as they could be the last block and contain the padding.
    // With 32 more, two blocks are released and the third waits for the final call, which strips
    // 12 bytes and returns 4.
    EXPECT_EQ(plain, runPieces(dec.get(), false, cipher, {16, 32}, &decLens));
    EXPECT_EQ((std::vector<uint32_t>{0, 32, 4}), decLens);
}

TEST_F(Sm4, BadLengthAndPaddingAreRefusedAndLogged) {
    std::string appData = tevo::test::freshCommonAppData();
    // Done after the fresh directory is set up, since engineLog reads the log from there.
    tevo::elog::resetPathForTest();
    uint8_t out[64];
    uint32_t n = 0;

    // 40 bytes of ciphertext: -160 at the final.
    EngineSymmCtxPtr ctx = sm4Ctx(kSymmModeSm4Ecb, kStdKey, nullptr, kSymmDecrypt);
    Bytes forty(40, 0x11);
    ASSERT_EQ(kOk, TEVO_Openssl_DecryptUpdate(ctx.get(), forty.data(), 40, out, &n));
    // 40 bytes are two blocks and 8 more. Those 8 show that the second block isn't the last, so
    // both are released, and the leftover makes the final call fail.
    EXPECT_EQ(32u, n);
    EXPECT_EQ(kErrSm4Length, TEVO_Openssl_DecryptFinal(ctx.get(), out, &n));
    // The inner function logs its reason first, then the entry point logs its name and result. The
    // code appears in decimal and as 32-bit two's complement: 2^32 - 160 is 0xFFFFFF60.
    EXPECT_EQ("#  ======> indata length error\n"
              "# ******>TEVO_Openssl_DecryptFinal, rv = -160:0xFFFFFF60\n",
              engineLog(appData, {"sm4_modes.cpp", "symm.cpp"}));

    // Last plaintext byte 0 or 17: -164.
    sm4::RoundKeys enc;
    sm4::expandEncryptKey(kStdKey, &enc);
    // The valid padding values are 1 to 16, so 0 and 17 are the nearest wrong ones on either side.
    for (uint8_t last : {uint8_t{0}, uint8_t{17}}) {
        uint8_t block[16] = {};
        block[15] = last;
        // Encrypting the raw block gives a ciphertext whose decryption ends in exactly the chosen
        // byte.
        sm4::cryptBlock(enc, block, block);
        EngineSymmCtxPtr d = sm4Ctx(kSymmModeSm4Ecb, kStdKey, nullptr, kSymmDecrypt);
        ASSERT_EQ(kOk, TEVO_Openssl_DecryptUpdate(d.get(), block, 16, out, &n));
        // The only block is held back, so the bad padding can't show before the final call.
        EXPECT_EQ(0u, n);
        EXPECT_EQ(kErrSm4Padding, TEVO_Openssl_DecryptFinal(d.get(), out, &n)) << int{last};
    }
    // Searches for the message instead of comparing the whole log, which also holds the lines from
    // the length error above.
    EXPECT_NE(std::string::npos, engineLog(appData, {"sm4_modes.cpp"}).find("#  ======>pad error\n"));
}

TEST_F(Sm4, ContextArguments) {
    EngineSymmCtxPtr ctx;
    uint8_t iv[16] = {};
    // Each refused call here spoils one argument: the IV missing for CBC, the direction, the key,
    // the key length and the mode. An unknown mode has its own code, kErrUnsupported.
    EXPECT_EQ(kErrArgument, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, 1, kStdKey, 16, nullptr, kSymmModeSm4Cbc));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, 2, kStdKey, 16, iv, kSymmModeSm4Cbc));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, 1, nullptr, 16, iv, kSymmModeSm4Cbc));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, 1, kStdKey, 8, iv, kSymmModeSm4Cbc));
    EXPECT_EQ(kErrUnsupported, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, 1, kStdKey, 16, iv, kSymmModeSm4Cbc + 1));
    // None of the refused calls may leave a context in the holder.
    EXPECT_FALSE(ctx);
    // ECB needs no IV, so the null refused above for CBC is accepted here.
    ASSERT_EQ(kOk, TEVO_Openssl_SymmAcquireContext(&ctx, kSymmSm4, 1, kStdKey, 16, nullptr, kSymmModeSm4Ecb));
    uint8_t out[32];
    uint32_t n = 0;
    EXPECT_EQ(kErrArgument, TEVO_Openssl_EncryptUpdate(ctx.get(), nullptr, 1, out, &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_EncryptUpdate(ctx.get(), kStdKey, 16, nullptr, &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_EncryptFinal(ctx.get(), out, nullptr));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_DecryptFinal(nullptr, out, &n));
    // Releasing null counts as success, so cleanup code needs no check of its own.
    EXPECT_EQ(kOk, TEVO_Openssl_SymmReleaseCtx(nullptr));
}

// Every block-loop path (portable, AES-NI/AVX2, GFNI/AVX2, GFNI/AVX-512)
// forced in turn; the ones this CPU lacks are refused and left out.
namespace {

// Returns the paths this CPU can run, in order from Portable upwards, and on the way checks that
// forcing one it lacks is refused. Callers loop over the result, so their ASSERT on forcePath
// should hold for each entry.
std::vector<sm4::Path> usablePaths() {
    std::vector<sm4::Path> paths;
    for (sm4::Path p : {sm4::Path::Portable, sm4::Path::AesniAvx2, sm4::Path::GfniAvx2, sm4::Path::GfniAvx512}) {
        if (sm4::pathAvailable(p))
            paths.push_back(p);
        else
            EXPECT_FALSE(sm4::forcePath(p)) << sm4::pathName(p);
    }
    return paths;
}

// Resets the path after each test, because a forced path outlasts the call and would otherwise
// carry over into later tests. TearDown also runs when an ASSERT ends the body early.
class Sm4Paths : public Sm4 {
  protected:
    void TearDown() override {
        sm4::forcePath(sm4::Path::Auto);
        Sm4::TearDown();
    }
};

}  // namespace

TEST_F(Sm4Paths, ForcingChoosesThePath) {
    for (sm4::Path p : usablePaths()) {
        ASSERT_TRUE(sm4::forcePath(p));
        EXPECT_EQ(p, sm4::activePath());
    }
    ASSERT_TRUE(sm4::forcePath(sm4::Path::Auto));
    // Auto must resolve to a concrete path, and activePath reports that one.
    EXPECT_NE(sm4::Path::Auto, sm4::activePath());
    // Printed for whoever reads the test output: it shows which kernels this machine covered, as
    // lacking ones are skipped without a failure.
    std::cout << "[ SM4 paths ] usable:";
    for (sm4::Path p : usablePaths()) std::cout << ' ' << sm4::pathName(p);
    std::cout << "; automatic: " << sm4::pathName(sm4::activePath()) << '\n';
}

// The GB/T 32907 example in every lane, for counts around the group sizes,
// both ways, in place and between buffers.
TEST_F(Sm4Paths, StandardVectorInEveryLane) {
    sm4::RoundKeys enc, dec;
    sm4::expandEncryptKey(kStdKey, &enc);
    sm4::expandDecryptKey(kStdKey, &dec);
    for (sm4::Path p : usablePaths()) {
        ASSERT_TRUE(sm4::forcePath(p));
        // Counts just below, at and just above 4, 8, 16, 32, 48 and 64 blocks exercise full groups
        // and their remainders; 100 is 64 + 32 + 4, so a long run ends in smaller groups.
        for (size_t blocks : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 48, 63, 64, 65, 100}) {
            SCOPED_TRACE(testing::Message() << sm4::pathName(p) << " blocks=" << blocks);
            Bytes plain, cipher;
            // ECB treats blocks independently, so copies of one plaintext must give copies of one
            // ciphertext, and a lane that goes wrong stands out.
            for (size_t b = 0; b < blocks; ++b) {
                plain.insert(plain.end(), kStdKey, kStdKey + 16);
                cipher.insert(cipher.end(), kStdCipher, kStdCipher + 16);
            }
            Bytes out(plain.size());
            sm4::cryptBlocks(enc, plain.data(), out.data(), blocks);
            EXPECT_EQ(cipher, out);
            // Decrypts in place, while the encryption above went from one buffer to another.
            sm4::cryptBlocks(dec, out.data(), out.data(), blocks);
            EXPECT_EQ(plain, out);
        }
    }
}

// The 1,000,000-fold encryption of the GB/T 32907 example, through each
// kernel with its groups full (every lane carries the same chain).
TEST_F(Sm4Paths, StandardVectorMillionIterationsEveryPath) {
    sm4::RoundKeys enc;
    sm4::expandEncryptKey(kStdKey, &enc);
    for (sm4::Path p : usablePaths()) {
        if (p == sm4::Path::Portable) continue;  // StandardVectorMillionIterations
        ASSERT_TRUE(sm4::forcePath(p));
        constexpr size_t kBlocks = 16;  // full groups on every kernel
        Bytes buf;
        for (size_t b = 0; b < kBlocks; ++b) buf.insert(buf.end(), kStdKey, kStdKey + 16);
        // Each pass encrypts all 16 blocks in place, and the lanes never mix, so each must end at
        // the single-block result.
        for (int i = 0; i < 1000000; ++i) sm4::cryptBlocks(enc, buf.data(), buf.data(), kBlocks);
        // Checks the lanes one by one so that a failure names the lane.
        for (size_t b = 0; b < kBlocks; ++b)
            EXPECT_EQ(0, std::memcmp(buf.data() + 16 * b, kStdCipherMillion, 16))
                << sm4::pathName(p) << " lane " << b;
    }
}

// Random keys, random block counts: ECB both ways and CBC both ways against
// OpenSSL, through the block functions, in place and not.
TEST_F(Sm4Paths, BlockLoopsAgreeWithOpenssl) {
    std::mt19937 rng(20261224);
    for (sm4::Path p : usablePaths()) {
        ASSERT_TRUE(sm4::forcePath(p));
        for (int round = 0; round < 40; ++round) {
            // Twenty rounds of 1 to 40 blocks stress the remainders, and twenty of up to 700 give
            // long runs of full groups.
            size_t blocks = 1 + rng() % (round < 20 ? 40 : 700);
            Bytes key = tevo::test::randomBytes(16, rng()), iv = tevo::test::randomBytes(16, rng());
            Bytes plain = tevo::test::randomBytes(16 * blocks, rng());
            SCOPED_TRACE(testing::Message() << sm4::pathName(p) << " blocks=" << blocks);
            sm4::RoundKeys enc, dec;
            // Expanded after the path is forced, so the key schedule as well as the block loop
            // runs on the path under test.
            sm4::expandEncryptKey(key.data(), &enc);
            sm4::expandDecryptKey(key.data(), &dec);

            Bytes ecb = opensslSm4(false, true, key.data(), nullptr, plain);
            ecb.resize(plain.size());
            Bytes out(plain.size());
            sm4::cryptBlocks(enc, plain.data(), out.data(), blocks);
            EXPECT_EQ(ecb, out);
            sm4::cryptBlocks(dec, out.data(), out.data(), blocks);
            EXPECT_EQ(plain, out);

            Bytes cbc = opensslSm4(true, true, key.data(), iv.data(), plain);
            cbc.resize(plain.size());
            Bytes chain = iv;
            sm4::cbcEncrypt(enc, chain.data(), plain.data(), out.data(), blocks);
            EXPECT_EQ(cbc, out);
            chain = iv;
            Bytes back(plain.size());
            // Decrypts into a separate buffer, leaving the ciphertext intact for the chain check
            // below.
            sm4::cbcDecrypt(dec, chain.data(), cbc.data(), back.data(), blocks);
            EXPECT_EQ(plain, back);
            // Decryption too must leave the last ciphertext block in chain, not the last plaintext
            // block.
            EXPECT_EQ(Bytes(cbc.end() - 16, cbc.end()), chain);
            chain = iv;
            // out still holds the ciphertext from cbcEncrypt, so this repeats the decryption in
            // place, where a group must save its ciphertext before overwriting it.
            sm4::cbcDecrypt(dec, chain.data(), out.data(), out.data(), blocks);
            EXPECT_EQ(plain, out);
        }
    }
}

// The contexts the file and envelope operations use, fed in random pieces
// (8192 among them), against OpenSSL, on every path.
TEST_F(Sm4Paths, ContextsAgreeWithOpensslInPieces) {
    std::mt19937 rng(8192);
    for (sm4::Path p : usablePaths()) {
        // Forced before the contexts are acquired, so their key setup and their updates use the
        // same path.
        ASSERT_TRUE(sm4::forcePath(p));
        for (bool cbc : {false, true}) {
            for (int round = 0; round < 12; ++round) {
                size_t len = rng() % (round < 6 ? 600 : 40000);
                Bytes plain = tevo::test::randomBytes(len, rng());
                Bytes key = tevo::test::randomBytes(16, rng()), iv = tevo::test::randomBytes(16, rng());
                // 8192 and the multiple of 16 (16 to 640 bytes) keep the block alignment as it
                // was, while the two free sizes shift it, so updates start both with and without
                // held bytes.
                std::vector<size_t> pieces = {8192, 1 + rng() % 300, 1 + rng() % 3000, 16 * (1 + rng() % 40)};
                std::shuffle(pieces.begin(), pieces.end(), rng);
                SCOPED_TRACE(testing::Message() << sm4::pathName(p) << " cbc=" << cbc << " len=" << len);
                uint32_t mode = cbc ? kSymmModeSm4Cbc : kSymmModeSm4Ecb;
                Bytes expected = opensslSm4(cbc, true, key.data(), iv.data(), plain);
                EngineSymmCtxPtr enc = sm4Ctx(mode, key.data(), iv.data());
                EXPECT_EQ(expected, runPieces(enc.get(), true, plain, pieces));
                EngineSymmCtxPtr dec = sm4Ctx(mode, key.data(), iv.data(), kSymmDecrypt);
                // Reordered so that decryption meets other piece boundaries than encryption.
                std::shuffle(pieces.begin(), pieces.end(), rng);
                EXPECT_EQ(plain, runPieces(dec.get(), false, expected, pieces));
            }
        }
    }
}

// The key schedule (through each kernel's S-box) gives the same round keys
// on every path, for random keys.
TEST_F(Sm4Paths, KeyScheduleIsTheSameOnEveryPath) {
    std::mt19937 rng(32907);
    for (int round = 0; round < 50; ++round) {
        Bytes key = tevo::test::randomBytes(16, rng());
        // Needed in each round, because the loop below leaves the last usable path forced; the
        // reference keys must come from the portable code.
        ASSERT_TRUE(sm4::forcePath(sm4::Path::Portable));
        sm4::RoundKeys want;
        sm4::expandEncryptKey(key.data(), &want);
        for (sm4::Path p : usablePaths()) {
            ASSERT_TRUE(sm4::forcePath(p));
            sm4::RoundKeys got;
            sm4::expandEncryptKey(key.data(), &got);
            // Compares the round key array itself. Equal arrays mean that keys expanded on one
            // path also work with the block loops of another.
            EXPECT_EQ(0, std::memcmp(want.rk, got.rk, sizeof want.rk)) << sm4::pathName(p);
        }
    }
}
