// Session keys: SM4 in every mode the token offers, one-shot and in parts,
// against OpenSSL; keys exported under an external SM2 or RSA public key
// decrypt with OpenSSL to the key the token encrypts with; MACs.
#include <cstring>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfSymmetricTest = SkfTest;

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
    const SkfApi &skf;
    HANDLE key;
    BLOCKCIPHERPARAM param;

    Bytes oneShot(bool encrypt, const Bytes &in) {
        EXPECT_EQ(SAR_OK, encrypt ? skf.EncryptInit(key, param) : skf.DecryptInit(key, param));
        Bytes out(in.size() + 32);
        ULONG len = static_cast<ULONG>(out.size());
        Bytes data = in;
        ULONG rv = encrypt ? skf.Encrypt(key, data.data(), static_cast<ULONG>(data.size()), out.data(), &len)
                           : skf.Decrypt(key, data.data(), static_cast<ULONG>(data.size()), out.data(), &len);
        EXPECT_EQ(SAR_OK, rv);
        out.resize(rv == SAR_OK ? len : 0);
        return out;
    }

    Bytes inParts(bool encrypt, const Bytes &in, size_t split) {
        EXPECT_EQ(SAR_OK, encrypt ? skf.EncryptInit(key, param) : skf.DecryptInit(key, param));
        Bytes out;
        Bytes data = in;
        for (auto [from, to] : {std::pair{size_t{0}, split}, std::pair{split, in.size()}}) {
            Bytes piece(to - from + 32);
            ULONG len = static_cast<ULONG>(piece.size());
            ULONG rv = encrypt ? skf.EncryptUpdate(key, data.data() + from, static_cast<ULONG>(to - from),
                                                   piece.data(), &len)
                               : skf.DecryptUpdate(key, data.data() + from, static_cast<ULONG>(to - from),
                                                   piece.data(), &len);
            EXPECT_EQ(SAR_OK, rv);
            if (rv == SAR_OK) out.insert(out.end(), piece.begin(), piece.begin() + len);
        }
        Bytes last(32);
        ULONG len = static_cast<ULONG>(last.size());
        ULONG rv = encrypt ? skf.EncryptFinal(key, last.data(), &len) : skf.DecryptFinal(key, last.data(), &len);
        EXPECT_EQ(SAR_OK, rv);
        if (rv == SAR_OK) out.insert(out.end(), last.begin(), last.begin() + len);
        return out;
    }
};

struct ModeCase {
    const char *name;
    ULONG alg;
    const char *mode;  // OpenSSL's name
    ULONG padding;
    size_t dataLen;
};
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class SkfSm4ModeTest : public SkfTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SkfSm4ModeTest, AgreesWithOpenSsl) {
    const ModeCase &c = GetParam();
    Bytes key = tevo::test::randomBytes(16, 31), plain = tevo::test::randomBytes(c.dataLen, 32);
    bool ecb = std::string(c.mode) == "ECB";
    Bytes iv = ecb ? Bytes{} : tevo::test::randomBytes(16, 33);
    bool stream = std::string(c.mode) == "CFB" || std::string(c.mode) == "OFB";
    Bytes want = sm4(c.mode, true, key, iv, plain, c.padding == SKF_PKCS5_PADDING);

    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), c.alg, &h));
    Runner r{skf, h, cipherParam(iv, c.padding, stream ? 128 : 0)};
    EXPECT_EQ(want, r.oneShot(true, plain));
    EXPECT_EQ(want, r.inParts(true, plain, 5));
    EXPECT_EQ(plain, r.oneShot(false, want));
    EXPECT_EQ(plain, r.inParts(false, want, want.size() - 3));
    EXPECT_EQ(SAR_OK, skf.CloseHandle(h));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SkfSm4ModeTest,
    ::testing::Values(ModeCase{"EcbNoPadding", SGD_SM4_ECB, "ECB", SKF_NO_PADDING, 64},
                      ModeCase{"EcbPadding", SGD_SM4_ECB, "ECB", SKF_PKCS5_PADDING, 37},
                      ModeCase{"CbcNoPadding", SGD_SM4_CBC, "CBC", SKF_NO_PADDING, 48},
                      ModeCase{"CbcPadding", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 37},
                      ModeCase{"CbcPaddingWholeBlocks", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 32},
                      ModeCase{"Cfb", SGD_SM4_CFB, "CFB", SKF_NO_PADDING, 37},
                      ModeCase{"Ofb", SGD_SM4_OFB, "OFB", SKF_NO_PADDING, 37}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(SkfSymmetricTest, BlockModesWithoutPaddingNeedWholeBlocks) {
    Bytes key(16, 3), data(37, 4), out(64);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_ECB, &h));
    ASSERT_EQ(SAR_OK, skf.EncryptInit(h, cipherParam({}, SKF_NO_PADDING)));
    ULONG len = static_cast<ULONG>(out.size());
    EXPECT_EQ(SAR_INDATALENERR, skf.Encrypt(h, data.data(), 37, out.data(), &len));
    skf.CloseHandle(h);
}

TEST_F(SkfSymmetricTest, BadPaddingIsReported) {
    Bytes key(16, 5), iv(16, 6);
    Bytes block(16, 0x77);
    block[15] = 0x00;  // no valid PKCS#7 padding ends in zero
    Bytes cipher = sm4("CBC", true, key, iv, block, false);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_CBC, &h));
    ASSERT_EQ(SAR_OK, skf.DecryptInit(h, cipherParam(iv, SKF_PKCS5_PADDING)));
    Bytes out(32);
    ULONG len = static_cast<ULONG>(out.size());
    EXPECT_EQ(SAR_DECRYPTPADERR, skf.Decrypt(h, cipher.data(), 16, out.data(), &len));
    skf.CloseHandle(h);
}

TEST_F(SkfSymmetricTest, OutputLengthProtocol) {
    Bytes key(16, 7), data(37, 8);
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_ECB, &h));
    ASSERT_EQ(SAR_OK, skf.EncryptInit(h, cipherParam({}, SKF_PKCS5_PADDING)));
    ULONG len = 0;
    ASSERT_EQ(SAR_OK, skf.Encrypt(h, data.data(), 37, nullptr, &len));
    EXPECT_GE(len, 48u);
    Bytes small(16);
    len = static_cast<ULONG>(small.size());
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.Encrypt(h, data.data(), 37, small.data(), &len));
    EXPECT_GE(len, 48u);
    Bytes out(len);
    ASSERT_EQ(SAR_OK, skf.Encrypt(h, data.data(), 37, out.data(), &len)) << "the operation survives a length query";
    EXPECT_EQ(sm4("ECB", true, key, {}, data, true), Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(h);
}

TEST_F(SkfSymmetricTest, HardwareOnlyAlgorithmsAreNotSupported) {
    Bytes key(16, 9);
    for (ULONG alg : {SGD_SM1_ECB, SGD_SM1_CBC, SGD_SSF33_ECB, SGD_SSF33_CBC}) {
        HANDLE h = nullptr;
        EXPECT_EQ(SAR_NOTSUPPORTYETERR, skf.SetSymmKey(dev, key.data(), alg, &h)) << std::hex << alg;
    }
}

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
    Bytes want(cbc.end() - 16, cbc.end());
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.SetSymmKey(dev, key.data(), SGD_SM4_MAC, &h));
    BLOCKCIPHERPARAM param = cipherParam(iv, c.padding);

    HANDLE mac = nullptr;
    ASSERT_EQ(SAR_OK, skf.MacInit(h, &param, &mac));
    Bytes out(16);
    ULONG len = 16;
    ASSERT_EQ(SAR_OK, skf.Mac(mac, data.data(), static_cast<ULONG>(data.size()), out.data(), &len));
    EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(mac);

    ASSERT_EQ(SAR_OK, skf.MacInit(h, &param, &mac));
    ASSERT_EQ(SAR_OK, skf.MacUpdate(mac, data.data(), 7));
    ASSERT_EQ(SAR_OK, skf.MacUpdate(mac, data.data() + 7, static_cast<ULONG>(data.size() - 7)));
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
    ASSERT_EQ(SAR_OK, skf.MacInit(h, &param, &mac));
    ULONG len = 16;
    EXPECT_EQ(SAR_INDATALENERR, skf.Mac(mac, data.data(), 30, out.data(), &len));
    skf.CloseHandle(mac);
    skf.CloseHandle(h);
}

// The session key export tests run every mode of the table above.
const auto kModes = ::testing::Values(ModeCase{"EcbNoPadding", SGD_SM4_ECB, "ECB", SKF_NO_PADDING, 64},
                                      ModeCase{"EcbPadding", SGD_SM4_ECB, "ECB", SKF_PKCS5_PADDING, 37},
                                      ModeCase{"CbcPadding", SGD_SM4_CBC, "CBC", SKF_PKCS5_PADDING, 37},
                                      ModeCase{"Cfb", SGD_SM4_CFB, "CFB", SKF_NO_PADDING, 37},
                                      ModeCase{"Ofb", SGD_SM4_OFB, "OFB", SKF_NO_PADDING, 37});

class SkfSessionKeyExportTest : public SkfTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // `key` is the key behind the token's handle: the token's encryption
    // equals OpenSSL's under `key` in the case's mode.
    void expectHandleHoldsKey(HANDLE h, const Bytes &key) {
        const ModeCase &c = GetParam();
        bool ecb = std::string(c.mode) == "ECB";
        bool stream = std::string(c.mode) == "CFB" || std::string(c.mode) == "OFB";
        Bytes iv = ecb ? Bytes{} : tevo::test::randomBytes(16, 51), plain = tevo::test::randomBytes(c.dataLen, 52);
        Runner r{skf, h, cipherParam(iv, c.padding, stream ? 128 : 0)};
        EXPECT_EQ(sm4(c.mode, true, key, iv, plain, c.padding == SKF_PKCS5_PADDING), r.oneShot(true, plain));
    }
};

TEST_P(SkfSessionKeyExportTest, UnderSm2DecryptsWithOpenSsl) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    genSm2(c);
    Pkey peer = newSm2Key();
    ECCPUBLICKEYBLOB peerPub = sm2PublicBlob(peer.get());
    Bytes blob(ECCCIPHERBLOB_HEADER_LEN + 64, 0);
    auto *cipher = reinterpret_cast<ECCCIPHERBLOB *>(blob.data());
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.ECCExportSessionKey(c, GetParam().alg, &peerPub, cipher, &h));
    EXPECT_EQ(16u, cipher->CipherLen);
    Bytes key;
    ASSERT_TRUE(sm2Decrypt(peer.get(), cipher, &key));
    ASSERT_EQ(16u, key.size());
    expectHandleHoldsKey(h, key);
    skf.CloseHandle(h);
}

TEST_P(SkfSessionKeyExportTest, UnderRsaDecryptsWithOpenSsl) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    genRsa(c, 1024);
    Pkey peer = newRsaKey(2048);
    RSAPUBLICKEYBLOB peerPub = rsaPublicBlob(peer.get());
    Bytes wrapped(256);
    ULONG len = static_cast<ULONG>(wrapped.size());
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.RSAExportSessionKey(c, GetParam().alg, &peerPub, wrapped.data(), &len, &h));
    ASSERT_EQ(256u, len);
    Bytes key;
    ASSERT_TRUE(rsaDecryptPkcs1(peer.get(), wrapped, &key));
    ASSERT_EQ(16u, key.size());
    expectHandleHoldsKey(h, key);
    skf.CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Modes, SkfSessionKeyExportTest, kModes,
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace skfconf
