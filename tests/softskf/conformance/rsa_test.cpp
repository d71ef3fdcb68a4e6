// RSA on the token: key generation, PKCS#1 v1.5 signing of a DigestInfo
// (checked by OpenSSL), verification, external-key operations and the import
// of a wrapped encryption key pair.
#include <cstring>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfRsaTest = SkfTest;

// The parameter is the modulus length in bits; the expected signature and buffer sizes are derived
// from it.
class SkfRsaSignTest : public SkfTest, public ::testing::WithParamInterface<ULONG> {};

TEST_P(SkfRsaSignTest, SignatureVerifiesWithOpenSsl) {
    const ULONG bits = GetParam();
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER h = createContainer(app, "C");
    RSAPUBLICKEYBLOB pub = genRsa(h, bits);
    EXPECT_EQ(bits, pub.BitLen);
    EXPECT_EQ(static_cast<ULONG>(SGD_RSA), pub.AlgID);
    Pkey key = rsaKeyFromBlob(pub);
    EXPECT_EQ(static_cast<int>(bits), EVP_PKEY_get_bits(key.get()));

    Bytes info = sha256DigestInfo(toBytes("signed with RSA"));
    // The buffer is 16 bytes larger than a signature, so the length checked below must be set by
    // the driver and cannot just echo the capacity.
    Bytes sig(bits / 8 + 16);
    ULONG len = 0;
    // A null output buffer asks for the length only: 128 bytes for 1024 bits, 256 for 2048. The
    // real call afterwards must still work.
    ASSERT_EQ(SAR_OK, skf.RSASignData(h, info.data(), static_cast<ULONG>(info.size()), nullptr, &len));
    EXPECT_EQ(bits / 8, len);
    len = static_cast<ULONG>(sig.size());
    ASSERT_EQ(SAR_OK, skf.RSASignData(h, info.data(), static_cast<ULONG>(info.size()), sig.data(), &len));
    ASSERT_EQ(bits / 8, len);
    sig.resize(len);
    EXPECT_TRUE(rsaVerifyPkcs1(key.get(), info, sig));
    EXPECT_EQ(SAR_OK, skf.RSAVerify(dev, &pub, info.data(), static_cast<ULONG>(info.size()), sig.data(), len));
    // One flipped bit in the middle of the signature must make the token refuse what it accepted a
    // moment ago.
    sig[len / 2] ^= 1;
    EXPECT_NE(SAR_OK, skf.RSAVerify(dev, &pub, info.data(), static_cast<ULONG>(info.size()), sig.data(), len));

    // The input is one byte longer than the padding allows: for 1024 bits it has 118 bytes, and
    // 128 - 11 leaves room for 117.
    Bytes tooLong(bits / 8 - 10, 1);
    len = static_cast<ULONG>(sig.size());
    EXPECT_NE(SAR_OK, skf.RSASignData(h, tooLong.data(), static_cast<ULONG>(tooLong.size()), sig.data(), &len))
        << "PKCS#1 v1.5 needs 11 bytes of padding";
}

INSTANTIATE_TEST_SUITE_P(Bits, SkfRsaSignTest, ::testing::Values(1024u, 2048u),
                         [](const auto &i) { return "Rsa" + std::to_string(i.param); });

// The key exists only in OpenSSL and reaches the token as a public blob, so no application or
// container is needed.
TEST_F(SkfRsaTest, TokenVerifiesOpenSslSignatures) {
    Pkey key = newRsaKey(2048);
    RSAPUBLICKEYBLOB pub = rsaPublicBlob(key.get());
    Bytes info = sha256DigestInfo(toBytes("OpenSSL signed this"));
    Bytes sig = rsaSignPkcs1(key.get(), info);
    EXPECT_EQ(SAR_OK, skf.RSAVerify(dev, &pub, info.data(), static_cast<ULONG>(info.size()), sig.data(),
                                    static_cast<ULONG>(sig.size())));
}

TEST_F(SkfRsaTest, ExternalKeyOperationsAgreeWithOpenSsl) {
    RSAPRIVATEKEYBLOB priv{};
    ASSERT_EQ(SAR_OK, skf.GenExtRSAKey(dev, 1024, &priv));
    ASSERT_EQ(1024u, priv.BitLen);
    Pkey key = rsaKeyFromPrivateBlob(priv);  // OpenSSL checks nothing; the operations below do.
    // The public blob is put together from the modulus and exponent of the private one, so both
    // operations below use one key pair.
    RSAPUBLICKEYBLOB pub{};
    pub.AlgID = SGD_RSA;
    pub.BitLen = priv.BitLen;
    std::memcpy(pub.Modulus, priv.Modulus, sizeof pub.Modulus);
    std::memcpy(pub.PublicExponent, priv.PublicExponent, sizeof pub.PublicExponent);

    Bytes in = tevo::test::randomBytes(128, 5);
    // A 1024-bit modulus has its top bit set and so starts with at least 0x80. A first byte of
    // 0x01 keeps the input smaller, which raw RSA needs for the inverse to give it back.
    in[0] = 0x01;  // below the modulus
    Bytes out(256);
    ULONG len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ExtRSAPubKeyOperation(dev, &pub, in.data(), 128, out.data(), &len));
    ASSERT_EQ(128u, len);
    Bytes pubResult(out.begin(), out.begin() + len);
    // Raw RSA adds no random padding, so the token's result and OpenSSL's must be equal byte for
    // byte.
    EXPECT_EQ(rsaRawPublic(key.get(), in), pubResult);

    len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ExtRSAPriKeyOperation(dev, &priv, pubResult.data(), 128, out.data(), &len));
    ASSERT_EQ(128u, len);
    EXPECT_EQ(in, Bytes(out.begin(), out.begin() + len)) << "the private operation inverts the public one";
    EXPECT_EQ(rsaRawPrivate(key.get(), pubResult), in);
}

// An encryption key pair made by OpenSSL, its DER RSAPrivateKey encrypted
// under a session key that is wrapped to the container's signing key,
// becomes the container's encryption key pair.
TEST_F(SkfRsaTest, WrappedEncryptionKeyPairImports) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER h = createContainer(app, "C");
    // Only the public half of the signing key leaves the token. What is wrapped to it can
    // therefore be opened by the container alone.
    Pkey signKey = rsaKeyFromBlob(genRsa(h, 1024));
    Pkey encKey = newRsaKey(1024);

    Bytes sessionKey = tevo::test::randomBytes(16, 21);
    Bytes wrapped = rsaEncryptPkcs1(signKey.get(), sessionKey);
    // The DER key need not be a whole number of 16-byte blocks, so it is encrypted with padding.
    Bytes encrypted = sm4("ECB", true, sessionKey, {}, rsaPrivateKeyDer(encKey.get()), true);
    ASSERT_EQ(SAR_OK, skf.ImportRSAKeyPair(h, SGD_SM4_ECB, wrapped.data(), static_cast<ULONG>(wrapped.size()),
                                           encrypted.data(), static_cast<ULONG>(encrypted.size())));

    RSAPUBLICKEYBLOB exported{};
    ULONG len = sizeof exported;
    // FALSE selects the encryption key pair, so the signing key generated above is not what is
    // compared here.
    ASSERT_EQ(SAR_OK, skf.ExportPublicKey(h, FALSE, reinterpret_cast<BYTE *>(&exported), &len));
    RSAPUBLICKEYBLOB want = rsaPublicBlob(encKey.get());
    // The whole blob is compared, so the algorithm, the bit length and the unused leading bytes of
    // each field must match as well as the key.
    EXPECT_EQ(0, std::memcmp(&want, &exported, sizeof want));

    // A session key wrapped to the imported key opens on the token.
    Bytes symKey = tevo::test::randomBytes(16, 22);
    // The public comparison above says nothing about the private half. Unwrapping this key needs
    // it, and the encryption below shows that the right 16 bytes came out.
    Bytes toToken = rsaEncryptPkcs1(encKey.get(), symKey);
    HANDLE hKey = nullptr;
    ASSERT_EQ(SAR_OK, skf.ImportSessionKey(h, SGD_SM4_ECB, toToken.data(), static_cast<ULONG>(toToken.size()), &hKey));
    BLOCKCIPHERPARAM param{};
    // ECB takes no IV, so the zeroed parameters are enough; the 16-byte input is one whole block
    // and the result is compared without padding.
    ASSERT_EQ(SAR_OK, skf.EncryptInit(hKey, param));
    Bytes data = tevo::test::randomBytes(16, 23), out(32);
    len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.Encrypt(hKey, data.data(), 16, out.data(), &len));
    EXPECT_EQ(sm4("ECB", true, symKey, {}, data, false), Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(hKey);
}

TEST_F(SkfRsaTest, UnsupportedModulusLengthIsRefused) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER h = createContainer(app, "C");
    RSAPUBLICKEYBLOB pub{};
    // A length of 1000 bits must give an error, although the container is otherwise ready to take
    // a key.
    EXPECT_NE(SAR_OK, skf.GenRSAKeyPair(h, 1000, &pub));
}

}  // namespace
}  // namespace skfconf
