// SAF_Ext_ImportCert: the four match tests, with the right certificate and
// with another key's.
#include "key_pairs_fixture.h"

namespace {

using namespace key_pairs_test;

struct MatchCase {
    const char *container;
    SGD_UINT32 certType;  // 1 signing, 2 encryption
    const char *test;
};

void PrintTo(const MatchCase &k, std::ostream *os) { *os << k.container << " " << k.test; }

constexpr MatchCase kCases[] = {
    {"TEVO_SM2", 1, "__SM2SignKeyPairMatchTest"},
    {"TEVO_SM2", 2, "__SM2EncKeyPairMatchTest"},
    {"TEVO_RSA", 1, "__RSASignKeyPairMatchTest"},
    {"TEVO_RSA", 2, "__RSAEncKeyPairMatchTest"},
};

class ImportCertTest : public KeyPairTest, public ::testing::WithParamInterface<MatchCase> {
protected:
    uint32_t usage() const { return GetParam().certType == 1 ? 2 : 1; }
    // The container's own key pair of the case's usage.
    Key ownKey() {
        const tevo::pki::ProvisionedContainer &pc = container(GetParam().container);
        return GetParam().certType == 1 ? pc.signPublic : *pc.encKeyPair;
    }
};

TEST_P(ImportCertTest, TheContainersOwnKeysCertificateIsImported) {
    startOnFirstDevice();
    const MatchCase &k = GetParam();
    const Bytes before = enumeratedCert(k.container, usage());
    ASSERT_FALSE(before.empty());
    Bytes cert = certFor(ownKey(), std::string(k.container) + " reissued");
    recordCalls();
    ASSERT_EQ(SAF_Ext_ImportCert(h_, c(k.container), k.certType, cert.data(), cert.size()), SAR_Ok)
        << env_->logText();
    const std::string calls = tokenCalls();
    EXPECT_NE(calls.find("SKF_ImportCertificate\n"), std::string::npos) << calls;
    EXPECT_TRUE(calls.ends_with("SKF_CloseContainer\nSKF_UnlockDev\n")) << calls;
    EXPECT_EQ(enumeratedCert(k.container, usage()), cert);
    // The certificate of the other usage is untouched.
    EXPECT_FALSE(enumeratedCert(k.container, 3 - usage()).empty());
}

TEST_P(ImportCertTest, AnotherKeysCertificateFailsTheMatchTestAndChangesNothing) {
    startOnFirstDevice();
    const MatchCase &k = GetParam();
    const Bytes before = enumeratedCert(k.container, usage());
    Bytes cert = certFor(Key::generate(ownKey().type()), std::string(k.container) + " foreign");
    recordCalls();
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c(k.container), k.certType, cert.data(), cert.size()), SAR_KeyPairMatchErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportCert, " + std::string(k.test) + " [" + k.container + "] rv = 0x02000523\n"))
        << env_->logText();
    const std::string calls = tokenCalls();
    EXPECT_EQ(calls.find("SKF_ImportCertificate"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SKF_UnlockDev\n"), std::string::npos) << calls;
    EXPECT_EQ(enumeratedCert(k.container, usage()), before);
}

INSTANTIATE_TEST_SUITE_P(MatchTests, ImportCertTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatchCase> &info) {
                             return std::string(info.param.test + 2);
                         });

using ImportCertRefusals = KeyPairTest;

// What the match test needs of the certificate and the device.
TEST_F(ImportCertRefusals, UnreadableKeysAndDeviceFailures) {
    startOnFirstDevice();
    // An RSA encryption test reads the certificate's key first.
    Bytes junk(300, 0x30);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_RSA"), 2, junk.data(), junk.size()), SAR_CertPublicKeyErr);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_SM2"), 1, junk.data(), junk.size()), SAR_KeyPairMatchErr);
    // An SM2 certificate in an RSA container is not the container's key.
    Bytes sm2Cert = certFor(container("TEVO_SM2").signPublic, "sm2 in rsa");
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_RSA"), 1, sm2Cert.data(), sm2Cert.size()), SAR_KeyPairMatchErr);
    // The device's answer missing fails the test, logged with its code.
    Bytes cert = certFor(container("TEVO_SM2").signPublic, "again");
    failNext("SKF_ECCSignData", SAR_FAIL);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_SM2"), 1, cert.data(), cert.size()), SAR_KeyPairMatchErr);
    EXPECT_TRUE(logHas("__SM2SignKeyPairMatchTest SKF_ECCSignData skf_rv = [0x0A000001]\n"));
    // A device that refuses the import itself: translated, certificate dumped.
    failNext("SKF_ImportCertificate", SAR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_SM2"), 1, cert.data(), cert.size()), SAR_NotLoginErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportCert, SKF_ImportCertificate certType=1 skf_rv = 0x0A00002D\n"));
    EXPECT_TRUE(logHas("pCertData = 30 "));
    // A close that fails after the import is only logged.
    failNext("SKF_CloseContainer", SAR_FAIL);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_SM2"), 1, cert.data(), cert.size()), SAR_Ok);
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportCert, SKF_CloseContainer skf_rv = 0x0A000001\n"));
    EXPECT_EQ(enumeratedCert("TEVO_SM2", 2), cert);
}

}  // namespace
