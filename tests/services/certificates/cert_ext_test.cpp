// SAF_GetExtTypeInfo and the certificate-kind fields of SAF_GetCertificateInfo,
// checked against OpenSSL's own printing of the same certificate.
#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <sstream>

#include "cert_test_util.h"
#include "pki/chain.h"
#include "saf.h"
#include "support/test_env.h"

namespace {

using namespace tevo::pki;
using tevo::test::certs::certInfo;
using tevo::test::certs::extInfo;
using tevo::test::certs::hexColons;

// The extnValue OpenSSL makes from a configuration text.
Bytes extValue(int nid, const char *conf) {
    // The context has neither certificates nor a configuration database, so conf must be
    // self-contained: a text that refers to another section or to the issuer's key cannot be
    // resolved.
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_ctx_nodb(&ctx);
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, conf);
    if (!ext) throw std::runtime_error(std::string("X509V3_EXT_nconf_nid failed: ") + conf);
    const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(ext);
    // The bytes are copied before X509_EXTENSION_free because v points into ext.
    Bytes out(ASN1_STRING_get0_data(v), ASN1_STRING_get0_data(v) + ASN1_STRING_length(v));
    X509_EXTENSION_free(ext);
    return out;
}

// A DER string value (tag, one-octet length, bytes).
Bytes derString(uint8_t tag, const std::string &s) {
    // The single length octet is valid DER only up to 127 bytes; longer strings would need the
    // long form.
    Bytes b(s.size() + 2);
    b[0] = tag;
    b[1] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 2);
    return b;
}

// Drops leading blanks and lines made up of blanks alone. The command-line tool indents extensions
// more deeply than the library does, so only the text after the indentation can be compared.
std::vector<std::string> trimmedLines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t b = line.find_first_not_of(' ');
        if (b != std::string::npos) out.push_back(line.substr(b));
    }
    return out;
}

TEST(ExtensionInfo, StandardExtensionsAsOpenSslPrintsThem) {
    // The test compares with the output of the openssl command, so it is skipped where
    // command-line peers are not available.
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    ChainOptions co = ChainOptions::defaultsFor(KeyType::Sm2);
    // An explicit non-CA setting puts basic constraints into the certificate, which the CA:FALSE
    // line expected for type 23 needs.
    co.user.ca = false;
    co.user.extensions = {
        {"privateKeyUsagePeriod", {0x30, 0x11, 0x80, 0x0F, '2', '0', '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'}},
        {"certificatePolicies", {0x30, 0x0A, 0x30, 0x08, 0x06, 0x06, 0x2A, 0x81, 0x1C, 0x01, 0x02, 0x03}},  // 1.2.156.1.2.3
        {"policyMappings", extValue(NID_policy_mappings, "1.2.3.4:1.2.3.5")},
        {"policyConstraints", extValue(NID_policy_constraints, "requireExplicitPolicy:0")},
        {"extendedKeyUsage", extValue(NID_ext_key_usage, "clientAuth,emailProtection")},
        {"crlDistributionPoints", extValue(NID_crl_distribution_points, "URI:http://crl.example.cn/ca.crl")},
        {"nsCertType", extValue(NID_netscape_cert_type, "client,email")},
    };
    const Chain chain = makeChain(co);
    const Bytes der = chain.user.der();
    const std::string cli = tevo::test::certs::opensslX509(der, "-text");

    // The two key identifiers have different shapes: the authority's has a keyid: prefix and a
    // final line break, the subject's has neither. They are compared in full with identifiers
    // computed from the chain's keys.
    auto akid = extInfo(der, 17);
    ASSERT_EQ(akid.rv, SAR_Ok);
    EXPECT_EQ(akid.text, " keyid:" + hexColons(keyIdentifierOf(chain.caKey)) + "\n");
    auto skid = extInfo(der, 18);
    ASSERT_EQ(skid.rv, SAR_Ok);
    EXPECT_EQ(skid.text, " " + hexColons(keyIdentifierOf(chain.userKey)));

    // A null first line means that the text is checked only against the tool's output, not against
    // a fixed string.
    const struct {
        uint32_t type;
        const char *expectedFirstLine;
    } cases[] = {{19, " Digital Signature, Non Repudiation"},
                 {20, " Not Before: Jan  1 00:00:00 2024 GMT"},
                 {21, " Policy: 1.2.156.1.2.3"},
                 {22, nullptr},
                 {23, " CA:FALSE"},
                 {24, " Require Explicit Policy:0"},
                 {25, " TLS Web Client Authentication, E-mail Protection"},
                 {26, nullptr},
                 {27, " SSL Client, S/MIME"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto a = extInfo(der, c.type);
        ASSERT_EQ(a.rv, SAR_Ok);
        if (c.expectedFirstLine) {
            EXPECT_EQ(a.text.substr(0, a.text.find('\n')), c.expectedFirstLine);
        }
        // Each line is searched for on its own in the tool's output, so indentation does not
        // matter. The check for an empty list keeps an answer without text from passing unnoticed,
        // since the loop would then compare nothing.
        const auto lines = trimmedLines(a.text);
        ASSERT_FALSE(lines.empty());
        for (const std::string &line : lines) EXPECT_NE(cli.find(line), std::string::npos) << line << "\n" << cli;
    }
}

TEST(ExtensionInfo, AbsentUnsupportedAndArguments) {
    CertOptions o;
    // Both key identifiers are switched off so that types 17 and 18 are truly absent.
    o.subjectKeyId = false;
    o.authorityKeyId = false;
    const Bytes der = selfSigned(Key::generateSm2(), o).der();
    for (uint32_t type : {17u, 18u, 19u, 23u, 26u}) EXPECT_EQ(extInfo(der, type).rv, SAR_CertExtNotFoundErr) << type;
    EXPECT_EQ(extInfo(der, 28, "1.2.3.4").rv, SAR_CertExtNotFoundErr);
    // These types are refused although an OID is supplied, with a code that differs from that of a
    // supported type whose extension is absent.
    for (uint32_t type : {0u, 16u, 29u, 0x21u}) EXPECT_EQ(extInfo(der, type, "1.2.3").rv, SAR_NotSupportYetErr) << type;

    SGD_UINT32 len = 0;
    auto *cert = const_cast<uint8_t *>(der.data());
    const auto n = static_cast<SGD_UINT32>(der.size());
    // Type 28 needs both an OID and its length: a null pointer with length 3 and a valid pointer
    // with length 0 are each refused.
    EXPECT_EQ(SAF_GetExtTypeInfo(nullptr, cert, n, 28, nullptr, 3, nullptr, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_GetExtTypeInfo(nullptr, cert, n, 28, reinterpret_cast<SGD_UCHAR *>(const_cast<char *>("1.2")), 0,
                                 nullptr, &len),
              SAR_IndataErr);
    EXPECT_EQ(SAF_GetExtTypeInfo(nullptr, cert, n, 19, nullptr, 0, nullptr, nullptr), SAR_IndataErr);
    // These bytes are no certificate. This function answers SAR_UnknownErr for them, where
    // SAF_GetCertificateInfo gives SAR_CertEncodeErr.
    uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(SAF_GetExtTypeInfo(nullptr, junk, sizeof junk, 19, nullptr, 0, nullptr, &len), SAR_UnknownErr);
}

TEST(ExtensionInfo, IdentityExtensionsUnderEquivalentOids) {
    CertOptions o;
    // The order matters: the two ID-NUMBER extensions have equivalent OIDs, so the earlier one is
    // found whichever of the two is asked for, even when the second would match exactly.
    o.extensions = {{"1.2.86.11.7.1", derString(0x13, "ID-NUMBER-1")},
                    {"0.6.3.1040.55", derString(0x13, "ID-NUMBER-2")},
                    {"1.2.86.11.7.249", derString(0x0C, "ORG-CODE")},
                    {"1.2.3.4.9", derString(0x13, "first")},
                    {"1.2.3.4.9", derString(0x13, "second")}};
    const Bytes der = selfSigned(Key::generateSm2(), o).der();
    // The answer shows the whole extension value, tag and length included. Those two octets are
    // unprintable here and appear as two dots, so ID-NUMBER-1 becomes ..ID-NUMBER-1.
    const struct {
        const char *wanted;
        const char *text;
    } cases[] = {
        {"1.2.156.10260.4.1.1", "..ID-NUMBER-1"},  // equivalent OID; the first match ends the search
        {"1.2.86.11.7.1", "..ID-NUMBER-1"},
        {"0.6.3.1040.55", "..ID-NUMBER-1"},
        {"0.6.3.1040.54", "..ID-NUMBER-1"},
        {"0.6.3.1040.50", "..ORG-CODE"},
        {"1.2.3.4.9", "..first\n..second"},  // no equivalents: every exact match
    };
    for (const auto &c : cases) {
        auto a = extInfo(der, 28, c.wanted);
        EXPECT_EQ(a.rv, SAR_Ok) << c.wanted;
        EXPECT_EQ(a.text, c.text) << c.wanted;
    }
    // The certificate holds neither this OID nor one treated as its equivalent, although it
    // differs from a matching one only in the last number.
    EXPECT_EQ(extInfo(der, 28, "1.2.156.10260.4.1.2").rv, SAR_CertExtNotFoundErr);
    EXPECT_EQ(extInfo(der, 28, "1.2.3.4").rv, SAR_CertExtNotFoundErr);  // a prefix is no match
}

TEST(ExtensionInfo, CertificateKindFields) {
    // The code is the fourth and fifth character of the value: GA001234 gives 01 and GA010XYZ
    // gives 10. The kind is looked up from the code, 10 giving A03 for example, and the third text
    // joins the two with a hyphen.
    const struct {
        const char *value;
        const char *kind, *code, *both;
    } cases[] = {{"GA001234", "A01", "01", "A01-01"}, {"GA010XYZ", "A03", "10", "A03-10"},
                 {"XYZ80", "A05", "80", "A05-80"},    {"XYZ70", "A06", "70", "A06-70"},
                 {"XYZ02", "A02", "02", "A02-02"},    {"XYZ21", "A04", "21", "A04-21"},
                 {"XYZ99", "A00", "99", "A00-99"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        CertOptions o;
        o.extensions = {{"1.2.86.21.1.3", derString(0x13, c.value)}};
        const Bytes der = selfSigned(Key::generateSm2(), o).der();
        // The four types read the same extension: kind, code, both joined, and the value itself.
        // The value comes without its tag and length, unlike the text from SAF_GetExtTypeInfo.
        EXPECT_EQ(certInfo(der, 0x10001).text, c.kind);
        EXPECT_EQ(certInfo(der, 0x10002).text, c.code);
        EXPECT_EQ(certInfo(der, 0x10003).text, c.both);
        EXPECT_EQ(certInfo(der, 0x10004).text, c.value);
    }
    CertOptions shortValue;
    shortValue.extensions = {{"1.2.86.21.1.3", derString(0x13, "AB")}};
    // Two characters are too few to hold a code at the fourth and fifth place, so the request
    // fails instead of returning a partial text.
    EXPECT_EQ(certInfo(selfSigned(Key::generateSm2(), shortValue).der(), 0x10002).rv, SAR_CertEncodeErr);
    // A certificate without the extension gives the same error as one with too short a value.
    EXPECT_EQ(certInfo(selfSigned(Key::generateSm2(), {}).der(), 0x10001).rv, SAR_CertEncodeErr);
}

}  // namespace
