// The software token's store keeps no PIN and no private key in the clear:
// none of them appears in any file of the store folder.
#include <filesystem>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfAtRestTest = SkfTest;

// Read by another process: closing a descriptor of the database file in this
// process would drop the driver's SQLite locks on it (POSIX lock semantics).
// Windows' locks belong to the handle that took them: read here.
std::string readElsewhere(const std::string &path) {
#if defined(_WIN32)
    EXPECT_TRUE(tevo::test::fileExists(path)) << path;
    return tevo::test::readFile(path);
#else
    std::string content;
    EXPECT_EQ(0, tevo::test::runCommand("cat '" + path + "'", &content)) << path;
    return content;
#endif
}

bool contains(const std::string &hay, const Bytes &needle) {
    return hay.find(std::string(needle.begin(), needle.end())) != std::string::npos;
}

TEST_F(SkfAtRestTest, NoPinOrPrivateKeyInTheStoreFiles) {
    if (!testingOwnToken()) GTEST_SKIP() << "the store of another driver is not ours to read";
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    // Private keys whose values the test knows: an SM2 and an RSA encryption
    // key pair imported under their containers' signing keys.
    HCONTAINER sm2 = createContainer(app, "sm2");
    HCONTAINER rsa = createContainer(app, "rsa");
    // A name the store keeps as it is: it shows the search sees the data.
    const std::string marker = "at-rest-marker-container";
    ASSERT_NE(nullptr, createContainer(app, marker));
    Pkey sm2Sign = sm2KeyFromBlob(genSm2(sm2));
    Pkey rsaSign = rsaKeyFromBlob(genRsa(rsa, 1024));
    Pkey sm2Enc = newSm2Key(), rsaEnc = newRsaKey(1024);
    Bytes env = sm2EnvelopedKeyBlob(sm2Sign.get(), sm2Enc.get());
    ASSERT_EQ(SAR_OK, skf.ImportECCKeyPair(sm2, reinterpret_cast<ENVELOPEDKEYBLOB *>(env.data())));
    Bytes sessionKey = tevo::test::randomBytes(16, 91);
    Bytes wrapped = rsaEncryptPkcs1(rsaSign.get(), sessionKey);
    Bytes encrypted = sm4("ECB", true, sessionKey, {}, rsaPrivateKeyDer(rsaEnc.get()), true);
    ASSERT_EQ(SAR_OK, skf.ImportRSAKeyPair(rsa, SGD_SM4_ECB, wrapped.data(), static_cast<ULONG>(wrapped.size()),
                                           encrypted.data(), static_cast<ULONG>(encrypted.size())));
    std::string oldPin = kUserPin, newPin = "Rest#Pin9876";
    ULONG retry = 0;
    ASSERT_EQ(SAR_OK, skf.ChangePIN(app, USER_TYPE, oldPin.data(), newPin.data(), &retry));

    ECCPRIVATEKEYBLOB d = sm2PrivateBlob(sm2Enc.get());
    RSAPRIVATEKEYBLOB rsaPriv = rsaPrivateBlob(rsaEnc.get());
    std::vector<std::pair<const char *, Bytes>> secrets = {
        {"admin PIN", toBytes(kAdminPin)},
        {"old user PIN", toBytes(kUserPin)},
        {"new user PIN", toBytes(newPin)},
        {"device authentication key", devAuthKey()},
        {"SM2 private key", Bytes(d.PrivateKey + 32, d.PrivateKey + 64)},
        {"RSA prime", Bytes(rsaPriv.Prime1 + 64, rsaPriv.Prime1 + 128)},
        {"RSA private exponent", Bytes(rsaPriv.PrivateExponent + 128, rsaPriv.PrivateExponent + 256)},
        {"session key", sessionKey},
    };
    bool markerSeen = false;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(TokenStore::ensure())) {
        if (!entry.is_regular_file()) continue;
        std::string content = readElsewhere(entry.path().string());
        markerSeen = markerSeen || contains(content, toBytes(marker));
        for (const auto &[what, value] : secrets) EXPECT_FALSE(contains(content, value)) << what << " in " << entry.path();
    }
    EXPECT_TRUE(markerSeen) << "the store's files were not where they were looked for";
}

}  // namespace
}  // namespace skfconf
