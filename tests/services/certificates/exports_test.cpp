// The trust-list and verification exports and the signer check, with a
// signed configuration and the software token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "cert_test_util.h"
#include "pki/chain.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/context/app_handle.h"
#include "services/context/context.h"
#include "support/saf_token_env.h"

namespace {

using namespace tevo::pki;
using tevo::test::SafTokenEnv;
using tevo::test::certs::base64;

std::vector<DeviceLayout> layout() {
    std::vector<DeviceLayout> l = standardLayout();
    ContainerSpec good;
    good.name = "Good";
    ContainerSpec old;
    old.name = "Old";
    CertOptions expired;
    expired.subject = Name::common("Old sign");
    expired.notBefore = fromNow(-10 * kDay);
    expired.notAfter = fromNow(-kDay);
    old.signCert = expired;
    l[0].containers = {good, old};
    return l;
}

std::string trustXml(const std::vector<std::string> &roots, const std::vector<std::string> &cas) {
    std::string x = "  <rootCANum>" + std::to_string(roots.size()) + "</rootCANum>\n";
    for (size_t i = 0; i < roots.size(); ++i)
        x += "  <rootCA" + std::to_string(i + 1) + ">" + roots[i] + "</rootCA" + std::to_string(i + 1) + ">\n";
    x += "  <CANum>" + std::to_string(cas.size()) + "</CANum>\n";
    for (size_t i = 0; i < cas.size(); ++i)
        x += "  <CA" + std::to_string(i + 1) + ">" + cas[i] + "</CA" + std::to_string(i + 1) + ">\n";
    return x;
}

class CertificateExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env_ = new SafTokenEnv(layout()); }
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
    }
    void SetUp() override {
        ::unsetenv("TEVO_COMMON_REVOKED_SERIALS");
        ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);  // a key of this product family is present
    }
    void start(const std::string &extraXml) {
        env_->clearLog();
        env_->writeConfig("certs.xml", {{env_->driverCopy("f1"), 0x1}}, extraXml);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("certs.xml")), SAR_Ok) << env_->logText();
    }
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
    }
    const ProvisionedContainer &container(const std::string &name) {
        for (const auto &c : env_->store.devices[0].containers)
            if (c.name == name) return c;
        throw std::runtime_error("no container " + name);
    }
    static SafTokenEnv *env_;
    SGD_HANDLE h_ = nullptr;
};
SafTokenEnv *CertificateExports::env_ = nullptr;

TEST_F(CertificateExports, TrustListsFromTheConfiguration) {
    const Chain &sm2 = env_->store.sm2Chain;
    const Chain &rsa = env_->store.rsaChain;
    const Certificate big = selfSigned(Key::generateSm2(), tevo::test::certs::paddedOptions({}, 8200));
    ASSERT_GT(big.der().size(), 8192u);
    start(trustXml({base64(sm2.root.der()), base64(rsa.root.der()), base64(big.der())}, {base64(sm2.ca.der()), "%%%"}));
    SGD_UINT32 n = 0;
    ASSERT_EQ(SAF_GetRootCaCertificateCount(h_, &n), SAR_Ok);
    EXPECT_EQ(n, 3u);
    ASSERT_EQ(SAF_GetCaCertificateCount(h_, &n), SAR_Ok);
    EXPECT_EQ(n, 2u);

    const Bytes want = rsa.root.der();
    SGD_UINT32 len = 0;
    ASSERT_EQ(SAF_GetRootCaCertificate(h_, 1, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, want.size());
    Bytes buf(len + 4);
    len = static_cast<SGD_UINT32>(want.size() - 1);
    EXPECT_EQ(SAF_GetRootCaCertificate(h_, 1, buf.data(), &len), SAR_IndataErr);
    EXPECT_EQ(len, want.size());
    EXPECT_NE(env_->logText().find("SAF_GetRootCaCertificate bufLen = " + std::to_string(want.size()) +
                                   " *puiCertificateLen = " + std::to_string(want.size() - 1) + "\n"),
              std::string::npos)
        << env_->logText();
    len = static_cast<SGD_UINT32>(buf.size());
    ASSERT_EQ(SAF_GetRootCaCertificate(h_, 1, buf.data(), &len), SAR_Ok);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), want);

    len = static_cast<SGD_UINT32>(buf.size());
    ASSERT_EQ(SAF_GetCaCertificate(h_, 0, buf.data(), &len), SAR_Ok);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), sm2.ca.der());

    EXPECT_EQ(SAF_GetRootCaCertificate(h_, 2, nullptr, &len), SAR_CertEncodeErr);  // longer than 8192 bytes
    EXPECT_EQ(SAF_GetRootCaCertificate(h_, 3, nullptr, &len), SAR_CertNotFoundErr);
    EXPECT_EQ(SAF_GetCaCertificate(h_, 1, nullptr, &len), SAR_CertEncodeErr);
    EXPECT_EQ(SAF_GetCaCertificate(h_, 7, nullptr, &len), SAR_CertNotFoundErr);
    const std::string log = env_->logText();
    EXPECT_NE(log.find("S_SAF_GetRootCaCertificate, uiIndex is bigger than rootCACount,rootCACount = 3\n"),
              std::string::npos);
    EXPECT_NE(log.find("S_SAF_GetCaCertificate, uiIndex is bigger than CACount,CACount = 2\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_GetCaCertificate, TEVO_Openssl_Base64Decode rv = -26\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_GetRootCaCertificate, TEVO_Openssl_Base64Decode rv = -500\n"), std::string::npos);

    // The handle must be the current one; the count and length pointers are required.
    int other = 0;
    EXPECT_EQ(SAF_GetRootCaCertificateCount(&other, &n), SAR_ObjErr);
    EXPECT_EQ(SAF_GetCaCertificate(&other, 0, nullptr, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_GetCaCertificateCount(h_, nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_GetRootCaCertificate(h_, 0, buf.data(), nullptr), SAR_IndataErr);
}

TEST_F(CertificateExports, VerifyCertificate) {
    const Chain &sm2 = env_->store.sm2Chain;
    const Chain &rsa = env_->store.rsaChain;
    start(trustXml({base64(sm2.root.der()), base64(rsa.root.der())}, {base64(rsa.ca.der()), base64(sm2.ca.der())}));
    Bytes user = container("Good").signCert.der();
    EXPECT_EQ(SAF_VerifyCertificate(h_, user.data(), static_cast<SGD_UINT32>(user.size())), SAR_Ok) << env_->logText();
    Bytes rsaUser = rsa.user.der();
    EXPECT_EQ(SAF_VerifyCertificate(h_, rsaUser.data(), static_cast<SGD_UINT32>(rsaUser.size())), SAR_Ok);
    Bytes expired = container("Old").signCert.der();
    EXPECT_EQ(SAF_VerifyCertificate(h_, expired.data(), static_cast<SGD_UINT32>(expired.size())),
              SAR_CertHasExpiredErr);
    EXPECT_NE(env_->logText().find("SAF_VerifyCertificate, S_SAF_VerifyCertificate rv = 0x02000318\n"),
              std::string::npos);

    EXPECT_EQ(SAF_VerifyCertificate(h_, nullptr, 10), SAR_IndataErr);
    EXPECT_EQ(SAF_VerifyCertificate(h_, user.data(), 0), SAR_IndataErr);
    int other = 0;
    EXPECT_EQ(SAF_VerifyCertificate(&other, user.data(), static_cast<SGD_UINT32>(user.size())), SAR_ObjErr);
}

TEST_F(CertificateExports, SignerCheckBeforeSigning) {
    start("");
    SGD_USR_CERT_ENUMLIST list{};
    ASSERT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
    auto *h = tevo::services::currentApp();
    auto check = [&](const std::string &name, uint32_t flag) {
        return tevo::services::ReadSignCertAndVerifyCertValidity(
            h, reinterpret_cast<const uint8_t *>(name.data()), static_cast<uint32_t>(name.size()), flag);
    };
    const std::string good = "Good_Append_SM2_CONTAINER_T0_D0", old = "Old_Append_SM2_CONTAINER_T0_D0";
    EXPECT_EQ(check(good, 1), SAR_Ok) << env_->logText();
    EXPECT_EQ(check(old, 1), SAR_CertHasExpiredErr);
    EXPECT_NE(env_->logText().find("ReadSignCertAndVerifyCertValidity, verifyCertValidity signcert rv = 0x02000318\n"),
              std::string::npos);
    EXPECT_EQ(check(old, 0), SAR_Ok);  // flag 0: only a readable certificate is needed
    EXPECT_EQ(check("Missing_Append_SM2_CONTAINER_T0_D0", 1), SAR_CertNotFoundErr);

    const Bytes serial = container("Good").signCert.serial();
    std::string hex;
    for (uint8_t b : serial) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    hex.erase(0, hex.find_first_not_of('0'));
    ::setenv("TEVO_COMMON_REVOKED_SERIALS", hex.c_str(), 1);
    EXPECT_EQ(check(good, 1), SAR_CertRevokedErr);
    EXPECT_EQ(check(good, 0), SAR_Ok);
}

}  // namespace
