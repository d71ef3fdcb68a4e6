// Vendor extensions the SAF library calls when a driver has them: private
// key decryption of the container keys, public key encryption, and the login
// state query.  Skipped for a driver without them.
#include <algorithm>
#include <cstring>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfVendorExtensionTest = SkfTest;

// The container makes the key pair and OpenSSL gets only its public half from the exported blob,
// so the encryption runs outside the driver and the decryption inside it. The same ciphertext then
// serves the short buffer and logged-out cases.
TEST_F(SkfVendorExtensionTest, Sm2ContainerKeyDecryptsOpenSslCiphertext) {
    if (!skf.ECCDecrypt) GTEST_SKIP() << "no SKF_ECCDecrypt";
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    Pkey key = sm2KeyFromBlob(genSm2(c));
    Bytes plain = tevo::test::randomBytes(32, 81);
    Bytes blob = sm2EncryptToBlob(key.get(), plain);
    // This is a view into blob, not a copy, so blob has to outlive the three decrypt calls.
    auto *cipher = reinterpret_cast<ECCCIPHERBLOB *>(blob.data());
    Bytes out(64);
    ULONG len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ECCDecrypt(c, SKF_KEYUSAGE_SIGN, cipher, out.data(), &len));
    // len goes in as the buffer size, 64, and comes back as the plaintext length; only that part
    // of out is compared.
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + len));

    // The call is told of 4 bytes while the plaintext needs 32. The vector itself keeps its 64, so
    // only the reported size is short.
    len = 4;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.ECCDecrypt(c, SKF_KEYUSAGE_SIGN, cipher, out.data(), &len));
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    // Restored to the full size so that the login state, not the buffer, is what the next call can
    // object to.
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
    // An RSA ciphertext is as long as the modulus, whatever the plaintext length: 1024 / 8 = 128.
    ASSERT_EQ(128u, len);
    fromToken.resize(len);
    Bytes back(256);
    // A second length variable is needed because len still carries the ciphertext length into the
    // same call.
    ULONG backLen = static_cast<ULONG>(back.size());
    ASSERT_EQ(SAR_OK, skf.RSADecrypt(c, fromToken.data(), len, back.data(), &backLen, SKF_KEYUSAGE_SIGN));
    EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + backLen));

    // Ending the login must close the private key again, although the container handle stays open
    // and the ciphertext is one that decrypted before.
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    len = static_cast<ULONG>(out.size());
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.RSADecrypt(c, cipher.data(), static_cast<ULONG>(cipher.size()),
                                                     out.data(), &len, SKF_KEYUSAGE_SIGN));
}

// The key never enters the token: the driver gets a public key blob and the device handle, with no
// application, container or PIN involved. OpenSSL keeps the private half and checks the result.
TEST_F(SkfVendorExtensionTest, ExternalRsaEncryptionDecryptsWithOpenSsl) {
    if (!skf.ExtRSAEncrypt) GTEST_SKIP() << "no SKF_ExtRSAEncrypt";
    Pkey key = newRsaKey(2048);
    RSAPUBLICKEYBLOB pub = rsaPublicBlob(key.get());
    Bytes plain = tevo::test::randomBytes(100, 83), out(256);
    ULONG len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.ExtRSAEncrypt(dev, &pub, plain.data(), static_cast<ULONG>(plain.size()), out.data(), &len));
    // 2048 / 8 = 256, which is also the size of out, so out can go to the decryption below without
    // being cut to len.
    ASSERT_EQ(256u, len);
    Bytes back;
    ASSERT_TRUE(rsaDecryptPkcs1(key.get(), out, &back));
    EXPECT_EQ(plain, back);
}

TEST_F(SkfVendorExtensionTest, SecureStateFollowsLogin) {
    if (!skf.GetSecureState) GTEST_SKIP() << "no SKF_GetSecureState";
    // The application is created without a user login, since the first query has to see the state
    // before one.
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    // 99 is neither of the expected states, so a call that returns SAR_OK without writing the
    // value fails the next check.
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

// GTEST_SKIP returns from the function it stands in, so this works only directly in a test body,
// ahead of the calls it guards. The name is pasted into the message: SKIP_WITHOUT(ECCDecrypt)
// reports "no SKF_ECCDecrypt". The semicolon comes from the place of use.
#define SKIP_WITHOUT(fn) \
    if (!skf.fn) GTEST_SKIP() << "no SKF_" #fn

// Plaintext key pairs imported as the container's encryption pair decrypt
// what OpenSSL encrypted to them, with either decryption call.
TEST_F(SkfVendorExtensionTest, PlainSm2KeyPairImportsAsTheEncryptionPair) {
    // One absent function skips the whole test, including the import and decryption calls the
    // driver does have.
    SKIP_WITHOUT(Ext_ImportECCKeyPair);
    SKIP_WITHOUT(ImportExtECCKeyPair);
    SKIP_WITHOUT(ECCDecrypt);
    SKIP_WITHOUT(ECCPrvKeyDecryptEx);
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    // Both entry points take the same arguments, which lets one loop run them; a braced list needs
    // elements of one type.
    for (auto import : {skf.Ext_ImportECCKeyPair, skf.ImportExtECCKeyPair}) {
        // The rounds share one application, so each gets a container name of its own.
        HCONTAINER c = createContainer(app, import == skf.Ext_ImportECCKeyPair ? "ext" : "import-ext");
        // The signing pair is made first and differs from the imported one, so the checks below
        // can tell which pair the driver used.
        genSm2(c);
        Pkey enc = newSm2Key();
        ECCPUBLICKEYBLOB pub = sm2PublicBlob(enc.get());
        ECCPRIVATEKEYBLOB priv = sm2PrivateBlob(enc.get());
        ASSERT_EQ(SAR_OK, import(c, &pub, &priv));
        ECCPUBLICKEYBLOB exported{};
        ULONG len = sizeof exported;
        // FALSE asks for the encryption public key; TRUE would ask for the signing key, and the
        // comparison below would then fail.
        ASSERT_EQ(SAR_OK, skf.ExportPublicKey(c, FALSE, reinterpret_cast<BYTE *>(&exported), &len));
        // The whole blob is compared, so the bit length and the unused bytes of the coordinate
        // fields have to match as well as the key.
        EXPECT_EQ(0, std::memcmp(&pub, &exported, sizeof pub));
        Bytes plain = tevo::test::randomBytes(24, 84);
        Bytes blob = sm2EncryptToBlob(enc.get(), plain);
        // Both calls get the same blob and must give the same plaintext; each has a fresh buffer,
        // so the second cannot pass on the output of the first.
        for (auto decrypt : {skf.ECCDecrypt, skf.ECCPrvKeyDecryptEx}) {
            Bytes out(64);
            len = static_cast<ULONG>(out.size());
            ASSERT_EQ(SAR_OK, decrypt(c, SKF_KEYUSAGE_ENCRYPT, reinterpret_cast<ECCCIPHERBLOB *>(blob.data()),
                                      out.data(), &len));
            EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + len));
        }
    }
}

// Unlike the SM2 import, this one takes only the private key blob, with no separate public key.
TEST_F(SkfVendorExtensionTest, PlainRsaKeyPairImportsAsTheEncryptionPair) {
    SKIP_WITHOUT(Ext_ImportRSAKeyPair);
    SKIP_WITHOUT(ImportExtRSAKeyPair);
    SKIP_WITHOUT(RSADecrypt);
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    for (auto import : {skf.Ext_ImportRSAKeyPair, skf.ImportExtRSAKeyPair}) {
        HCONTAINER c = createContainer(app, import == skf.Ext_ImportRSAKeyPair ? "ext" : "import-ext");
        // A signing pair is present as well, so decryption succeeds only if SKF_KEYUSAGE_ENCRYPT
        // selects the imported key that the ciphertext was made for.
        genRsa(c, 1024);
        Pkey enc = newRsaKey(1024);
        RSAPRIVATEKEYBLOB priv = rsaPrivateBlob(enc.get());
        ASSERT_EQ(SAR_OK, import(c, &priv));
        Bytes plain = tevo::test::randomBytes(30, 85);
        Bytes cipher = rsaEncryptPkcs1(enc.get(), plain);
        Bytes out(256);
        ULONG len = static_cast<ULONG>(out.size());
        ASSERT_EQ(SAR_OK, skf.RSADecrypt(c, cipher.data(), static_cast<ULONG>(cipher.size()), out.data(), &len,
                                         SKF_KEYUSAGE_ENCRYPT));
        EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + len));
    }
}

TEST_F(SkfVendorExtensionTest, MultiVerifyAndClearExtFollowTheUserPin) {
    SKIP_WITHOUT(MultiVerifyPIN);
    SKIP_WITHOUT(ClearSecureState_Ext);
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    HCONTAINER c = nullptr;
    std::string wrong = "wrong-pin", pin = kUserPin, name = "C";
    ULONG retry = 0;
    EXPECT_EQ(SAR_PIN_INCORRECT, skf.MultiVerifyPIN(app, USER_TYPE, wrong.data(), &retry));
    // One wrong try takes one from the full count. The correct PIN that follows must still be
    // accepted.
    EXPECT_EQ(kUserRetries - 1, retry);
    ASSERT_EQ(SAR_OK, skf.MultiVerifyPIN(app, USER_TYPE, pin.data(), &retry));
    ASSERT_EQ(SAR_OK, skf.CreateContainer(app, name.data(), &c));
    // The container was created by a direct call, so its handle is entered in the fixture's list
    // by hand.
    openContainers.push_back(c);
    ASSERT_EQ(SAR_OK, skf.ClearSecureState_Ext(app));
    ECCPUBLICKEYBLOB pub{};
    // The container handle is still open; the expected error names the missing login, which shows
    // that the clear call ended it.
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.GenECCKeyPair(c, SGD_SM2_1, &pub));
}

TEST_F(SkfVendorExtensionTest, ApplicationInfoExReportsCountersAndContainers) {
    SKIP_WITHOUT(GetApplicationInfoEx);
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    createContainer(app, "one");
    createContainer(app, "two");
    ULONG adminMax = 0, adminRemain = 0, userMax = 0, userRemain = 0, rights = 0, containers = 0;
    ASSERT_EQ(SAR_OK, skf.GetApplicationInfoEx(app, &adminMax, &adminRemain, &userMax, &userRemain, &rights,
                                               &containers));
    // No wrong PIN has been given on this application, so for both PINs the remaining tries equal
    // the maximum.
    EXPECT_EQ(kAdminRetries, adminMax);
    EXPECT_EQ(kAdminRetries, adminRemain);
    EXPECT_EQ(kUserRetries, userMax);
    EXPECT_EQ(kUserRetries, userRemain);
    EXPECT_EQ(static_cast<ULONG>(SECURE_ANYONE_ACCOUNT), rights);
    EXPECT_EQ(2u, containers);
    // Every output but the last is null: a caller may ask for one value and leave out the others.
    EXPECT_EQ(SAR_OK, skf.GetApplicationInfoEx(app, nullptr, nullptr, nullptr, nullptr, nullptr, &containers));
}

TEST_F(SkfVendorExtensionTest, RemoteUnblockResetsTheUserPin) {
    SKIP_WITHOUT(RemoteUnblockPIN);
    SKIP_WITHOUT(Ext_RemoteUnblockPIN);
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    // Makes the new PIN differ per round: "Remote#1234" in the first, "Remote#2234" in the second.
    // A second call that changed nothing would leave the first PIN in place and fail the login.
    int round = 0;
    for (auto unblock : {skf.RemoteUnblockPIN, skf.Ext_RemoteUnblockPIN}) {
        ULONG retry = 0;
        std::string wrong = "wrong-pin";
        // Uses up all the tries so that the unblock starts from a blocked PIN. The results are
        // ignored, as only the final state matters.
        for (ULONG i = 0; i < kUserRetries; ++i) skf.VerifyPIN(app, USER_TYPE, wrong.data(), &retry);
        std::string fresh = "Remote#" + std::to_string(++round) + "234";
        // The data block is the admin PIN, one zero byte, then the new user PIN without a
        // terminator; its end is given by the length argument.
        Bytes data = toBytes(kAdminPin);
        data.push_back(0);
        Bytes tail = toBytes(fresh);
        data.insert(data.end(), tail.begin(), tail.end());
        ASSERT_EQ(SAR_OK, unblock(app, data.data(), static_cast<ULONG>(data.size())));
        // Passes only if the PIN is both unblocked and replaced.
        EXPECT_EQ(SAR_OK, skf.VerifyPIN(app, USER_TYPE, fresh.data(), &retry));
    }
}

// The challenge of SKF_Ext_GetAuthToken answered as for SKF_DevAuth
// authenticates the device handle.
TEST_F(SkfVendorExtensionTest, CaAuthenticationWithTheAuthToken) {
    SKIP_WITHOUT(Ext_GetAuthToken);
    SKIP_WITHOUT(Ext_CAAuth);
    // One SM4 block. The challenge fills the first 8 bytes and the rest stays zero.
    Bytes token(16, 0);
    ULONG len = static_cast<ULONG>(token.size());
    ASSERT_EQ(SAR_OK, skf.Ext_GetAuthToken(dev, token.data(), &len));
    ASSERT_EQ(8u, len);
    // The text is exactly 16 characters, the length of an SM4 key, so the answer is well formed
    // and only the key is wrong.
    Bytes wrong = sm4("ECB", true, toBytes("not the real key"), {}, token, false);
    EXPECT_NE(SAR_OK, skf.Ext_CAAuth(dev, 1, wrong.data(), 16));

    // A new challenge is fetched after the failed answer, and len is reset because the earlier
    // call left it at 8.
    len = static_cast<ULONG>(token.size());
    ASSERT_EQ(SAR_OK, skf.Ext_GetAuthToken(dev, token.data(), &len));
    // The answer encrypts the 8 challenge bytes followed by 8 zeros, so whatever lies behind the
    // challenge is cleared first.
    std::fill(token.begin() + 8, token.end(), 0);
    Bytes answer = sm4("ECB", true, devAuthKey(), {}, token, false);
    ASSERT_EQ(SAR_OK, skf.Ext_CAAuth(dev, 1, answer.data(), 16));
    HAPPLICATION app = nullptr;
    std::string n = "CAAUTH", a = kAdminPin, u = kUserPin;
    // Creating an application on this handle puts the authentication to use, beyond the status
    // that the call returned.
    ASSERT_EQ(SAR_OK, skf.CreateApplication(dev, n.data(), a.data(), 6, u.data(), 6, SECURE_ANYONE_ACCOUNT, &app));
    createdApps.push_back(n);
    openApps.push_back(app);
}

TEST_F(SkfVendorExtensionTest, ProviderTypeDefaultsToOne) {
    SKIP_WITHOUT(Ext_GetProviderType);
    // Only the project's own token is held to the value 1; another device may report a different
    // type.
    if (!testingOwnToken()) GTEST_SKIP() << "the value is the device's own";
    ULONG type = 0;
    ASSERT_EQ(SAR_OK, skf.Ext_GetProviderType(dev, &type));
    EXPECT_EQ(1u, type);
}

// User data files: file N is the application file "0xNNNN"; a file made by
// SKF_Ext_CreateMultiUser is written under its own PIN.
TEST_F(SkfVendorExtensionTest, UserDataFiles) {
    SKIP_WITHOUT(ReadUsrDataFile);
    SKIP_WITHOUT(WriteUsrDataFile);
    SKIP_WITHOUT(Ext_CreateMultiUser);
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    std::string name = "0x0010";
    ASSERT_EQ(SAR_OK, skf.CreateFile(app, name.data(), 32, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    Bytes data = tevo::test::randomBytes(20, 86);
    // Number 0x10 addresses the file created above as "0x0010". The 20 bytes go to offset 4 and so
    // fill bytes 4 to 23 of 32, which the plain SKF_ReadFile below confirms.
    ASSERT_EQ(SAR_OK, skf.WriteUsrDataFile(app, 0x10, 0, 4, static_cast<ULONG>(data.size()), data.data()));
    Bytes got(32);
    ULONG len = 32;
    ASSERT_EQ(SAR_OK, skf.ReadFile(app, name.data(), 0, 32, got.data(), &len));
    EXPECT_EQ(data, Bytes(got.begin() + 4, got.begin() + 24));
    Bytes back(20);
    ASSERT_EQ(SAR_OK, skf.ReadUsrDataFile(app, 0x10, 0, 4, 20, back.data()));
    EXPECT_EQ(data, back);
    // From offset 30 only 2 of the 32 bytes are left, and a request for 20 is an error, not a
    // short read.
    EXPECT_EQ(SAR_READFILEERR, skf.ReadUsrDataFile(app, 0x10, 0, 30, 20, back.data())) << "fewer bytes available";

    // A multi-user file: readable by anyone, written after its own PIN.
    ULONG retry = 0;
    std::string admin = kAdminPin, filePin = "File#Pin42";
    ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, ADMIN_TYPE, admin.data(), &retry));
    ASSERT_EQ(SAR_OK, skf.Ext_CreateMultiUser(app, 0x20, 16, filePin.data()));
    // Drops the admin login needed to create the file, so the refused write below is tried with no
    // PIN verified.
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    Bytes block(16, 0x33);
    EXPECT_NE(SAR_OK, skf.WriteUsrDataFile(app, 0x20, 0, 0, 16, block.data()));
    // The PIN type carries the file number above the low byte, which is 2: for file 0x20 that is
    // 0x2002.
    ASSERT_EQ(SAR_OK, skf.MultiVerifyPIN(app, (0x20u << 8) | 2u, filePin.data(), &retry));
    ASSERT_EQ(SAR_OK, skf.WriteUsrDataFile(app, 0x20, 0, 0, 16, block.data()));
    Bytes read(16);
    ASSERT_EQ(SAR_OK, skf.ReadUsrDataFile(app, 0x20, 0, 0, 16, read.data()));
    EXPECT_EQ(block, read);
}

}  // namespace
}  // namespace skfconf
