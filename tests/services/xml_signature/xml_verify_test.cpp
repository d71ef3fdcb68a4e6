// SAF_Ext_XMLVerify and SAF_Ext_XMLParse on documents signed by the test
// itself: canonicalised by xmllint, digested and signed by OpenSSL with keys
// of the test PKI.  Also the documents that must not reach the file system
// or the network, and the parse export's outputs and capacities.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "services/xml_signature/xml_test_util.h"

namespace {

using namespace xml_test;
using tevo::pki::Key;

// Verification and parsing use no device: any non-null handle will do.
SGD_HANDLE const kAnyHandle = reinterpret_cast<SGD_HANDLE>(0x1);

class XmlVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        appData_ = tevo::test::freshCommonAppData();
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        dir_ = tevo::test::makeTempDir("xmlverify");
    }
    std::string logText() const { return tevo::test::readLog(appData_ + "/TEVO/log/tevo_client_saf.log"); }

    // A signed document built without the library: xmllint's canonical form
    // of `doc`, its digest by OpenSSL, the SignedInfo canonicalised by
    // xmllint and signed by `openssl dgst -sign`.  The embedded Signature is
    // laid out with line breaks, its certificate text wrapped at 64.
    struct Signed {
        explicit Signed(Key k) : key(std::move(k)) {}
        Key key;
        std::string xml, signedInfoC14n, digestValue, signatureValue, certificate, c14n;
    };
    Signed buildSigned(const Variant &v, const std::string &doc = kRichDocument) {
        Key key = Key::generate(v.type);
        const tevo::pki::Certificate cert = tevo::pki::selfSigned(key);
        Signed s(key);
        s.c14n = xmllintC14n(dir_, doc);
        s.digestValue = base64(documentDigest(v.alg, key, s.c14n));
        s.signedInfoC14n = xmllintC14n(dir_, signedInfoText(v.signatureUri, v.digestUri, s.digestValue));
        const Bytes sig = opensslSign(dir_, key, v.dgstOptions, s.signedInfoC14n);
        EXPECT_TRUE(opensslVerifies(dir_, key, v.dgstOptions, s.signedInfoC14n, sig));
        s.signatureValue = base64(sig);
        const std::string certB64 = base64(cert.der());
        for (size_t at = 0; at < certB64.size(); at += 64) s.certificate += "\n" + certB64.substr(at, 64);
        s.certificate += "\n";
        const std::string signature = "<Signature xmlns=\"" + kDsig + "\">\n" +
                                      signedInfoText(v.signatureUri, v.digestUri, s.digestValue, false, true) +
                                      "\n<SignatureValue>" + s.signatureValue + "</SignatureValue>\n" +
                                      "<KeyInfo><X509Data><X509Certificate>" + s.certificate +
                                      "</X509Certificate></X509Data></KeyInfo>\n</Signature>";
        s.xml = replaced(doc, "</order>", signature + "</order>");
        return s;
    }

    std::string appData_, dir_;
};

TEST_F(XmlVerifyTest, SignaturesMadeWithOpensslVerify) {
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.name);
        const Signed s = buildSigned(v);
        keepAsSeed(std::string("openssl_") + v.name, s.xml);
        EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(s.xml), len(s.xml)), SAR_Ok) << logText();

        // One character changed: the library refuses it, and so do OpenSSL's
        // digest of xmllint's canonical form and OpenSSL's signature check.
        const std::string content = replaced(s.xml, "sku=\"A-1\"", "sku=\"A-2\"");
        EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(content), len(content)), SAR_CertVerifyErr);
        EXPECT_NE(logText().find("hash not match\n"), std::string::npos);
        const std::string changedDoc = replaced(kRichDocument, "sku=\"A-1\"", "sku=\"A-2\"");
        EXPECT_NE(base64(documentDigest(v.alg, s.key, xmllintC14n(dir_, changedDoc))), s.digestValue);

        std::string digest = s.digestValue;
        digest[digest.size() / 2] = digest[digest.size() / 2] == 'A' ? 'B' : 'A';
        const std::string digestChanged = replaced(s.xml, s.digestValue, digest);
        EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(digestChanged), len(digestChanged)), SAR_CertVerifyErr);
        std::string sigText = s.signatureValue;
        sigText[10] = sigText[10] == 'A' ? 'B' : 'A';
        const std::string sigChanged = replaced(s.xml, s.signatureValue, sigText);
        EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(sigChanged), len(sigChanged)), v.badSignature);
        EXPECT_FALSE(opensslVerifies(dir_, s.key, v.dgstOptions, s.signedInfoC14n, unbase64(sigText)));
    }
}

TEST_F(XmlVerifyTest, ParseReportsEveryField) {
    const Variant &v = kVariants[2];
    const Signed s = buildSigned(v);
    Parsed p;
    ASSERT_EQ(parse(kAnyHandle, s.xml, &p), SAR_Ok) << logText();
    EXPECT_EQ(p.original, s.c14n);  // xmllint's canonical form of the unsigned document
    EXPECT_EQ(p.digestValue, s.digestValue);
    EXPECT_EQ(p.signatureValue, s.signatureValue);
    EXPECT_EQ(p.certificate, s.certificate);  // as it stands, line breaks included
    EXPECT_EQ(p.digestMethod, v.digestUri);
    EXPECT_EQ(p.signatureMethod, v.signatureUri);

    // Each output one byte too small on its own: that length is reported,
    // the others are filled, the call says SAR_IndataErr.
    const std::string *want[6] = {&s.c14n,        &s.digestValue, &s.signatureValue,
                                  &s.certificate, nullptr,        nullptr};
    const std::string digestUri = v.digestUri, signatureUri = v.signatureUri;
    want[4] = &digestUri;
    want[5] = &signatureUri;
    for (int small = 0; small < 6; ++small) {
        SCOPED_TRACE(small);
        std::string buf[6];
        SGD_UINT32 l[6];
        for (int i = 0; i < 6; ++i) {
            buf[i].assign(want[i]->size() + 8, '#');
            l[i] = static_cast<SGD_UINT32>(i == small ? want[i]->size() - 1 : buf[i].size());
        }
        EXPECT_EQ(SAF_Ext_XMLParse(kAnyHandle, 0, u(s.xml), len(s.xml), u(buf[0]), &l[0], u(buf[1]), &l[1],
                                   u(buf[2]), &l[2], u(buf[3]), &l[3], u(buf[4]), &l[4], u(buf[5]), &l[5]),
                  SAR_IndataErr);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(l[i], want[i]->size()) << i;
            if (i != small) {
                EXPECT_EQ(buf[i].substr(0, l[i]), *want[i]) << i;
            }
            EXPECT_EQ(buf[i].back(), '#') << i;  // nothing written past the result
        }
    }
}

TEST_F(XmlVerifyTest, ArgumentChecks) {
    const Signed s = buildSigned(kVariants[1]);
    SGD_UINT32 l[6] = {};
    EXPECT_EQ(SAF_Ext_XMLVerify(nullptr, 0, u(s.xml), len(s.xml)), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, nullptr, len(s.xml)), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(s.xml), 0), SAR_IndataErr);
    EXPECT_NE(logText().find("SAF_Ext_XMLVerify indata err \n"), std::string::npos);
    EXPECT_EQ(SAF_Ext_XMLParse(nullptr, 0, u(s.xml), len(s.xml), nullptr, &l[0], nullptr, &l[1], nullptr, &l[2],
                               nullptr, &l[3], nullptr, &l[4], nullptr, &l[5]),
              SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_XMLParse(kAnyHandle, 0, u(s.xml), len(s.xml), nullptr, &l[0], nullptr, &l[1], nullptr, &l[2],
                               nullptr, &l[3], nullptr, &l[4], nullptr, nullptr),
              SAR_IndataErr);
    EXPECT_NE(logText().find("SAF_Ext_XMLParse indata err \n"), std::string::npos);
}

// A listening socket on the loopback interface: the test sees whether
// anything connected to it.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    bool connected() const {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(XmlVerifyTest, OutsideDocumentsAreNotReached) {
    const std::string secret = dir_ + "/secret.txt";
    writeText(secret, "TOP-SECRET-CONTENT");
    const std::string dtd = dir_ + "/entities.dtd";
    writeText(dtd, "<!ENTITY e \"FROM-DTD\">");
    Listener net;
    // A signed document to put the hostile declarations into: were they
    // read, the outputs would differ, or the network would be reached.
    const std::string plain =
        "<order xmlns=\"urn:orders\" xmlns:p=\"urn:p\">\n  <item sku=\"A-1\">x</item>\n  <p:empty/>\n</order>\n";
    const Signed s = buildSigned(kVariants[2], plain);
    ASSERT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(s.xml), len(s.xml)), SAR_Ok) << logText();
    const std::string &body = s.xml;
    const std::string laughs =
        "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">";
    std::string quadratic;
    for (int i = 0; i < 50000; ++i) quadratic += "&q;";
    struct Case {
        const char *what;
        std::string doctype;
        std::string use;  // put into the document's content
    } cases[] = {
        {"file entity", "<!DOCTYPE order [<!ENTITY x SYSTEM \"file://" + secret + "\">]>", "&x;"},
        {"file entity by path", "<!DOCTYPE order [<!ENTITY x SYSTEM \"" + secret + "\">]>", "&x;"},
        {"network entity", "<!DOCTYPE order [<!ENTITY x SYSTEM \"" + net.url("/x") + "\">]>", "&x;"},
        {"file parameter entity", "<!DOCTYPE order [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]>", "&e;"},
        {"network parameter entity", "<!DOCTYPE order [<!ENTITY % p SYSTEM \"" + net.url("/p") + "\"> %p;]>",
         "&e;"},
        {"file DTD", "<!DOCTYPE order SYSTEM \"" + dtd + "\">", "&e;"},
        {"network DTD", "<!DOCTYPE order SYSTEM \"" + net.url("/dtd") + "\">", "&e;"},
        {"unparsed entity", "<!DOCTYPE order [<!NOTATION n SYSTEM \"n\"><!ENTITY x SYSTEM \"" + net.url("/u") +
                                "\" NDATA n>]>",
         ""},
        {"billion laughs", "<!DOCTYPE order [" + laughs + "]>", "&h;"},
        // 200 kB of input that would expand to 2.5 GB.
        {"quadratic blowup", "<!DOCTYPE order [<!ENTITY q \"" + std::string(50000, 'q') + "\">]>", quadratic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = c.doctype + "\n" + replaced(body, "<p:empty/>", "<p:empty>" + c.use + "</p:empty>");
        if (xml.size() < 0x4000) keepAsSeed(std::string("hostile_") + c.what, xml);
        Parsed p;
        EXPECT_EQ(parse(kAnyHandle, xml, &p), SAR_IndataErr) << p.original;
        EXPECT_EQ(SAF_Ext_XMLVerify(kAnyHandle, 0, u(xml), len(xml)), SAR_IndataErr);
        EXPECT_FALSE(net.connected());
    }
    EXPECT_EQ(logText().find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(logText().find("FROM-DTD"), std::string::npos);

    // XInclude is not processed: the element stays as it is.
    const std::string xinclude = replaced(body, "<p:empty/>",
                                          "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + secret +
                                              "\" parse=\"text\"/>");
    Parsed x;
    EXPECT_EQ(parse(kAnyHandle, xinclude, &x), SAR_Ok) << logText();
    EXPECT_EQ(x.original.find("TOP-SECRET"), std::string::npos);
    EXPECT_NE(x.original.find("<xi:include "), std::string::npos);

    // The same document with an internal DOCTYPE only is taken.
    const std::string internal =
        "<!DOCTYPE order [<!ENTITY x \"in\">]>\n" + replaced(body, "<p:empty/>", "<p:empty>&x;</p:empty>");
    Parsed p;
    EXPECT_EQ(parse(kAnyHandle, internal, &p), SAR_Ok) << logText();
    EXPECT_NE(p.original.find("<p:empty>in</p:empty>"), std::string::npos);
}

}  // namespace
