// SAF_Ext_ImportKeyPair: key pairs enveloped here the way a CA envelopes
// them, imported, then proven on the token with OpenSSL as the other side.
#include <map>

#include "ca_envelopes.h"
#include "key_pairs_fixture.h"

namespace {

using namespace key_pairs_test;
using tevo::pki::KeyType;

constexpr SGD_UINT32 kMakersFormat = 0;

class ImportKeyPairTest : public KeyPairTest {
protected:
    // The container's present encryption public key: what a CA wraps for.
    Key encCertKey(const std::string &plain) { return container(plain).encCert->publicKey(); }
    SGD_UINT32 import(const std::string &plain, SGD_UINT32 format, const Bytes &data) {
        return SAF_Ext_ImportKeyPair(h_, c(plain), format, const_cast<uint8_t *>(data.data()), data.size());
    }
    SGD_UINT32 importText(const std::string &plain, char sep, const std::string &text) {
        return import(plain, static_cast<SGD_UINT32>(sep), Bytes(text.begin(), text.end()));
    }
    // True when the container's encryption key pair is `pair`: OpenSSL
    // encrypts to it, the token decrypts.
    bool encryptionKeyIs(const std::string &plain, const Key &pair) {
        const Bytes msg = randomKeyBytes(24);
        Bytes cipher = publicEncrypt(pair, msg);
        Bytes out(1024);
        SGD_UINT32 len = out.size();
        const std::string &n = name(plain);
        if (SAF_Ext_AsymmDecryptData(h_, u(n), n.size(), 1, cipher.data(), cipher.size(), out.data(), &len) != SAR_Ok)
            return false;
        out.resize(len);
        return out == msg;
    }
};

TEST_F(ImportKeyPairTest, MakersSm2FormatImportsTheDeliveredPair) {
    startOnFirstDevice();
    const Key pair = Key::generateSm2();
    const Bytes envelope = tvgmEnvelope(pair, encCertKey("TEVO_SM2"));
    recordCalls();
    ASSERT_EQ(import("TEVO_SM2", kMakersFormat, envelope), SAR_Ok) << env_->logText();
    const std::string calls = tokenCalls();
    EXPECT_NE(calls.find("SKF_OpenContainer\nSKF_ECCDecrypt\nSKF_Ext_ImportECCKeyPair\nSKF_CloseContainer\n"),
              std::string::npos)
        << calls;
    EXPECT_TRUE(encryptionKeyIs("TEVO_SM2", pair));
    EXPECT_FALSE(encryptionKeyIs("TEVO_SM2", *container("TEVO_SM2").encKeyPair));
}

// Each pair is wrapped for the key the one before it put in place.
TEST_F(ImportKeyPairTest, TextFormatWithEitherSeparatorAndCipher) {
    startOnFirstDevice();
    struct Case {
        const char *container;
        KeyType type;
        char sep;
        const char *cipher, *symmAlg;
    };
    const Case cases[] = {
        {"TEVO_SM2", KeyType::Sm2, ',', "SM4-ECB", "401"},
        {"TEVO_SM2", KeyType::Sm2, '-', "DES-EDE3-ECB", "2001"},
        {"TEVO_RSA", KeyType::Rsa, '-', "SM4-ECB", "00000401"},
        {"TEVO_RSA", KeyType::Rsa, ',', "DES-EDE3-ECB", "2001"},
    };
    std::map<std::string, Key> present = {{"TEVO_SM2", encCertKey("TEVO_SM2")}, {"TEVO_RSA", encCertKey("TEVO_RSA")}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.container) + " " + k.sep + " " + k.cipher);
        const Key pair = Key::generate(k.type);
        const std::string text = daFields(pair, present.at(k.container), k.cipher, k.symmAlg).join(k.sep) + "\r\n";
        ASSERT_EQ(importText(k.container, k.sep, text), SAR_Ok) << env_->logText();
        EXPECT_TRUE(encryptionKeyIs(k.container, pair));
        present.insert_or_assign(k.container, pair);
    }
}

// The envelope is taken apart before the device is touched, within its
// length: every truncation and every lying length is refused.
TEST_F(ImportKeyPairTest, TruncatedOrLyingMakersEnvelopesAreRefusedUnread) {
    startOnFirstDevice();
    const Bytes envelope = tvgmEnvelope(Key::generateSm2(), encCertKey("TEVO_SM2"));
    // The outer length's last octet: one or two length octets follow 0x81 / 0x82.
    ASSERT_TRUE(envelope[1] == 0x81 || envelope[1] == 0x82);
    const size_t outerLength = envelope[1] == 0x81 ? 2 : 3;
    std::vector<std::pair<std::string, Bytes>> bad;
    for (size_t n = 1; n < envelope.size(); ++n)
        bad.emplace_back("first " + std::to_string(n) + " bytes", Bytes(envelope.begin(), envelope.begin() + n));
    Bytes outerLies = envelope;
    ++outerLies[outerLength];
    bad.emplace_back("outer length one too long", outerLies);
    Bytes innerLies = envelope;
    // The last element, the encrypted private key: 03 31 00 + 48 bytes.
    const size_t last = envelope.size() - 51;
    ASSERT_EQ(envelope[last], 0x03);
    ++innerLies[last + 1];
    bad.emplace_back("inner length past the outer end", innerLies);
    Bytes trailing = envelope;
    trailing.push_back(0x00);
    bad.emplace_back("a byte after the envelope", trailing);
    TvgmOptions aes;
    aes.symAlgOid = "2.16.840.1.101.3.4.1.1";
    bad.emplace_back("AES-128-ECB", tvgmEnvelope(Key::generateSm2(), encCertKey("TEVO_SM2"), aes));

    recordCalls();
    for (const auto &[what, data] : bad) EXPECT_EQ(import("TEVO_SM2", kMakersFormat, data), SAR_IndataErr) << what;
    EXPECT_EQ(tokenCalls(), "");
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, SC_ParseTVGMSM2KeyPair rv = 0xFFFFFFFF\n"));
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, SC_ParseTVGMSM2KeyPair rv = 0xFFFFFFFD\n"));
    EXPECT_TRUE(encryptionKeyIs("TEVO_SM2", *container("TEVO_SM2").encKeyPair));
}

TEST_F(ImportKeyPairTest, MalformedTextFieldsAreRefusedUnread) {
    startOnFirstDevice();
    const Key sm2 = Key::generateSm2();
    const DaFields good = daFields(sm2, encCertKey("TEVO_SM2"), "SM4-ECB", "401");
    const auto with = [&](auto change) {
        DaFields f = good;
        change(f);
        return f.join(',');
    };
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"four fields", good.keyType + "," + good.symmAlg + "," + good.wrappedKey + "," + good.publicKey},
        {"six fields", good.join(',') + ",QQ=="},
        {"another separator", good.join('-')},
        {"key type", with([](DaFields &f) { f.keyType = "ECC"; })},
        {"CBC identifier", with([](DaFields &f) { f.symmAlg = "402"; })},
        {"SM1 identifier", with([](DaFields &f) { f.symmAlg = "101"; })},
        {"not hexadecimal", with([](DaFields &f) { f.symmAlg = "4o1"; })},
        {"nine digits", with([](DaFields &f) { f.symmAlg = "000000401"; })},
        {"empty identifier", with([](DaFields &f) { f.symmAlg = ""; })},
        {"wrapped key not Base64", with([](DaFields &f) { f.wrappedKey = "!!!!"; })},
        {"wrapped key not SM2Cipher", with([](DaFields &f) { f.wrappedKey = base64(Bytes(40, 0x30)); })},
        {"empty private key", with([](DaFields &f) { f.encryptedPrivateKey = ""; })},
        {"public key of 64 bytes", with([](DaFields &f) { f.publicKey = base64(Bytes(64, 0x04)); })},
        {"RSA public key not DER",
         with([](DaFields &f) {
             f.keyType = "RSA";
             f.publicKey = base64(Bytes(50, 0x30));
         })},
        {"blank around a field", with([](DaFields &f) { f.keyType = " SM2"; })},
    };
    recordCalls();
    for (const auto &[what, text] : bad) EXPECT_EQ(importText("TEVO_SM2", ',', text), SAR_IndataErr) << what;
    EXPECT_EQ(tokenCalls(), "");
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, SC_ParseDAKeyPair rv = -1\n"));
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, SC_ParseDAKeyPair rv = -3\n"));
    EXPECT_TRUE(encryptionKeyIs("TEVO_SM2", *container("TEVO_SM2").encKeyPair));
}

// Envelopes that parse but cannot be imported leave the container's
// encryption key pair as it was.
TEST_F(ImportKeyPairTest, EnvelopesThatDoNotOpenChangeNothing) {
    startOnFirstDevice();
    const Key sm2 = Key::generateSm2(), rsa = Key::generateRsa();
    const Key other = Key::generateSm2();

    // Another key's public key beside the private key.
    DaFields f = daFields(sm2, encCertKey("TEVO_SM2"), "SM4-ECB", "401");
    f.publicKey = base64(other.sm2PublicPoint());
    EXPECT_EQ(importText("TEVO_SM2", ',', f.join(',')), SAR_KeyPairMatchErr);
    DaFields r = daFields(rsa, encCertKey("TEVO_RSA"), "SM4-ECB", "401");
    r.publicKey = base64(Key::generateRsa().rsaPublicDer());
    EXPECT_EQ(importText("TEVO_RSA", ',', r.join(',')), SAR_KeyPairMatchErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, the private key is not the public key's\n"));

    // Wrapped for a key the container does not hold.
    EXPECT_EQ(import("TEVO_SM2", kMakersFormat, tvgmEnvelope(sm2, other)), SAR_UnknownErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, SKF_ECCDecrypt skf_rv = 0x0A000011\n"));

    // A private key that decrypts to something else than a 32-byte scalar.
    TvgmOptions shortKey;
    shortKey.plainPrivateKey = Bytes(31, 0x11);
    EXPECT_EQ(import("TEVO_SM2", kMakersFormat, tvgmEnvelope(sm2, encCertKey("TEVO_SM2"), shortKey)),
              SAR_ImportKeyErr);

    // An RSA private key that does not unpad under the unwrapped key.
    DaFields garbled = daFields(rsa, encCertKey("TEVO_RSA"), "SM4-ECB", "401");
    garbled.encryptedPrivateKey = base64(randomKeyBytes(63));  // not whole blocks
    EXPECT_EQ(importText("TEVO_RSA", '-', garbled.join('-')), SAR_SymmEncryptErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, S_SAF_Ext_SymmEncDecData rv = 33555717 symmAlg = 0x00000401\n"));

    // SM1 is decrypted on the device (which has no SM1 here).
    TvgmOptions sm1;
    sm1.symAlgOid = "1.2.156.10197.1.102";
    recordCalls();
    EXPECT_EQ(import("TEVO_SM2", kMakersFormat, tvgmEnvelope(sm2, encCertKey("TEVO_SM2"), sm1)), SAR_SymmDecryptErr);
    EXPECT_NE(tokenCalls().find("SKF_ECCDecrypt\nSKF_SetSymmKey\n"), std::string::npos) << tokenCalls();

    // The device's own refusal of the import, translated.
    failNext("SKF_Ext_ImportECCKeyPair", SAR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(import("TEVO_SM2", kMakersFormat, tvgmEnvelope(sm2, encCertKey("TEVO_SM2"))), SAR_NotLoginErr);

    EXPECT_TRUE(encryptionKeyIs("TEVO_SM2", *container("TEVO_SM2").encKeyPair));
    EXPECT_TRUE(encryptionKeyIs("TEVO_RSA", *container("TEVO_RSA").encKeyPair));
}

}  // namespace
