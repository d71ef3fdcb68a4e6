// Vendor extensions the SAF library calls when a driver has them: private
// key decryption of the container keys, public key encryption, and the login
// state query.  Skipped for a driver without them.
#include <cstring>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfVendorExtensionTest = SkfTest;

TEST_F(SkfVendorExtensionTest, Sm2ContainerKeyDecryptsOpenSslCiphertext) {
    if (!skf.ECCDecrypt) GTEST_SKIP() << "no SKF_ECCDecrypt";
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    Pkey key = sm2KeyFromBlob(genSm2(c));
    Bytes plain = tevo::test::randomBytes(32, 81);
    Bytes blob = sm2EncryptToBlob(key.get(), plain);
    auto *cipher = reinterpret_cast<ECCCIPHERBLOB *>(blob.data());
    Bytes out(64);
    ULONG len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ECCDecrypt(c, SKF_KEYUSAGE_SIGN, cipher, out.data(), &len));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + len));

    len = 4;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.ECCDecrypt(c, SKF_KEYUSAGE_SIGN, cipher, out.data(), &len));
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    len = static_cast<ULONG>(out.size());
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.ECCDecrypt(c, SKF_KEYUSAGE_SIGN, cipher, out.data(), &len));
}

TEST_F(SkfVendorExtensionTest, RsaContainerKeyDecryptsOpenSslCiphertext) {
    if (!skf.RSADecrypt || !skf.RSAEncrypt) GTEST_SKIP() << "no SKF_RSADecrypt / SKF_RSAEncrypt";
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    Pkey key = rsaKeyFromBlob(genRsa(c, 1024));
    Bytes plain = tevo::test::randomBytes(40, 82);
    Bytes cipher = rsaEncryptPkcs1(key.get(), plain);
    Bytes out(256);
    ULONG len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.RSADecrypt(c, cipher.data(), static_cast<ULONG>(cipher.size()), out.data(), &len,
                                     SKF_KEYUSAGE_SIGN));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + len));

    // The token's encryption under the container key opens with the same key.
    Bytes fromToken(256);
    len = static_cast<ULONG>(fromToken.size());
    ASSERT_EQ(SAR_OK, skf.RSAEncrypt(c, plain.data(), static_cast<ULONG>(plain.size()), fromToken.data(), &len,
                                     SKF_KEYUSAGE_SIGN));
    ASSERT_EQ(128u, len);
    fromToken.resize(len);
    Bytes back(256);
    ULONG backLen = static_cast<ULONG>(back.size());
    ASSERT_EQ(SAR_OK, skf.RSADecrypt(c, fromToken.data(), len, back.data(), &backLen, SKF_KEYUSAGE_SIGN));
    EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + backLen));

    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    len = static_cast<ULONG>(out.size());
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.RSADecrypt(c, cipher.data(), static_cast<ULONG>(cipher.size()),
                                                     out.data(), &len, SKF_KEYUSAGE_SIGN));
}

TEST_F(SkfVendorExtensionTest, ExternalRsaEncryptionDecryptsWithOpenSsl) {
    if (!skf.ExtRSAEncrypt) GTEST_SKIP() << "no SKF_ExtRSAEncrypt";
    Pkey key = newRsaKey(2048);
    RSAPUBLICKEYBLOB pub = rsaPublicBlob(key.get());
    Bytes plain = tevo::test::randomBytes(100, 83), out(256);
    ULONG len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ExtRSAEncrypt(dev, &pub, plain.data(), static_cast<ULONG>(plain.size()), out.data(), &len));
    ASSERT_EQ(256u, len);
    Bytes back;
    ASSERT_TRUE(rsaDecryptPkcs1(key.get(), out, &back));
    EXPECT_EQ(plain, back);
}

TEST_F(SkfVendorExtensionTest, SecureStateFollowsLogin) {
    if (!skf.GetSecureState) GTEST_SKIP() << "no SKF_GetSecureState";
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ULONG state = 99;
    ASSERT_EQ(SAR_OK, skf.GetSecureState(app, 1, &state));
    EXPECT_EQ(0u, state);
    ULONG retry = 0;
    std::string pin = kUserPin;
    ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, USER_TYPE, pin.data(), &retry));
    ASSERT_EQ(SAR_OK, skf.GetSecureState(app, 1, &state));
    EXPECT_EQ(1u, state);
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    ASSERT_EQ(SAR_OK, skf.GetSecureState(app, 1, &state));
    EXPECT_EQ(0u, state);
}

}  // namespace
}  // namespace skfconf
