// SAF_Ext_GenKeyPair: keys generated on the token, checked with OpenSSL.
#include "key_pairs_fixture.h"
#include "openssl_oracle.h"
#include "support/test_env.h"

namespace {

using namespace key_pairs_test;

constexpr SGD_UINT32 kRsa = 1, kSm2 = 2, kSha256 = 4;

class GenKeyPairTest : public KeyPairTest {};

// The new SM2 signing key's point, certified and imported, signs: OpenSSL
// verifies the signature with the key the export returned.
TEST_F(GenKeyPairTest, Sm2KeyIsA65BytePointThatVerifiesItsSignatures) {
    startOnFirstDevice();
    uint8_t buf[128];
    SGD_UINT32 len = sizeof buf;
    ASSERT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_SM2"), kSm2, 256, buf, &len), SAR_Ok) << env_->logText();
    ASSERT_EQ(len, 65u);
    EXPECT_EQ(buf[0], 0x04);
    const Bytes point(buf, buf + len);
    const Key key = sm2PublicKeyFromPoint(point);
    // Differs from the signing key provisioned in the container, so the key returned is a new one.
    EXPECT_NE(point, container("TEVO_SM2").signPublic.sm2PublicPoint());

    Bytes cert = certFor(key, "TEVO_SM2 generated");
    ASSERT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_SM2"), 1, cert.data(), cert.size()), SAR_Ok) << env_->logText();
    // The two calls number usages differently: a signing certificate is type 1 on import but 2
    // when enumerated.
    EXPECT_EQ(enumeratedCert("TEVO_SM2", 2), cert);
    const Bytes message = tevo::test::randomBytes(100, 7);
    // SAF_EccSign is given the finished digest e, whereas the check below starts from the message
    // itself. SAF_RsaSign, in the next test, takes the message and a hash identifier instead.
    Bytes e = tevo::pki::sm2MessageDigest(key, message);
    uint8_t sig[128];
    SGD_UINT32 sigLen = sizeof sig;
    const std::string &n = name("TEVO_SM2");
    ASSERT_EQ(SAF_EccSign(h_, u(n), n.size(), SGD_SM2_1, e.data(), e.size(), sig, &sigLen), SAR_Ok)
        << env_->logText();
    EXPECT_TRUE(sm2Verifies(key, message, Bytes(sig, sig + sigLen)));
}

TEST_F(GenKeyPairTest, RsaKeyIsADerRsaPublicKeyThatVerifiesItsSignatures) {
    startOnFirstDevice();
    uint8_t buf[512];
    SGD_UINT32 len = sizeof buf;
    ASSERT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_RSA"), kRsa, 2048, buf, &len), SAR_Ok) << env_->logText();
    const Key key = rsaPublicKeyFromDer(Bytes(buf, buf + len));
    EXPECT_EQ(key.bits(), 2048);
    EXPECT_NE(key.rsaPublicDer(), container("TEVO_RSA").signPublic.rsaPublicDer());

    Bytes cert = certFor(key, "TEVO_RSA generated");
    ASSERT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_RSA"), 1, cert.data(), cert.size()), SAR_Ok) << env_->logText();
    const Bytes message = tevo::test::randomBytes(100, 8);
    uint8_t sig[1024];
    SGD_UINT32 sigLen = sizeof sig;
    const std::string &n = name("TEVO_RSA");
    ASSERT_EQ(SAF_RsaSign(h_, u(n), n.size(), kSha256, const_cast<uint8_t *>(message.data()), message.size(), sig,
                          &sigLen),
              SAR_Ok)
        << env_->logText();
    EXPECT_TRUE(rsaSha256Verifies(key, message, Bytes(sig, sig + sigLen)));
}

// A buffer that cannot hold the largest key of the kind is refused before
// anything is generated, with the room it needs reported.
TEST_F(GenKeyPairTest, ShortBufferGeneratesNothing) {
    startOnFirstDevice();
    struct Case {
        SGD_UINT32 type, bits, given, needed;
    };
    // The sizes needed for RSA fit a DER key with a 4-byte exponent that needs a sign octet. For
    // 2048 bits that is 4 (outer header) + 261 (modulus) + 7 (exponent) = 272; for 1024 bits, 3 +
    // 132 + 7 = 142. A 2048-bit key with exponent 65537 takes only 270 bytes, yet 271 is still
    // refused, because the check goes by the largest key possible.
    for (const Case &k : {Case{kSm2, 256, 64, 65}, Case{kRsa, 2048, 271, 272}, Case{kRsa, 1024, 100, 142}}) {
        recordCalls();
        uint8_t buf[512];
        SGD_UINT32 len = k.given;
        EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c(k.type == kSm2 ? "TEVO_SM2" : "TEVO_RSA"), k.type, k.bits, buf, &len),
                  SAR_IndataErr);
        EXPECT_EQ(len, k.needed) << k.type << "/" << k.bits;
        // An empty record means that not even the device lock was taken.
        EXPECT_EQ(tokenCalls(), "");
    }
    EXPECT_TRUE(logHas("SAF_Ext_GenKeyPair bufLen = 272 *puiPublicKeyLen = 271\n"));
}

TEST_F(GenKeyPairTest, RefusalsWithoutGenerating) {
    startOnFirstDevice();
    uint8_t buf[512];
    SGD_UINT32 len = sizeof buf;
    recordCalls();
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_SM2"), 3, 256, buf, &len), SAR_NotSupportYetErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_GenKeyPair, unsupport keyType:3\n"));
    EXPECT_EQ(tokenCalls(), "");
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c("NO_SUCH"), kSm2, 256, buf, &len), SAR_SkfFileNotExistErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_GenKeyPair, SKF_OpenContainer skf_rv = 0x0A000031 [NO_SUCH]\n"));
    // Only generation is ruled out here, because a missing container is discovered by asking the
    // device to open it.
    EXPECT_EQ(tokenCalls().find("SKF_GenECCKeyPair"), std::string::npos);
    // The device's refusal is translated, and the container is closed.
    failNext("SKF_GenECCKeyPair", SAR_USER_NOT_LOGGED_IN);
    // Recording starts afresh so that the exact comparison below covers this one call.
    recordCalls();
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_SM2"), kSm2, 256, buf, &len), SAR_NotLoginErr);
    // After the failed generation, the container is closed before the device is unlocked, the
    // reverse of the order in which they were taken.
    EXPECT_EQ(tokenCalls(), "SKF_LockDev\nSKF_OpenContainer\nSKF_GenECCKeyPair\nSKF_CloseContainer\nSKF_UnlockDev\n");
    EXPECT_TRUE(logHas("S_SAF_Ext_GenKeyPair, SKF_GenECCKeyPair skf_rv = 0x0A00002D\n"));
    // A failed close fails the call.
    failNext("SKF_CloseContainer", SAR_FAIL);
    // Only the close is made to fail here, yet the caller gets an error. SAF_Ext_ImportCert
    // differs: there a failed close is logged and the call still succeeds.
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_SM2"), kSm2, 256, buf, &len), SAR_UnknownErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_GenKeyPair, SKF_CloseContainer skf_rv = 0x0A000001\n"));
}

}  // namespace
