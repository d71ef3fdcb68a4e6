// SM2 on the token: key generation, signing (checked by OpenSSL), the SM3
// digest with Z, verification of OpenSSL's signatures, external-key
// operations and the import of an enveloped encryption key pair.
#include <cstring>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfSm2Test = SkfTest;

struct SignCase {
    const char *name;
    size_t msgLen;
    const char *id;
};
void PrintTo(const SignCase &c, std::ostream *os) { *os << c.name; }

class SkfSm2SignTest : public SkfTest, public ::testing::WithParamInterface<SignCase> {};

// The token signs e = SM3(Z || M) that it computed itself from the public key
// and the ID; OpenSSL verifies the signature over M with the same ID.
TEST_P(SkfSm2SignTest, SignatureVerifiesWithOpenSsl) {
    const SignCase &c = GetParam();
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER h = createContainer(app, "C");
    ECCPUBLICKEYBLOB pub = genSm2(h);
    EXPECT_EQ(256u, pub.BitLen);
    EXPECT_TRUE(sm2BlobIsDeviceForm(pub));
    Pkey key = sm2KeyFromBlob(pub);

    Bytes msg = tevo::test::randomBytes(c.msgLen, 7);
    Bytes e = sm3WithZ(pub, msg, c.id);
    ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(SAR_OK, skf.ECCSignData(h, e.data(), 32, &sig));
    EXPECT_TRUE(sm2SignatureIsDeviceForm(sig));
    EXPECT_TRUE(sm2VerifyMessage(key.get(), msg, sig, c.id));
    EXPECT_TRUE(sm2VerifyDigest(key.get(), e, sig));
    EXPECT_EQ(SAR_OK, skf.ECCVerify(dev, &pub, e.data(), 32, &sig));
    sig.s[63] ^= 1;
    EXPECT_NE(SAR_OK, skf.ECCVerify(dev, &pub, e.data(), 32, &sig));
}

INSTANTIATE_TEST_SUITE_P(Messages, SkfSm2SignTest,
                         ::testing::Values(SignCase{"Empty", 0, kDefaultSm2Id}, SignCase{"Short", 3, kDefaultSm2Id},
                                           SignCase{"Long", 5000, kDefaultSm2Id},
                                           SignCase{"OtherId", 100, "ALICE123@YAHOO.COM"}),
                         [](const auto &i) { return std::string(i.param.name); });

// OpenSSL signs M; the token verifies over the e it computes itself, so its
// SM3-with-Z digest must equal OpenSSL's.
TEST_F(SkfSm2Test, TokenVerifiesOpenSslSignatures) {
    Pkey key = newSm2Key();
    ECCPUBLICKEYBLOB pub = sm2PublicBlob(key.get());
    Bytes msg = toBytes("message signed by OpenSSL");
    ECCSIGNATUREBLOB sig = sm2SignMessage(key.get(), msg);
    Bytes e = sm3WithZ(pub, msg);
    EXPECT_EQ(SAR_OK, skf.ECCVerify(dev, &pub, e.data(), 32, &sig));
    EXPECT_EQ(SAR_OK, skf.ExtECCVerify(dev, &pub, e.data(), 32, &sig));
    EXPECT_TRUE(sm2VerifyDigest(key.get(), e, sig)) << "the token's e is OpenSSL's e";
    Bytes otherE = sm3WithZ(pub, msg, "another id");
    EXPECT_NE(SAR_OK, skf.ECCVerify(dev, &pub, otherE.data(), 32, &sig));
}

TEST_F(SkfSm2Test, ExternalKeyOperationsAgreeWithOpenSsl) {
    Pkey key = newSm2Key();
    ECCPUBLICKEYBLOB pub = sm2PublicBlob(key.get());
    ECCPRIVATEKEYBLOB priv = sm2PrivateBlob(key.get());
    Bytes e = digest("SM3", toBytes("external"));

    ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(SAR_OK, skf.ExtECCSign(dev, &priv, e.data(), 32, &sig));
    EXPECT_TRUE(sm2SignatureIsDeviceForm(sig));
    EXPECT_TRUE(sm2VerifyDigest(key.get(), e, sig));

    // Token encrypts, OpenSSL decrypts.
    Bytes plain = tevo::test::randomBytes(77, 3);
    Bytes blob(ECCCIPHERBLOB_HEADER_LEN + plain.size() + 64, 0);
    auto *cipher = reinterpret_cast<ECCCIPHERBLOB *>(blob.data());
    ASSERT_EQ(SAR_OK, skf.ExtECCEncrypt(dev, &pub, plain.data(), static_cast<ULONG>(plain.size()), cipher));
    EXPECT_EQ(plain.size(), cipher->CipherLen);
    Bytes back;
    ASSERT_TRUE(sm2Decrypt(key.get(), cipher, &back));
    EXPECT_EQ(plain, back);

    // OpenSSL encrypts, token decrypts.
    Bytes fromOpenSsl = sm2EncryptToBlob(key.get(), plain);
    Bytes out(plain.size() + 16);
    ULONG outLen = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ExtECCDecrypt(dev, &priv, reinterpret_cast<ECCCIPHERBLOB *>(fromOpenSsl.data()), out.data(),
                                        &outLen));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + outLen));
    // A tampered C3 is refused.
    reinterpret_cast<ECCCIPHERBLOB *>(fromOpenSsl.data())->HASH[0] ^= 1;
    outLen = static_cast<ULONG>(out.size());
    EXPECT_NE(SAR_OK, skf.ExtECCDecrypt(dev, &priv, reinterpret_cast<ECCCIPHERBLOB *>(fromOpenSsl.data()),
                                        out.data(), &outLen));
}

// An encryption key pair made by OpenSSL, enveloped under a session key that
// is itself encrypted to the container's signing key, becomes the
// container's encryption key: its public half is exported and a session key
// wrapped to it imports.
TEST_F(SkfSm2Test, EnvelopedEncryptionKeyPairImports) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER h = createContainer(app, "C");
    Pkey signKey = sm2KeyFromBlob(genSm2(h));
    Pkey encKey = newSm2Key();

    Bytes env = sm2EnvelopedKeyBlob(signKey.get(), encKey.get());
    auto *blob = reinterpret_cast<ENVELOPEDKEYBLOB *>(env.data());
    ASSERT_EQ(SAR_OK, skf.ImportECCKeyPair(h, blob));

    ECCPUBLICKEYBLOB exported{};
    ULONG len = sizeof exported;
    ASSERT_EQ(SAR_OK, skf.ExportPublicKey(h, FALSE, reinterpret_cast<BYTE *>(&exported), &len));
    EXPECT_EQ(0, std::memcmp(&blob->PubKey, &exported, sizeof exported));

    Bytes symKey = tevo::test::randomBytes(16, 12);
    Bytes toToken = sm2EncryptToBlob(encKey.get(), symKey);
    HANDLE hKey = nullptr;
    ASSERT_EQ(SAR_OK, skf.ImportSessionKey(h, SGD_SM4_ECB, toToken.data(), static_cast<ULONG>(toToken.size()), &hKey));
    BLOCKCIPHERPARAM param{};
    ASSERT_EQ(SAR_OK, skf.EncryptInit(hKey, param));
    Bytes data = tevo::test::randomBytes(32, 13), out(64);
    ULONG outLen = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.Encrypt(hKey, data.data(), 32, out.data(), &outLen));
    EXPECT_EQ(sm4("ECB", true, symKey, {}, data, false), Bytes(out.begin(), out.begin() + outLen));
    skf.CloseHandle(hKey);
}

TEST_F(SkfSm2Test, OnlyTheSm2SignatureAlgorithmGeneratesKeys) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER h = createContainer(app, "C");
    ECCPUBLICKEYBLOB pub{};
    EXPECT_NE(SAR_OK, skf.GenECCKeyPair(h, SGD_RSA, &pub));
    EXPECT_EQ(SAR_OK, skf.GenECCKeyPair(h, SGD_SM2_1, &pub));
}

}  // namespace
}  // namespace skfconf
