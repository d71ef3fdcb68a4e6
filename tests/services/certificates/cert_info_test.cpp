// SAF_GetCertificateInfo over certificates minted by the test PKI, checked
// against what OpenSSL reports for the same certificate.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include <cctype>

#include "cert_test_util.h"
#include "engine/cert/cert_info.h"
#include "pki/chain.h"
#include "saf.h"

namespace {

using namespace tevo::pki;
using tevo::test::certs::certInfo;

// The key is generated at the first call and shared by the tests in this process, which saves a
// generation for each certificate. Tests that use it must not depend on having distinct keys.
Key sm2Key() {
    static const Key k = Key::generateSm2();
    return k;
}

Certificate selfSignedSm2(CertOptions o) { return selfSigned(sm2Key(), o); }

// BN_bn2hex writes upper-case digits in whole bytes, so 01 9A BC becomes 019ABC with its leading
// zero, and the loop lowers it to the library's form. The hex string belongs to OpenSSL's
// allocator and must go back through OPENSSL_free.
std::string opensslSerialHex(const Certificate &c) {
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(c.get()), nullptr);
    char *h = BN_bn2hex(bn);
    std::string s = h;
    OPENSSL_free(h);
    BN_free(bn);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

TEST(CertificateInfo, VersionSerialAndSignatureAlgorithm) {
    struct Case {
        const char *what;
        KeyType type;
        Digest digest;
        const char *algorithm;
    } cases[] = {{"SM2", KeyType::Sm2, Digest::Default, "SM3WithSM2"},
                 {"RSA SHA-256", KeyType::Rsa, Digest::Default, "sha256RSA"},
                 {"RSA SHA-1", KeyType::Rsa, Digest::Sha1, "sha1RSA"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CertOptions o;
        o.digest = c.digest;
        // The first byte is below 0x10, so the test also shows that the leading zero digit is
        // kept.
        o.serial = {0x01, 0x9A, 0xBC};
        const Certificate cert = selfSigned(c.type == KeyType::Sm2 ? sm2Key() : Key::generateRsa(1024), o);
        auto v = certInfo(cert.der(), 1);
        EXPECT_EQ(v.rv, SAR_Ok);
        EXPECT_EQ(v.text, "V3");
        auto s = certInfo(cert.der(), 2);
        EXPECT_EQ(s.text, "019abc");
        EXPECT_EQ(s.text, opensslSerialHex(cert));
        auto a = certInfo(cert.der(), 4);
        EXPECT_EQ(a.rv, SAR_Ok);
        EXPECT_EQ(a.text, c.algorithm);
    }
}

TEST(CertificateInfo, UnsupportedTypes) {
    const Bytes der = selfSignedSm2({}).der();
    // The values lie in the gaps and just outside the ranges that other tests use: 3 between 2 and
    // 4, 10 after 9, 0x24 after 0x23, 0x35 after 0x34, and 0x10000 and 0x10005 around the
    // certificate-kind fields. The size query already refuses them.
    for (uint32_t type : {0u, 3u, 10u, 0x20u, 0x24u, 0x30u, 0x35u, 0x10000u, 0x10005u}) {
        SGD_UINT32 len = 0;
        EXPECT_EQ(SAF_GetCertificateInfo(nullptr, const_cast<uint8_t *>(der.data()), static_cast<SGD_UINT32>(der.size()),
                                         type, nullptr, &len),
                  SAR_NotSupportYetErr)
            << type;
    }
}

TEST(CertificateInfo, NamesAsOpenSslPrintsThemAndInGbk) {
    CertOptions o;
    // The issuer is plain ASCII because X509_NAME_oneline writes other bytes as escapes, while the
    // library converts them to GBK; only ASCII names can be compared directly.
    o.issuerName = Name{{"C", "CN", StringType::Printable}, {"O", "Example"}, {"CN", "Example CA"}};
    // The same two characters are stored as UTF-8 and as BMPString and must give the same GBK
    // bytes, so the conversion has to follow the string type. An attribute OID that OpenSSL has no
    // name for is printed as UNDEF.
    o.subject = Name{{"CN", "\xE4\xB8\xAD\xE6\x96\x87"},                      // UTF8String
                     {"O", "\xE4\xB8\xAD\xE6\x96\x87", StringType::Bmp},      // BMPString
                     {"OU", "Unit", StringType::Printable},
                     {"L", "T61", StringType::Teletex},
                     {"emailAddress", "a@b.cn", StringType::Ia5},
                     {"1.2.3.4.5", "odd"}};
    const Certificate cert = selfSignedSm2(o);
    auto issuer = certInfo(cert.der(), 5);
    ASSERT_EQ(issuer.rv, SAR_Ok);
    EXPECT_EQ(issuer.text, "/C=CN/O=Example/CN=Example CA");
    char oneline[256];
    EXPECT_EQ(issuer.text, X509_NAME_oneline(X509_get_issuer_name(cert.get()), oneline, sizeof oneline));

    auto subject = certInfo(cert.der(), 7);
    ASSERT_EQ(subject.rv, SAR_Ok);
    // "中文" in GBK is D6 D0 CE C4.
    EXPECT_EQ(subject.text, "/CN=\xD6\xD0\xCE\xC4/O=\xD6\xD0\xCE\xC4/OU=Unit/L=T61/emailAddress=a@b.cn/UNDEF=odd");
}

TEST(CertificateInfo, NameItems) {
    CertOptions o;
    o.issuerName = Name{{"CN", "Issuer One"}, {"O", "Issuer Org"}, {"CN", "Issuer Two"}};
    // The repeated CN and OU entries are interleaved on purpose: the values of one item are joined
    // with line breaks in certificate order, even when other attributes stand between them. The
    // second CN is a BMPString, so items are converted to GBK as well.
    o.subject = Name{{"CN", "first"}, {"OU", "unit a"}, {"CN", "\xE4\xB8\xAD", StringType::Bmp}, {"OU", "unit b"},
                     {"emailAddress", "x@y.cn", StringType::Ia5}};
    const Bytes der = selfSignedSm2(o).der();
    // 0x23 and 0x32 ask for items that the names above do not hold; that is an error with an empty
    // text, not a success with no value.
    struct Case {
        uint32_t type;
        uint32_t rv;
        std::string text;
    } cases[] = {{0x21, SAR_Ok, "Issuer One\nIssuer Two"},
                 {0x22, SAR_Ok, "Issuer Org"},
                 {0x23, SAR_CertEncodeErr, ""},
                 {0x31, SAR_Ok, "first\n\xD6\xD0"},
                 {0x32, SAR_CertEncodeErr, ""},
                 {0x33, SAR_Ok, "unit a\nunit b"},
                 {0x34, SAR_Ok, "x@y.cn"}};
    for (const Case &c : cases) {
        auto a = certInfo(der, c.type);
        EXPECT_EQ(a.rv, c.rv) << std::hex << c.type;
        EXPECT_EQ(a.text, c.text) << std::hex << c.type;
    }
}

// OpenSSL's reading of an ASN.1 time, eight hours later, in the library's format.
std::string opensslUtcPlus8(const ASN1_TIME *t) {
    struct tm tm {};
    if (ASN1_TIME_to_tm(t, &tm) != 1) return "unreadable";
    // The shift is made on the seconds count, so a carry into the next day, month or year comes
    // out right. timegm and gmtime_r work in UTC, which keeps the result independent of the
    // machine's time zone.
    const time_t shifted = timegm(&tm) + 8 * 3600;
    gmtime_r(&shifted, &tm);
    char buf[64];
    // Month is padded with a blank and day with a zero, so the first of January 2000 reads 2000-
    // 1-01.
    std::snprintf(buf, sizeof buf, "%2d-%2d-%02d:%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

TEST(CertificateInfo, ValidityInUtcPlus8) {
    // The times are chosen so that eight hours cross a boundary: 1999-12-31 20:00 moves into 2000,
    // 2024-02-28 18:30:59 lands on the leap day, and 2023-02-28 16:00:01 on 1 March. They also
    // cover both ASN.1 encodings, as UTCTime reaches only to 2049.
    struct Case {
        TimePoint notBefore, notAfter;
        const char *text;
    } cases[] = {
        {atUtc(1999, 12, 31, 20, 0, 0, TimeEncoding::UtcTime), atUtc(2050, 1, 1, 0, 0, 0, TimeEncoding::Generalized),
         "notbefore:2000- 1-01:04:00:00\nnotafter:2050- 1-01:08:00:00"},
        {atUtc(2024, 1, 5), atUtc(2024, 2, 28, 18, 30, 59),
         "notbefore:2024- 1-05:08:00:00\nnotafter:2024- 2-29:02:30:59"},
        {atUtc(2023, 2, 28, 16, 0, 1), atUtc(2049, 12, 31, 15, 59, 59, TimeEncoding::UtcTime),
         "notbefore:2023- 3-01:00:00:01\nnotafter:2049-12-31:23:59:59"},
    };
    for (const Case &c : cases) {
        CertOptions o;
        o.notBefore = c.notBefore;
        o.notAfter = c.notAfter;
        const Certificate cert = selfSignedSm2(o);
        auto a = certInfo(cert.der(), 6);
        EXPECT_EQ(a.rv, SAR_Ok);
        EXPECT_EQ(a.text, c.text);
        // The fixed text guards against an error shared by the library and the helper, and the
        // helper ties the text to what OpenSSL reads from the certificate.
        EXPECT_EQ(a.text, "notbefore:" + opensslUtcPlus8(X509_get0_notBefore(cert.get())) +
                              "\nnotafter:" + opensslUtcPlus8(X509_get0_notAfter(cert.get())));
    }
}

TEST(CertificateInfo, PublicKeyAndExtensions) {
    const Chain sm2 = makeChain(KeyType::Sm2);
    auto k = certInfo(sm2.user.der(), 8);
    ASSERT_EQ(k.rv, SAR_Ok);
    // For these types the text holds binary data that may contain zero bytes, so it is compared by
    // its full length and never as a C string. SM2 gives the bare point, RSA the DER of the public
    // key.
    EXPECT_EQ(Bytes(k.text.begin(), k.text.end()), sm2.userKey.sm2PublicPoint());

    const Key rsa = Key::generateRsa(1024);
    const Certificate rsaCert = selfSigned(rsa, {});
    auto r = certInfo(rsaCert.der(), 8);
    ASSERT_EQ(r.rv, SAR_Ok);
    EXPECT_EQ(Bytes(r.text.begin(), r.text.end()), rsa.rsaPublicDer());

    // Type 9 is the DER SEQUENCE OF Extension: OpenSSL reads back the same
    // extensions in the same order.
    auto e = certInfo(sm2.user.der(), 9);
    ASSERT_EQ(e.rv, SAR_Ok);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(e.text.data());
    STACK_OF(X509_EXTENSION) *exts = d2i_X509_EXTENSIONS(nullptr, &p, static_cast<long>(e.text.size()));
    ASSERT_NE(exts, nullptr);
    // d2i moves p past what it has read, so reaching the end shows that no bytes follow the
    // sequence.
    EXPECT_EQ(p, reinterpret_cast<const unsigned char *>(e.text.data()) + e.text.size());
    ASSERT_EQ(sk_X509_EXTENSION_num(exts), X509_get_ext_count(sm2.user.get()));
    for (int i = 0; i < sk_X509_EXTENSION_num(exts); ++i)
        EXPECT_EQ(OBJ_cmp(X509_EXTENSION_get_object(sk_X509_EXTENSION_value(exts, i)),
                          X509_EXTENSION_get_object(X509_get_ext(sm2.user.get(), i))),
                  0);
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);

    // Without the two key identifiers the certificate has no extensions, and type 9 then succeeds
    // with an empty result.
    CertOptions bare;
    bare.subjectKeyId = false;
    bare.authorityKeyId = false;
    auto none = certInfo(selfSignedSm2(bare).der(), 9);
    EXPECT_EQ(none.rv, SAR_Ok);
    EXPECT_EQ(none.text, "");
}

TEST(CertificateInfo, EngineInformationTypes) {
    const Key k = sm2Key();
    const Bytes der = selfSigned(k, {}).der();
    const auto n = static_cast<uint32_t>(der.size());
    uint8_t out[128];
    // The result needs 68 bytes: three bytes of BIT STRING header and the 65-byte point. The first
    // call fails with 67 but stores 68 in len, and the second call succeeds with that value.
    uint32_t len = 67;
    EXPECT_EQ(TEVO_Openssl_GetCertificateInfo(der.data(), n, kCertInfoPublicKeyBits, out, &len), -501);
    EXPECT_EQ(len, 68u);
    ASSERT_EQ(TEVO_Openssl_GetCertificateInfo(der.data(), n, kCertInfoPublicKeyBits, out, &len), 0);
    // The length octet 0x42 is 66: the zero octet for unused bits plus the 65 bytes of the point.
    Bytes want = {0x03, 0x42, 0x00};
    const Bytes point = k.sm2PublicPoint();
    want.insert(want.end(), point.begin(), point.end());
    EXPECT_EQ(Bytes(out, out + len), want);

    len = 2;  // "V3" needs three bytes with its terminating zero
    EXPECT_EQ(TEVO_Openssl_GetCertificateInfo(der.data(), n, kCertInfoVersion, out, &len), -500);
    EXPECT_EQ(len, 3u);
    len = sizeof out;
    // The engine has its own type numbers, so 1, which asks SAF_GetCertificateInfo for the
    // version, is unknown here.
    EXPECT_EQ(TEVO_Openssl_GetCertificateInfo(der.data(), n, 1, out, &len), -510);
    // A null output is an error at this level, not a size query as in SAF_GetCertificateInfo.
    EXPECT_EQ(TEVO_Openssl_GetCertificateInfo(der.data(), n, kCertInfoVersion, nullptr, &len), -501);
    // A certificate cut by one byte no longer parses, which has a code of its own.
    EXPECT_EQ(TEVO_Openssl_GetCertificateInfo(der.data(), n - 1, kCertInfoVersion, out, &len), -27);
    EXPECT_EQ(TEVO_Openssl_GetDN(der.data(), n, 0x32, out, &len), -35);
    EXPECT_EQ(TEVO_Openssl_GetDN(der.data(), n, 0x24, out, &len), -501);
}

TEST(CertificateInfo, OutputProtocolAndArguments) {
    const Bytes der = selfSignedSm2({}).der();
    auto *cert = const_cast<uint8_t *>(der.data());
    const auto certLen = static_cast<SGD_UINT32>(der.size());
    SGD_UINT32 len = 0;
    // The size query counts the terminating zero and gives 3, but the successful call below gives
    // 2, the length of the text alone. Callers must not expect the two numbers to agree.
    ASSERT_EQ(SAF_GetCertificateInfo(nullptr, cert, certLen, 1, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 3u);  // "V3" and its terminating zero
    uint8_t buf[8] = {};
    len = 2;
    EXPECT_EQ(SAF_GetCertificateInfo(nullptr, cert, certLen, 1, buf, &len), SAR_IndataErr);
    EXPECT_EQ(len, 3u);
    // The refused call has written nothing at the start of the buffer.
    EXPECT_EQ(buf[0], 0);
    len = sizeof buf;
    EXPECT_EQ(SAF_GetCertificateInfo(nullptr, cert, certLen, 1, buf, &len), SAR_Ok);
    EXPECT_EQ(len, 2u);

    EXPECT_EQ(SAF_GetCertificateInfo(nullptr, nullptr, certLen, 1, buf, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_GetCertificateInfo(nullptr, cert, 0, 1, buf, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_GetCertificateInfo(nullptr, cert, certLen, 1, buf, nullptr), SAR_IndataErr);
    uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    // Parsing comes before the size is reported, so even a query with a null output fails on bytes
    // that are no certificate.
    for (uint32_t type : {1u, 8u, 9u, 0x31u})
        EXPECT_EQ(SAF_GetCertificateInfo(nullptr, junk, sizeof junk, type, nullptr, &len), SAR_CertEncodeErr) << type;
}

}  // namespace
