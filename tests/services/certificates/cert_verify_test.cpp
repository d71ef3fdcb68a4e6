// Chain verification against the trust lists, the validity period, and the
// certificate signature check compared with OpenSSL's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "base/log.h"
#include "cert_test_util.h"
#include "engine/cert/cert_verify.h"
#include "pki/chain.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "support/test_env.h"

namespace {

using namespace tevo::pki;
using namespace tevo::services;
using tevo::test::certs::handleWith;

uint32_t verify(const SafAppHandle &h, const Certificate &c) {
    const Bytes der = c.der();
    return S_SAF_VerifyCertificate(&h, der.data(), static_cast<uint32_t>(der.size()));
}

class ChainVerification : public ::testing::Test {
protected:
    void SetUp() override {
        appData_ = tevo::test::freshCommonAppData();
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        ::unsetenv("TEVO_COMMON_REVOKED_SERIALS");
    }
    std::string log() const { return tevo::test::readLog(appData_ + "/TEVO/log/tevo_client_saf.log"); }
    std::string appData_;
};

TEST_F(ChainVerification, ThreeLevelChainsVerify) {
    for (KeyType type : {KeyType::Sm2, KeyType::Rsa}) {
        ChainOptions o = ChainOptions::defaultsFor(type);
        o.rsaBits = 1024;
        o.withEncryptionCert = false;
        const Chain c = makeChain(o);
        const Chain other = makeChain(ChainOptions::defaultsFor(KeyType::Sm2, "Other"));
        // The issuers are found among other entries, wherever they stand.
        const SafAppHandle h = handleWith({other.root, c.root}, {other.ca, c.ca});
        EXPECT_EQ(verify(h, c.user), SAR_Ok) << log();
    }
}

TEST_F(ChainVerification, UserIssuedByARootIsRefusedByTheCaSearch) {
    const Chain c = makeChain(KeyType::Sm2);
    const Key userKey = Key::generateSm2();
    const Certificate direct = issue(userKey, c.root, c.rootKey, ChainOptions::defaultsFor(KeyType::Sm2).user);
    EXPECT_EQ(verify(handleWith({c.root}, {c.ca}), direct), SAR_CertNotFoundErr);
    EXPECT_NE(log().find("S_SAF_VerifyCertificate, CA, findCACert rv = 0x02000310\n"), std::string::npos) << log();
}

TEST_F(ChainVerification, IssuerFoundByNameWhenKeyIdentifiersDoNotHelp) {
    const Chain c = makeChain(KeyType::Sm2);
    ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2);
    o.user.authorityKeyIdValue = Bytes(20, 0xAB);  // matches no CA key identifier
    const Certificate mismatched = issue(Key::generateSm2(), c.ca, c.caKey, o.user);
    o.user.authorityKeyIdValue.reset();
    o.user.authorityKeyId = false;
    const Certificate withoutAkid = issue(Key::generateSm2(), c.ca, c.caKey, o.user);
    const SafAppHandle h = handleWith({c.root}, {c.ca});
    EXPECT_EQ(verify(h, mismatched), SAR_Ok) << log();
    EXPECT_EQ(verify(h, withoutAkid), SAR_Ok) << log();

    // Neither the key identifier nor the name: no issuer.
    o.user.issuerName = Name::common("Somebody Else");
    EXPECT_EQ(verify(h, issue(Key::generateSm2(), c.ca, c.caKey, o.user)), SAR_CertNotFoundErr);
}

TEST_F(ChainVerification, KeyIdentifierMatchTakesPrecedenceOverName) {
    // Two CAs with the same name; only the second holds the signing key.
    const Chain c = makeChain(KeyType::Sm2);
    ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2);
    const Certificate impostor = issue(Key::generateSm2(), c.root, c.rootKey, o.ca);
    const SafAppHandle h = handleWith({c.root}, {impostor, c.ca});
    EXPECT_EQ(verify(h, c.user), SAR_Ok) << log();
    // Without key identifiers the first CA of that name is taken, and the
    // signature then fails.
    o.user.authorityKeyId = false;
    EXPECT_EQ(verify(h, issue(Key::generateSm2(), c.ca, c.caKey, o.user)), SAR_CertVerifyErr);
    EXPECT_NE(log().find("S_SAF_VerifyCertificate, usrCert, TEVO_Openssl_VerifyCertSign rv = 228\n"), std::string::npos)
        << log();
}

TEST_F(ChainVerification, ListEntryThatIsNotBase64EndsTheSearch) {
    const Chain c = makeChain(KeyType::Sm2);
    SafAppHandle h = handleWith({c.root}, {c.ca});
    h.CAs.insert(h.CAs.begin(), "not*base64*at*all");
    EXPECT_EQ(verify(h, c.user), SAR_CertEncodeErr);
    EXPECT_NE(log().find("findCACert, TEVO_Openssl_Base64Decode rv = -26\n"), std::string::npos) << log();
}

// The trust lists are parsed once and kept: repeated verifications give the
// same results and log lines as the first, an entry that does not decode
// fails (and is logged) on every call, and a list whose texts change is
// searched afresh.
TEST_F(ChainVerification, RepeatedVerificationsKeepResultsAndLogLines) {
    const Chain c = makeChain(KeyType::Sm2);
    const Chain other = makeChain(ChainOptions::defaultsFor(KeyType::Sm2, "Other"));
    SafAppHandle h = handleWith({other.root, c.root}, {other.ca, c.ca});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(verify(h, c.user), SAR_Ok) << i << log();
    EXPECT_EQ(verify(h, other.user), SAR_Ok) << log();

    const std::string line = "findCACert, TEVO_Openssl_Base64Decode rv = -26\n";
    auto count = [&] {
        const std::string text = log();
        size_t n = 0;
        for (size_t pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++n;
        return n;
    };
    SafAppHandle bad = handleWith({c.root}, {c.ca});
    bad.CAs.insert(bad.CAs.begin(), "not*base64*at*all");
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(verify(bad, c.user), SAR_CertEncodeErr);
        EXPECT_EQ(count(), i) << log();
    }

    // The same handle with other texts in its lists.
    h.CAs = {tevo::test::certs::base64(other.ca.der())};
    EXPECT_EQ(verify(h, c.user), SAR_CertNotFoundErr);
    EXPECT_EQ(verify(h, other.user), SAR_Ok) << log();
    h.CAs.push_back(tevo::test::certs::base64(c.ca.der()));
    EXPECT_EQ(verify(h, c.user), SAR_Ok) << log();
}

TEST_F(ChainVerification, ListEntryLongerThanTheSearchBufferEndsTheSearch) {
    const Chain c = makeChain(KeyType::Sm2);
    const ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2, "Big");
    const Certificate big = issue(Key::generateSm2(), c.root, c.rootKey, tevo::test::certs::paddedOptions(o.ca, 4200));
    ASSERT_GT(big.der().size(), kMaxChainCertLen);
    EXPECT_EQ(verify(handleWith({c.root}, {big, c.ca}), c.user), SAR_CertEncodeErr);
    EXPECT_EQ(verify(handleWith({c.root}, {c.ca, big}), c.user), SAR_Ok);  // found before the long entry
}

TEST_F(ChainVerification, ValidityOfEachLevel) {
    struct Case {
        const char *what;
        int level;  // 0 user, 1 CA, 2 root
        bool expired;
        uint32_t rv;
        const char *line;
    } cases[] = {
        {"user expired", 0, true, SAR_CertHasExpiredErr, "S_SAF_VerifyCertificate, usrCert, verifyCertValidity rv = 0x02000318\n"},
        {"user not yet valid", 0, false, SAR_CertNotYetValidErr, "S_SAF_VerifyCertificate, usrCert, verifyCertValidity rv = 0x02000317\n"},
        {"CA expired", 1, true, SAR_CertHasExpiredErr, "S_SAF_VerifyCertificate, CA, verifyCertValidity rv = 0x02000318\n"},
        {"CA not yet valid", 1, false, SAR_CertNotYetValidErr, "S_SAF_VerifyCertificate, CA, verifyCertValidity rv = 0x02000317\n"},
        {"root expired", 2, true, SAR_CertHasExpiredErr, "S_SAF_VerifyCertificate, rootCA, verifyCertValidity rv = 0x02000318\n"},
        {"root not yet valid", 2, false, SAR_CertNotYetValidErr, "S_SAF_VerifyCertificate, rootCA, verifyCertValidity rv = 0x02000317\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2);
        CertOptions &level = k.level == 0 ? o.user : k.level == 1 ? o.ca : o.root;
        if (k.expired) {
            level.notBefore = fromNow(-10 * kDay);
            level.notAfter = fromNow(-kDay);
        } else {
            level.notBefore = fromNow(kDay);
        }
        o.withEncryptionCert = false;
        const Chain c = makeChain(o);
        EXPECT_EQ(verify(handleWith({c.root}, {c.ca}), c.user), k.rv);
        EXPECT_NE(log().find(k.line), std::string::npos) << log();
    }
}

// The certificate's last byte is the last byte of its signature value.
Certificate withSignatureChanged(const Certificate &c) {
    Bytes der = c.der();
    der.back() ^= 0x01;
    return Certificate::fromDer(der);
}

TEST_F(ChainVerification, BrokenSignaturesAndForeignIssuers) {
    const Chain c = makeChain(KeyType::Sm2);
    ChainOptions ro = ChainOptions::defaultsFor(KeyType::Rsa);
    ro.rsaBits = 1024;
    ro.withEncryptionCert = false;
    const Chain rsa = makeChain(ro);
    const Chain other = makeChain(ChainOptions::defaultsFor(KeyType::Sm2, "Other"));
    // A CA that claims the root's name and key identifier but was signed by another key.
    ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2);
    const Key fakeRootKey = Key::generateSm2();
    const Certificate fakeRoot = selfSigned(fakeRootKey, o.root);
    o.ca.authorityKeyIdValue = *c.root.subjectKeyId();
    o.ca.subjectKeyIdValue = *c.ca.subjectKeyId();
    const Certificate fakeCa = issue(c.caKey, fakeRoot, fakeRootKey, o.ca);
    // One bit of the user's tbsCertificate changed (inside the subject name).
    Bytes tbsChanged = c.user.der();
    const std::string cn = "User";
    auto at = std::search(tbsChanged.begin(), tbsChanged.end(), cn.begin(), cn.end());
    ASSERT_NE(at, tbsChanged.end());
    *at ^= 0x01;

    struct Case {
        const char *what;
        Certificate user;
        std::vector<Certificate> roots, cas;
        uint32_t rv;
        const char *line;
    } cases[] = {
        {"SM2 user signature changed", withSignatureChanged(c.user), {c.root}, {c.ca}, SAR_CertVerifyErr,
         "S_SAF_VerifyCertificate, usrCert, TEVO_Openssl_VerifyCertSign rv = 228\n"},
        {"SM2 user tbsCertificate changed", Certificate::fromDer(tbsChanged), {c.root}, {c.ca}, SAR_CertVerifyErr,
         "S_SAF_VerifyCertificate, usrCert, TEVO_Openssl_VerifyCertSign rv = 228\n"},
        {"RSA user signature changed", withSignatureChanged(rsa.user), {rsa.root}, {rsa.ca}, SAR_CertVerifyErr,
         "S_SAF_VerifyCertificate, usrCert, TEVO_Openssl_VerifyCertSign rv = -28\n"},
        {"SM2 CA signature changed", c.user, {c.root}, {withSignatureChanged(c.ca)}, SAR_CertVerifyErr,
         "S_SAF_VerifyCertificate, CA, TEVO_Openssl_VerifyCertSign rv = 228\n"},
        {"RSA CA signature changed", rsa.user, {rsa.root}, {withSignatureChanged(rsa.ca)}, SAR_CertVerifyErr,
         "S_SAF_VerifyCertificate, CA, TEVO_Openssl_VerifyCertSign rv = -28\n"},
        {"CA signed by another root key", c.user, {c.root}, {fakeCa}, SAR_CertVerifyErr,
         "S_SAF_VerifyCertificate, CA, TEVO_Openssl_VerifyCertSign rv = 228\n"},
        {"user of a CA not in the list", other.user, {c.root, other.root}, {c.ca}, SAR_CertNotFoundErr,
         "S_SAF_VerifyCertificate, CA, findCACert rv = 0x02000310\n"},
        {"CA of a root not in the list", other.user, {c.root}, {c.ca, other.ca}, SAR_CertNotFoundErr,
         "S_SAF_VerifyCertificate, rootCA, findCACert rv = 0x02000310\n"},
    };
    const std::string logFile = appData_ + "/TEVO/log/tevo_client_saf.log";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        tevo::test::writeFile(logFile, "");
        EXPECT_EQ(verify(handleWith(k.roots, k.cas), k.user), k.rv);
        EXPECT_NE(log().find(k.line), std::string::npos) << log();
    }
}

TEST_F(ChainVerification, Revocation) {
    const Chain c = makeChain(KeyType::Sm2);
    ::setenv("TEVO_COMMON_REVOKED_SERIALS", "7777,1234abcd", 1);
    ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2);
    o.user.serial = {0x12, 0x34, 0xAB, 0xCD};
    const Certificate revoked = issue(Key::generateSm2(), c.ca, c.caKey, o.user);
    EXPECT_EQ(verify(handleWith({c.root}, {c.ca}), revoked), SAR_CertRevokedErr);
    EXPECT_EQ(verify(handleWith({c.root}, {c.ca}), c.user), SAR_Ok);
}

TEST(ValidityPeriod, BoundariesAreInclusiveAtTheStartAndExclusiveAtTheEnd) {
    const std::time_t now = std::time(nullptr);
    const Key k = Key::generateSm2();
    struct Case {
        std::time_t notBefore, notAfter;
        uint32_t rv;
    } cases[] = {{now, now + 100, SAR_Ok},
                 {now - 100, now, SAR_CertHasExpiredErr},
                 {now - 100, now + 1, SAR_Ok},
                 {now + 1, now + 100, SAR_CertNotYetValidErr},
                 {now - 100, now - 1, SAR_CertHasExpiredErr}};
    for (const Case &c : cases) {
        CertOptions o;
        o.notBefore = TimePoint{c.notBefore};
        o.notAfter = TimePoint{c.notAfter};
        const Bytes der = selfSigned(k, o).der();
        EXPECT_EQ(verifyCertValidityAt(der.data(), static_cast<uint32_t>(der.size()), now), c.rv)
            << c.notBefore - now << " " << c.notAfter - now;
    }
    const uint8_t junk[] = {0x30, 0x00};
    EXPECT_EQ(verifyCertValidity(junk, sizeof junk), SAR_CertEncodeErr);
}

// Dates on both sides of January 2038 (the end of a 32-bit time_t): the
// window and the time it is checked at keep their full range.
TEST(ValidityPeriod, DatesPast2038) {
    const Key k = Key::generateSm2();
    struct Case {
        const char *name;
        TimePoint notBefore, notAfter, at;
        uint32_t rv;
    } cases[] = {
        {"valid 2050-2060, checked in 2055", atUtc(2050, 1, 1), atUtc(2060, 1, 1), atUtc(2055, 6, 1), SAR_Ok},
        {"valid 2050-2060, checked today", atUtc(2050, 1, 1), atUtc(2060, 1, 1), fromNow(0), SAR_CertNotYetValidErr},
        {"valid 2050-2060, checked in 2061", atUtc(2050, 1, 1), atUtc(2060, 1, 1), atUtc(2061, 1, 1),
         SAR_CertHasExpiredErr},
        {"expired in 2040, checked in 2045", atUtc(2030, 1, 1), atUtc(2040, 1, 1), atUtc(2045, 1, 1),
         SAR_CertHasExpiredErr},
        {"valid 2030-2040, checked in 2039", atUtc(2030, 1, 1), atUtc(2040, 1, 1), atUtc(2039, 1, 1), SAR_Ok},
        {"valid until 2038-01-19 03:14:08, checked a second before", atUtc(2020, 1, 1),
         atUtc(2038, 1, 19, 3, 14, 8), atUtc(2038, 1, 19, 3, 14, 7), SAR_Ok},
        {"valid until 2038-01-19 03:14:08, checked then", atUtc(2020, 1, 1), atUtc(2038, 1, 19, 3, 14, 8),
         atUtc(2038, 1, 19, 3, 14, 8), SAR_CertHasExpiredErr},
    };
    for (const Case &c : cases) {
        CertOptions o;
        o.notBefore = c.notBefore;
        o.notAfter = c.notAfter;
        const Bytes der = selfSigned(k, o).der();
        EXPECT_EQ(verifyCertValidityAt(der.data(), static_cast<uint32_t>(der.size()), c.at.when), c.rv) << c.name;
    }
}

TEST(CertificateSignature, AgreesWithOpenSsl) {
    for (KeyType type : {KeyType::Sm2, KeyType::Rsa}) {
        ChainOptions o = ChainOptions::defaultsFor(type);
        o.rsaBits = 1024;
        o.withEncryptionCert = false;
        const Chain c = makeChain(o);
        const Bytes user = c.user.der(), ca = c.ca.der(), root = c.root.der();
        auto check = [](const Bytes &cert, const Bytes &issuer) {
            return TEVO_Openssl_VerifyCertSign(cert.data(), static_cast<uint32_t>(cert.size()), issuer.data(),
                                               static_cast<uint32_t>(issuer.size()));
        };
        EXPECT_EQ(check(user, ca), 0);
        EXPECT_TRUE(c.user.isSignedBy(c.caKey));
        EXPECT_EQ(check(ca, root), 0);
        EXPECT_NE(check(user, root), 0);
        EXPECT_FALSE(c.user.isSignedBy(c.rootKey));
        EXPECT_EQ(check(user, root), type == KeyType::Sm2 ? kCertSm2VerifyFailed : -28);

        // One bit of the tbsCertificate changed (inside the subject name).
        Bytes tampered = user;
        const std::string cn = "User";
        auto at = std::search(tampered.begin(), tampered.end(), cn.begin(), cn.end());
        ASSERT_NE(at, tampered.end());
        *at ^= 0x01;
        EXPECT_NE(check(tampered, ca), 0);
        EXPECT_FALSE(Certificate::fromDer(tampered).isSignedBy(c.caKey));

        const uint8_t junk[] = {0x30, 0x00};
        EXPECT_EQ(TEVO_Openssl_VerifyCertSign(junk, sizeof junk, ca.data(), static_cast<uint32_t>(ca.size())), -501);
    }
    // An SM2 certificate under an RSA issuer: the issuer key is no SM2 point.
    const Chain sm2 = makeChain(KeyType::Sm2);
    const Bytes user = sm2.user.der(), rsa = selfSigned(Key::generateRsa(1024), {}).der();
    EXPECT_EQ(TEVO_Openssl_VerifyCertSign(user.data(), static_cast<uint32_t>(user.size()), rsa.data(),
                                          static_cast<uint32_t>(rsa.size())),
              kCertSm2BadInput);
}

}  // namespace
