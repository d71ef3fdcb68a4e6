// Session keys: SM4 in every mode the token offers and triple DES (ECB, CBC;
// this project's identifiers), one-shot and in parts, against OpenSSL; keys
// exported under an external SM2 or RSA public key decrypt with OpenSSL to
// the key the token encrypts with; keys OpenSSL wraps to a container's
// encryption certificate import; MACs.
#include <cstring>
#include <random>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfSymmetricTest = SkfTest;

// Builds the parameters for EncryptInit, DecryptInit and MacInit. The IV length is taken from the
// vector, so an empty one gives IVLen 0, as ECB needs. A longer IV than the IV field holds must
// not be passed, since the copy does not check it.
BLOCKCIPHERPARAM cipherParam(const Bytes &iv, ULONG padding, ULONG feedBits = 0) {
    BLOCKCIPHERPARAM p{};
    if (!iv.empty()) std::memcpy(p.IV, iv.data(), iv.size());
    p.IVLen = static_cast<ULONG>(iv.size());
    p.PaddingType = padding;
    p.FeedBitLen = feedBits;
    return p;
}

// Runs one-shot and in parts (split at `split`) and checks both give `want`.
struct Runner {
    // The runner only borrows the function table and the key handle: the caller keeps both alive
    // and closes the handle. Each method starts with its own init, so one runner can encrypt and
    // decrypt in turn.
    const SkfApi &skf;
    HANDLE key;
    BLOCKCIPHERPARAM param;

    Bytes oneShot(bool encrypt, const Bytes &in) {
        EXPECT_EQ(SAR_OK, encrypt ? skf.EncryptInit(key, param) : skf.DecryptInit(key, param));
        // Padding adds at most one block of 16 bytes, so 32 spare bytes are enough for every mode
        // here.
        Bytes out(in.size() + 32);
        ULONG len = static_cast<ULONG>(out.size());
        // The driver's functions take a non-const pointer, so they are given a copy.
        Bytes data = in;
        ULONG rv = encrypt ? skf.Encrypt(key, data.data(), static_cast<ULONG>(data.size()), out.data(), &len)
                           : skf.Decrypt(key, data.data(), static_cast<ULONG>(data.size()), out.data(), &len);
        EXPECT_EQ(SAR_OK, rv);
        // A failed call returns an empty result, so the caller compares nothing left over in the
        // buffer.
        out.resize(rv == SAR_OK ? len : 0);
        return out;
    }

    // Feeds the input as two Update calls and a Final and joins their outputs. `split` must not be
    // larger than the input.
    Bytes inParts(bool encrypt, const Bytes &in, size_t split) {
        EXPECT_EQ(SAR_OK, encrypt ? skf.EncryptInit(key, param) : skf.DecryptInit(key, param));
        Bytes out;
        Bytes data = in;
        // With 37 bytes and a split at 10 the pieces are bytes 0 to 9 and 10 to 36. A split at 0
        // or at the end makes one piece empty, and Update must accept that too.
        for (auto [from, to] : {std::pair{size_t{0}, split}, std::pair{split, in.size()}}) {
            // A piece can yield more bytes than it brings in, because bytes held back from the
            // piece before may complete a block. The 32 spare bytes cover this.
            Bytes piece(to - from + 32);
            ULONG len = static_cast<ULONG>(piece.size());
            ULONG rv = encrypt ? skf.EncryptUpdate(key, data.data() + from, static_cast<ULONG>(to - from),
                                                   piece.data(), &len)
                               : skf.DecryptUpdate(key, data.data() + from, static_cast<ULONG>(to - from),
                                                   piece.data(), &len);
            EXPECT_EQ(SAR_OK, rv);
            if (rv == SAR_OK) out.insert(out.end(), piece.begin(), piece.begin() + len);
        }
        // Final delivers what Update held back, such as the padded last block. Only the joined
        // output is compared, so a driver may choose how to divide it between the calls.
        Bytes last(32);
        ULONG len = static_cast<ULONG>(last.size());
        ULONG rv = encrypt ? skf.EncryptFinal(key, last.data(), &len) : skf.DecryptFinal(key, last.data(), &len);
        EXPECT_EQ(SAR_OK, rv);
        if (rv == SAR_OK) out.insert(out.end(), last.begin(), last.begin() + len);
        return out;
    }
};

// One row of the cipher tables: the token's identifier, the matching OpenSSL mode, the padding and
// a data length for the tests that use one.
struct ModeCase {
    const char *name;
    ULONG alg;
    const char *mode;  // OpenSSL's name
    ULONG padding;
    size_t dataLen;
};
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

bool isDes3(ULONG alg) { return alg == SKF_EXT_3DES_ECB || alg == SKF_EXT_3DES_CBC; }
// Every identifier that is not one of the two triple DES ones is treated as SM4: a 16-byte key and
// 16-byte blocks, against 24 and 8 for triple DES. A row with another cipher would need these
// helpers extended.
size_t keyLenOf(ULONG alg) { return isDes3(alg) ? 24 : 16; }
size_t blockLenOf(ULONG alg) { return isDes3(alg) ? 8 : 16; }
bool isEcb(const ModeCase &c) { return std::string(c.mode) == "ECB"; }
// These modes accept any length without padding, so the test data need not be rounded to whole
// blocks.
bool isStream(const ModeCase &c) { return std::string(c.mode) == "CFB" || std::string(c.mode) == "OFB"; }

// OpenSSL's SM4 or DES-EDE3 in the row's mode and padding.
Bytes reference(const ModeCase &c, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data) {
    // Other padding values count as none, and the same flag goes to both ciphers, so the reference
    // follows the row just as the token's parameters do.
    bool pad = c.padding == SKF_PKCS5_PADDING;
    return isDes3(c.alg) ? des3(c.mode, encrypt, key, iv, data, pad) : sm4(c.mode, encrypt, key, iv, data, pad);
}

// A random IV of the row's block length (none for ECB) in its parameters.
BLOCKCIPHERPARAM rowParam(const ModeCase &c, uint32_t seed) {
    Bytes iv = isEcb(c) ? Bytes{} : tevo::test::randomBytes(blockLenOf(c.alg), seed);
    // The stream rows use SM4 and feed back its full block of 128 bits; the block modes leave the
    // feedback length at zero.
    return cipherParam(iv, c.padding, isStream(c) ? 128 : 0);
}
// Gives back the IV that rowParam put into the parameters, so that OpenSSL and the token start
// from the same one. For ECB it is empty.
Bytes ivOf(const BLOCKCIPHERPARAM &p) { return Bytes(p.IV, p.IV + p.IVLen); }

class SkfCipherModeTest : public SkfTest, public ::testing::WithParamInterface<ModeCase> {};

// The row's length and random ones (whole blocks where the mode pads
// nothing), one-shot and in two parts split at a random point, both ways.
TEST_P(SkfCipherModeTest, AgreesWithOpenSsl) {
    const ModeCase &c = GetParam();
    if (lacksTokenExtension(c.alg)) GTEST_SKIP() << "the driver has no triple DES";
    Bytes key = tevo::test::randomBytes(keyLenOf(c.alg), 31);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), c.alg, &h));
    Runner r{skf, h, rowParam(c, 33)};
    const size_t block = blockLenOf(c.alg);
    // The generator is seeded from the row, so lengths and splits repeat from run to run but
    // differ between rows.
    std::mt19937 rng(static_cast<uint32_t>(c.alg * 131 + c.padding * 17 + c.dataLen));
    std::vector<size_t> lengths{c.dataLen};
    for (int i = 0; i < 3; ++i) {
        size_t n = 1 + rng() % 200;
        // Rounds up to whole blocks, since these rows have no padding to fill the last one: 50
        // becomes 64 with 16-byte blocks and 56 with 8-byte blocks.
        if (!isStream(c) && c.padding == SKF_NO_PADDING) n = (n + block - 1) / block * block;
        lengths.push_back(n);
    }
    for (size_t n : lengths) {
        SCOPED_TRACE("length " + std::to_string(n));
        Bytes plain = tevo::test::randomBytes(n, 32 + static_cast<uint32_t>(n));
        // Both encryptions are compared with OpenSSL's ciphertext and both decryptions start from
        // it. An error that the token makes in the same way in both directions would therefore
        // still be noticed.
        Bytes want = reference(c, true, key, ivOf(r.param), plain);
        EXPECT_EQ(want, r.oneShot(true, plain));
        // The remainder runs from 0 to n, so either of the two parts may be empty.
        EXPECT_EQ(want, r.inParts(true, plain, rng() % (n + 1)));
        EXPECT_EQ(plain, r.oneShot(false, want));
        // The split is drawn from the ciphertext's length, which padding makes longer: 37 bytes
        // become 48 with SM4 and 40 with triple DES.
        EXPECT_EQ(plain, r.inParts(false, want, rng() % (want.size() + 1)));
    }
    EXPECT_EQ(SAR_OK, skf.CloseHandle(h));
}

// A length of 37 ends inside a block for both ciphers. The whole-block rows with padding cover the
// case where a full block of padding is added: 32 bytes become 48 with SM4, and 16 become 24 with
// triple DES.
INSTANTIATE_TEST_SUITE_P(
    Modes, SkfCipherModeTest,
    ::testing::Values(ModeCase{"EcbNoPadding", SGD_SM4_ECB, "ECB", SKF_NO_PADDING, 64},
                      ModeCase{"EcbPadding", SGD_SM4_ECB, "ECB", SKF_PKCS5_PADDING, 37},
                      ModeCase{"CbcNoPadding", SGD_SM4_CBC, "CBC", SKF_NO_PADDING, 48},
                      ModeCase{"CbcPadding", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 37},
                      ModeCase{"CbcPaddingWholeBlocks", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 32},
                      ModeCase{"Cfb", SGD_SM4_CFB, "CFB", SKF_NO_PADDING, 37},
                      ModeCase{"Ofb", SGD_SM4_OFB, "OFB", SKF_NO_PADDING, 37},
                      ModeCase{"Des3EcbNoPadding", SKF_EXT_3DES_ECB, "ECB", SKF_NO_PADDING, 40},
                      ModeCase{"Des3EcbPadding", SKF_EXT_3DES_ECB, "ECB", SKF_PKCS5_PADDING, 37},
                      ModeCase{"Des3CbcNoPadding", SKF_EXT_3DES_CBC, "CBC", SKF_NO_PADDING, 24},
                      ModeCase{"Des3CbcPadding", SKF_EXT_3DES_CBC, "CBC", SKF_PKCS5_PADDING, 37},
                      ModeCase{"Des3CbcPaddingWholeBlocks", SKF_EXT_3DES_CBC, "CBC", SKF_PKCS5_PADDING, 16}),
    [](const auto &i) { return std::string(i.param.name); });

// The block modes, without padding for the length rules and with it for the
// padding rules.
class SkfBlockModeTest : public SkfTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // A fatal failure in the base set-up ends this one as well, before `dev` is used. The skip
    // comes before the key is set, so `h` is still null then.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SkfTest::SetUp());
        if (lacksTokenExtension(GetParam().alg)) GTEST_SKIP() << "the driver has no triple DES";
        key = tevo::test::randomBytes(keyLenOf(GetParam().alg), 3);
        ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), GetParam().alg, &h));
    }
    void TearDown() override {
        // The handle is null when the set-up skipped or failed early. It was made on the device,
        // so it is closed before the base class tears down.
        if (h) skf.CloseHandle(h);
        SkfTest::TearDown();
    }
    // The code of a one-shot call, or of Update then Final, on `in`.
    ULONG oneShot(bool encrypt, Bytes in) {
        // These helpers return only the driver's code and drop the output, and they do no init:
        // the test calls init() first with the parameters it wants to try.
        Bytes out(in.size() + 32);
        ULONG len = static_cast<ULONG>(out.size()), n = static_cast<ULONG>(in.size());
        return encrypt ? skf.Encrypt(h, in.data(), n, out.data(), &len)
                       : skf.Decrypt(h, in.data(), n, out.data(), &len);
    }
    ULONG inParts(bool encrypt, Bytes in) {
        Bytes out(in.size() + 32);
        ULONG len = static_cast<ULONG>(out.size()), n = static_cast<ULONG>(in.size());
        ULONG rv = encrypt ? skf.EncryptUpdate(h, in.data(), n, out.data(), &len)
                           : skf.DecryptUpdate(h, in.data(), n, out.data(), &len);
        // A driver may refuse a wrong length or padding in Update or only in Final. The first
        // error is returned, so the tests accept either place.
        if (rv != SAR_OK) return rv;
        len = static_cast<ULONG>(out.size());
        return encrypt ? skf.EncryptFinal(h, out.data(), &len) : skf.DecryptFinal(h, out.data(), &len);
    }
    ULONG init(bool encrypt, const BLOCKCIPHERPARAM &p) {
        return encrypt ? skf.EncryptInit(h, p) : skf.DecryptInit(h, p);
    }

    Bytes key;
    HANDLE h = nullptr;
};

TEST_P(SkfBlockModeTest, WrongLengthsAreRefused) {
    const ModeCase &c = GetParam();
    const size_t block = blockLenOf(c.alg);
    // The rows of this suite have no padding, so `plain` has none either; `padded` differs from it
    // in the padding type alone and keeps the same IV.
    BLOCKCIPHERPARAM plain = rowParam(c, 4), padded = plain;
    padded.PaddingType = SKF_PKCS5_PADDING;
    // That is 24 bytes for SM4 and 12 for triple DES, never a multiple of the block length.
    Bytes partial(block + block / 2, 0x11);  // one block and a half
    for (bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        ASSERT_EQ(SAR_OK, init(encrypt, plain));
        EXPECT_EQ(SAR_INDATALENERR, oneShot(encrypt, partial)) << "no padding: whole blocks only";
        // Every attempt follows its own init, so the refusal comes from this input and not from
        // the failed operation before it.
        ASSERT_EQ(SAR_OK, init(encrypt, plain));
        EXPECT_EQ(SAR_INDATALENERR, inParts(encrypt, partial));
        if (!isEcb(c)) {
            // With 16-byte blocks this tries 8 and 32, with 8-byte blocks 4 and 16. Only IVLen is
            // changed, so the length must be checked in init, before any data arrives.
            for (size_t ivLen : {block / 2, block * 2}) {  // the other cipher's among them
                BLOCKCIPHERPARAM p = plain;
                p.IVLen = static_cast<ULONG>(ivLen);
                EXPECT_EQ(SAR_INVALIDPARAMERR, init(encrypt, p)) << "IV of " << ivLen << " bytes";
            }
        }
    }
    // Only decryption is tried with padding, since encryption then takes any length. The exact
    // code is left open, because both a length error and a padding error describe this input.
    ASSERT_EQ(SAR_OK, init(false, padded));
    EXPECT_NE(SAR_OK, oneShot(false, partial)) << "a padded ciphertext is whole blocks";
    ASSERT_EQ(SAR_OK, init(false, padded));
    EXPECT_NE(SAR_OK, inParts(false, partial));
}

// Decrypted blocks whose end is no PKCS#7 padding: a zero, a count above the
// block length, a count the bytes before it do not repeat.
TEST_P(SkfBlockModeTest, BadPaddingIsRefused) {
    const ModeCase &c = GetParam();
    const size_t block = blockLenOf(c.alg);
    BLOCKCIPHERPARAM param = rowParam(c, 6);
    param.PaddingType = SKF_PKCS5_PADDING;
    // OpenSSL encrypts the blocks without adding padding, so after decryption the token finds
    // exactly the last byte chosen below.
    ModeCase raw = c;
    raw.padding = SKF_NO_PADDING;
    for (int bad = 0; bad < 3; ++bad) {
        Bytes last(2 * block, 0x77);
        // For SM4 the last bytes tried are 0, 17 and 3, for triple DES 0, 9 and 3. The 3 is within
        // range, but the two bytes before it are 0x77 and not 3.
        last.back() = bad == 0 ? 0 : bad == 1 ? static_cast<uint8_t>(block + 1) : 3;
        SCOPED_TRACE("last byte " + std::to_string(last.back()));
        Bytes cipher = reference(raw, true, key, ivOf(param), last);
        // The init is repeated before the run in parts, because the refused one-shot call must not
        // decide what the next one returns.
        ASSERT_EQ(SAR_OK, skf.DecryptInit(h, param));
        EXPECT_EQ(SAR_DECRYPTPADERR, oneShot(false, cipher));
        ASSERT_EQ(SAR_OK, skf.DecryptInit(h, param));
        EXPECT_EQ(SAR_DECRYPTPADERR, inParts(false, cipher));
    }
}

// The data length is zero because these tests build their own input from the block length.
INSTANTIATE_TEST_SUITE_P(Modes, SkfBlockModeTest,
                         ::testing::Values(ModeCase{"Sm4Ecb", SGD_SM4_ECB, "ECB", SKF_NO_PADDING, 0},
                                           ModeCase{"Sm4Cbc", SGD_SM4_CBC, "CBC", SKF_NO_PADDING, 0},
                                           ModeCase{"Des3Ecb", SKF_EXT_3DES_ECB, "ECB", SKF_NO_PADDING, 0},
                                           ModeCase{"Des3Cbc", SKF_EXT_3DES_CBC, "CBC", SKF_NO_PADDING, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(SkfSymmetricTest, OutputLengthProtocol) {
    // 37 bytes fill two blocks and part of a third, so the padded result has 48 bytes.
    Bytes key(16, 7), data(37, 8);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_ECB, &h));
    ASSERT_EQ(SAR_OK, skf.EncryptInit(h, cipherParam({}, SKF_PKCS5_PADDING)));
    ULONG len = 0;
    ASSERT_EQ(SAR_OK, skf.Encrypt(h, data.data(), 37, nullptr, &len));
    // The length reported in advance may be an upper bound, so only a value below 48 is wrong. The
    // exact length is checked after the real call.
    EXPECT_GE(len, 48u);
    Bytes small(16);
    len = static_cast<ULONG>(small.size());
    // A buffer of one block is too short. The call must say so and report the length again, and
    // the next buffer is sized from that report.
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.Encrypt(h, data.data(), 37, small.data(), &len));
    EXPECT_GE(len, 48u);
    Bytes out(len);
    // Neither the length query nor the refused call may use up the operation, because there is no
    // second EncryptInit before this.
    ASSERT_EQ(SAR_OK, skf.Encrypt(h, data.data(), 37, out.data(), &len)) << "the operation survives a length query";
    EXPECT_EQ(sm4("ECB", true, key, {}, data, true), Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(h);
}

TEST_F(SkfSymmetricTest, HardwareOnlyAlgorithmsAreNotSupported) {
    // The buffer is longer than any key used in this suite, so the answer does not turn on a short
    // key.
    Bytes key(32, 9);
    for (ULONG alg : {SGD_SM1_ECB, SGD_SM1_CBC, SGD_SM1_CFB, SGD_SM1_OFB, SGD_SM1_MAC, SGD_SSF33_ECB, SGD_SSF33_CBC,
                      SGD_SSF33_CFB, SGD_SSF33_OFB, SGD_SSF33_MAC}) {
        HANDLE h = nullptr;
        // The particular code matters here: any other error would not tell the caller that the
        // algorithm itself is unavailable.
        EXPECT_EQ(SAR_NOTSUPPORTYETERR, skf.SetSymmKey(dev, key.data(), alg, &h)) << std::hex << alg;
    }
}

// Identifiers next to this token's own (other triple DES modes, a mask of
// both, AES), and the triple DES keys make no MAC.
TEST_F(SkfSymmetricTest, OtherIdentifiersAreNotSupported) {
    if (!testingOwnToken()) GTEST_SKIP() << "what else another driver takes is its own";
    Bytes key(32, 10), iv(16, 11);
    HANDLE h = nullptr;
    for (ULONG alg : {0x0u, 0x2000u, 0x2003u, 0x2004u, 0x2008u, 0x2010u, 0x4001u, 0x4002u})
        EXPECT_EQ(SAR_NOTSUPPORTYETERR, skf.SetSymmKey(dev, key.data(), alg, &h)) << std::hex << alg;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SKF_EXT_3DES_CBC, &h));
    // The IV has the 8 bytes that triple DES takes, so the refusal below is about the algorithm
    // and not about the parameters.
    BLOCKCIPHERPARAM param = cipherParam(Bytes(8, 1), SKF_NO_PADDING);
    HANDLE mac = nullptr;
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, skf.MacInit(h, &param, &mac));
    skf.CloseHandle(h);
}

// The length must be at least 7, since the run in parts sends 7 bytes first, and a whole number of
// blocks when there is no padding.
struct MacCase {
    const char *name;
    ULONG padding;
    size_t dataLen;
};
void PrintTo(const MacCase &c, std::ostream *os) { *os << c.name; }

class SkfMacTest : public SkfTest, public ::testing::WithParamInterface<MacCase> {};

// The MAC is the last block of the CBC encryption under the IV, of the data
// padded as for encryption; one-shot and in parts agree.
TEST_P(SkfMacTest, IsTheLastCbcBlock) {
    const MacCase &c = GetParam();
    Bytes key = tevo::test::randomBytes(16, 41), iv = tevo::test::randomBytes(16, 42);
    Bytes data = tevo::test::randomBytes(c.dataLen, 43);
    Bytes cbc = sm4("CBC", true, key, iv, data, c.padding == SKF_PKCS5_PADDING);
    // 30 bytes pad to 32, so the MAC is the second block. 32 bytes pad to 48, and the MAC is then
    // the third block, which encrypts nothing but padding.
    Bytes want(cbc.end() - 16, cbc.end());
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_MAC, &h));
    BLOCKCIPHERPARAM param = cipherParam(iv, c.padding);

    HANDLE mac = nullptr;
    // MacInit makes a handle of its own from the key handle, so the key stays usable for the
    // second run and both handles have to be closed.
    ASSERT_EQ(SAR_OK, skf.MacInit(h, &param, &mac));
    Bytes out(16);
    ULONG len = 16;
    ASSERT_EQ(SAR_OK, skf.Mac(mac, data.data(), static_cast<ULONG>(data.size()), out.data(), &len));
    EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(mac);

    // A new MAC handle starts again from the IV, so nothing from the one-shot run enters the
    // result in parts.
    ASSERT_EQ(SAR_OK, skf.MacInit(h, &param, &mac));
    // The first part ends inside a block, so the token has to keep 7 bytes and join them with the
    // next 9 before it can encrypt.
    ASSERT_EQ(SAR_OK, skf.MacUpdate(mac, data.data(), 7));
    ASSERT_EQ(SAR_OK, skf.MacUpdate(mac, data.data() + 7, static_cast<ULONG>(data.size() - 7)));
    // The length is the capacity going in and the size written coming out, so it is set again
    // before each use.
    len = 16;
    ASSERT_EQ(SAR_OK, skf.MacFinal(mac, out.data(), &len));
    EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(mac);
    skf.CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Padding, SkfMacTest,
                         ::testing::Values(MacCase{"NoPadding", SKF_NO_PADDING, 64},
                                           MacCase{"PaddingPartialBlock", SKF_PKCS5_PADDING, 30},
                                           MacCase{"PaddingWholeBlocks", SKF_PKCS5_PADDING, 32}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(SkfSymmetricTest, MacWithoutPaddingNeedsWholeBlocks) {
    Bytes key(16, 44), iv(16, 45), data(30, 46), out(16);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_MAC, &h));
    BLOCKCIPHERPARAM param = cipherParam(iv, SKF_NO_PADDING);
    HANDLE mac = nullptr;
    // The init succeeds, because the length is not known yet; the 30 bytes, which are not a
    // multiple of 16, are refused by Mac.
    ASSERT_EQ(SAR_OK, skf.MacInit(h, &param, &mac));
    ULONG len = 16;
    EXPECT_EQ(SAR_INDATALENERR, skf.Mac(mac, data.data(), 30, out.data(), &len));
    skf.CloseHandle(mac);
    skf.CloseHandle(h);
}

// `key` is the key behind the token's handle: the token's encryption equals
// OpenSSL's under `key` in the row's cipher and mode, and decrypts back.
void expectHandleHoldsKey(const SkfApi &skf, HANDLE h, const Bytes &key, const ModeCase &c) {
    // The handle gives no access to its key, so the key is recognised by its effect: another key
    // would give a different ciphertext. The caller still owns the handle.
    Runner r{skf, h, rowParam(c, 51)};
    Bytes plain = tevo::test::randomBytes(c.dataLen, 52);
    Bytes want = reference(c, true, key, ivOf(r.param), plain);
    EXPECT_EQ(want, r.oneShot(true, plain));
    EXPECT_EQ(plain, r.oneShot(false, want));
}

// The session key export tests run these modes of the table above.
const auto kModes = ::testing::Values(ModeCase{"EcbNoPadding", SGD_SM4_ECB, "ECB", SKF_NO_PADDING, 64},
                                      ModeCase{"EcbPadding", SGD_SM4_ECB, "ECB", SKF_PKCS5_PADDING, 37},
                                      ModeCase{"CbcPadding", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 37},
                                      ModeCase{"Cfb", SGD_SM4_CFB, "CFB", SKF_NO_PADDING, 37},
                                      ModeCase{"Ofb", SGD_SM4_OFB, "OFB", SKF_NO_PADDING, 37},
                                      ModeCase{"Des3EcbNoPadding", SKF_EXT_3DES_ECB, "ECB", SKF_NO_PADDING, 40},
                                      ModeCase{"Des3CbcPadding", SKF_EXT_3DES_CBC, "CBC", SKF_PKCS5_PADDING, 37});

class SkfSessionKeyExportTest : public SkfTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // The skip happens here, so the test bodies need no check of their own and create no
    // application or keys for a cipher the driver lacks.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SkfTest::SetUp());
        if (lacksTokenExtension(GetParam().alg)) GTEST_SKIP() << "the driver has no triple DES";
    }
};

TEST_P(SkfSessionKeyExportTest, UnderSm2DecryptsWithOpenSsl) {
    const size_t keyLen = keyLenOf(GetParam().alg);
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    genSm2(c);
    // The recipient's private key exists only in OpenSSL, so the session key can be recovered
    // without help from the token.
    Pkey peer = newSm2Key();
    ECCPUBLICKEYBLOB peerPub = sm2PublicBlob(peer.get());
    // The 64 bytes after the header leave ample room for the longest session key here, which has
    // 24.
    Bytes blob(ECCCIPHERBLOB_HEADER_LEN + 64, 0);
    auto *cipher = reinterpret_cast<ECCCIPHERBLOB *>(blob.data());
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.ECCExportSessionKey(c, GetParam().alg, &peerPub, cipher, &h));
    // The encrypted part of an SM2 ciphertext is as long as its plaintext, so this is already the
    // key length: 16 for SM4, 24 for triple DES.
    EXPECT_EQ(keyLen, cipher->CipherLen);
    Bytes key;
    ASSERT_TRUE(sm2Decrypt(peer.get(), cipher, &key));
    ASSERT_EQ(keyLen, key.size());
    // The token returned the key twice, as a ciphertext and as a handle; this shows that both
    // stand for the same key.
    expectHandleHoldsKey(skf, h, key, GetParam());
    skf.CloseHandle(h);
}

TEST_P(SkfSessionKeyExportTest, UnderRsaDecryptsWithOpenSsl) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    genRsa(c, 1024);
    // The peer's modulus is twice as long as the container's, so a result of 256 bytes shows that
    // the peer's key was used; the container's would give 128.
    Pkey peer = newRsaKey(2048);
    RSAPUBLICKEYBLOB peerPub = rsaPublicBlob(peer.get());
    Bytes wrapped(256);
    ULONG len = static_cast<ULONG>(wrapped.size());
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.RSAExportSessionKey(c, GetParam().alg, &peerPub, wrapped.data(), &len, &h));
    ASSERT_EQ(256u, len);
    Bytes key;
    ASSERT_TRUE(rsaDecryptPkcs1(peer.get(), wrapped, &key));
    // The padding is removed by the decryption, so what remains must be exactly the key that the
    // identifier calls for.
    ASSERT_EQ(keyLenOf(GetParam().alg), key.size());
    expectHandleHoldsKey(skf, h, key, GetParam());
    skf.CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Modes, SkfSessionKeyExportTest, kModes,
                         [](const auto &i) { return std::string(i.param.name); });

// One row of the import table: the kind of key pair that unwraps the session key, and the cipher
// that the session key is for.
struct ImportCase {
    const char *name;
    bool rsa;  // else SM2
    ModeCase cipher;
};
void PrintTo(const ImportCase &c, std::ostream *os) { *os << c.name; }

// A container whose encryption key pair (made by OpenSSL, imported wrapped
// to the signing key made on the token) has its certificate on the token.
class SkfSessionKeyImportTest : public SkfTest, public ::testing::WithParamInterface<ImportCase> {
protected:
    // The order matters: the signing key comes first, because the encryption pair arrives wrapped
    // to it, and the certificate is made last from the imported pair's public key.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SkfTest::SetUp());
        if (lacksTokenExtension(GetParam().cipher.alg)) GTEST_SKIP() << "the driver has no triple DES";
        HAPPLICATION app = userApp();
        ASSERT_NE(nullptr, app);
        c = createContainer(app, "C");
        if (GetParam().rsa) {
            Pkey signKey = rsaKeyFromBlob(genRsa(c, 1024));
            encKey = newRsaKey(1024);
            Bytes symKey = tevo::test::randomBytes(16, 61);
            Bytes wrapped = rsaEncryptPkcs1(signKey.get(), symKey);
            // The wrapping cipher is SM4-ECB for every RSA row, whatever cipher the row tests
            // later; the row's own cipher is used only for the session key.
            Bytes encrypted = sm4("ECB", true, symKey, {}, rsaPrivateKeyDer(encKey.get()), true);
            ASSERT_EQ(SAR_OK, skf.ImportRSAKeyPair(c, SGD_SM4_ECB, wrapped.data(), static_cast<ULONG>(wrapped.size()),
                                                   encrypted.data(), static_cast<ULONG>(encrypted.size())));
        } else {
            Pkey signKey = sm2KeyFromBlob(genSm2(c));
            encKey = newSm2Key();
            // The envelope already carries its encrypted session key, so unlike the RSA branch
            // nothing is wrapped separately.
            Bytes env = sm2EnvelopedKeyBlob(signKey.get(), encKey.get());
            ASSERT_EQ(SAR_OK, skf.ImportECCKeyPair(c, reinterpret_cast<ENVELOPEDKEYBLOB *>(env.data())));
        }
        // With a null issuer the certificate is signed by the encryption key itself. FALSE in the
        // import below marks it as the encryption certificate.
        Bytes cert = certificateDer(encKey.get(), nullptr, "C enc", 2);
        ASSERT_EQ(SAR_OK, skf.ImportCertificate(c, FALSE, cert.data(), static_cast<ULONG>(cert.size())));
    }

    // `key` wrapped by OpenSSL to the key of the container's encryption
    // certificate, as read back from the token.
    Bytes wrapToContainer(const Bytes &key) {
        // The buffer is larger than the certificate and is cut to the length the token reports, so
        // that only the DER itself is parsed.
        Bytes cert(4096);
        ULONG len = static_cast<ULONG>(cert.size());
        EXPECT_EQ(SAR_OK, skf.ExportCertificate(c, FALSE, cert.data(), &len));
        cert.resize(len);
        // The recipient is taken from the certificate and not from `encKey`, so a certificate that
        // does not match the private key on the token would make the import fail.
        Pkey recipient = certificatePublicKey(cert);
        return GetParam().rsa ? rsaEncryptPkcs1(recipient.get(), key) : sm2EncryptToBlob(recipient.get(), key);
    }

    HCONTAINER c = nullptr;
    Pkey encKey;
};

TEST_P(SkfSessionKeyImportTest, KeyWrappedByOpenSslImports) {
    const ModeCase &mode = GetParam().cipher;
    // The key is chosen here and known to the test, so the imported handle can be compared
    // directly with OpenSSL under the same bytes.
    Bytes key = tevo::test::randomBytes(keyLenOf(mode.alg), 62);
    Bytes wrapped = wrapToContainer(key);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.ImportSessionKey(c, mode.alg, wrapped.data(), static_cast<ULONG>(wrapped.size()), &h));
    expectHandleHoldsKey(skf, h, key, mode);
    skf.CloseHandle(h);

    // The key is as long as the identifier's cipher takes.
    ULONG other = isDes3(mode.alg) ? static_cast<ULONG>(SGD_SM4_ECB) : static_cast<ULONG>(SKF_EXT_3DES_ECB);
    // The wrapped key is intact but has the wrong length for this identifier: 24 bytes offered as
    // SM4, or 16 offered as triple DES.
    EXPECT_NE(SAR_OK, skf.ImportSessionKey(c, other, wrapped.data(), static_cast<ULONG>(wrapped.size()), &h));
    // Tries 8 and 24 bytes for SM4, 16 and 32 for triple DES. These keys unwrap correctly, so the
    // refusal has to come from a check of the length after unwrapping.
    for (size_t n : {keyLenOf(mode.alg) - 8, keyLenOf(mode.alg) + 8}) {
        Bytes wrong = wrapToContainer(tevo::test::randomBytes(n, 63));
        EXPECT_NE(SAR_OK, skf.ImportSessionKey(c, mode.alg, wrong.data(), static_cast<ULONG>(wrong.size()), &h))
            << n << "-byte key";
    }
}

// The RSA rows cover triple DES only, while the SM2 rows add SM4-CBC. Lengths of 32 go with the
// rows without padding, because they are whole blocks for both ciphers.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, SkfSessionKeyImportTest,
    ::testing::Values(ImportCase{"RsaDes3Ecb", true, {"", SKF_EXT_3DES_ECB, "ECB", SKF_NO_PADDING, 32}},
                      ImportCase{"RsaDes3Cbc", true, {"", SKF_EXT_3DES_CBC, "CBC", SKF_PKCS5_PADDING, 37}},
                      ImportCase{"Sm2Des3Ecb", false, {"", SKF_EXT_3DES_ECB, "ECB", SKF_PKCS5_PADDING, 37}},
                      ImportCase{"Sm2Des3Cbc", false, {"", SKF_EXT_3DES_CBC, "CBC", SKF_NO_PADDING, 32}},
                      ImportCase{"Sm2Sm4Cbc", false, {"", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 37}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace skfconf
