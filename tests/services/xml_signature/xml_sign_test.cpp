// SAF_Ext_XMLSign over the software token: documents signed with SM2 and
// RSA keys in containers, checked by xmllint (canonical forms) and OpenSSL
// (digests and signatures); what later edits of a signed document do to its
// verification; the refusals before the device and the output protocol.
#include <string>

#include "services/signing/token_fixture.h"
#include "services/xml_signature/xml_test_util.h"
#include "support/test_env.h"

namespace {

using namespace xml_test;

// Each test calls start() first, then signs with a key held in a token container and hands the
// result to the library's own parse and verify calls. certOf() reads the signing certificate from
// the container that containerOf() picks, and sign() passes that certificate and the container
// name together, so key and certificate match. Expected values come from xmllint, OpenSSL or text
// written out by hand, not from the call under test. The rest pins down result codes, log lines
// and the length protocol.
class XmlSignTest : public saf_test::TokenTest {
protected:
    void SetUp() override { dir_ = tevo::test::makeTempDir("xmlsign"); }

    // The choice follows the key type, not the algorithm code, so codes 2 and 4 both sign with the
    // container TEVO_RSA.
    const char *containerOf(const Variant &v) const { return v.type == tevo::pki::KeyType::Sm2 ? "TEVO_SM2" : "TEVO_RSA"; }
    Bytes certOf(const Variant &v) { return container(containerOf(v)).signCert.der(); }

    // Signs `xml` into `out`, which ends up exactly as long as the signed document, or empty when
    // the call fails. A smaller `room` than the default 65536 bytes limits the capacity the
    // library is told about.
    SGD_UINT32 sign(const Variant &v, const std::string &xml, std::string *out, SGD_UINT32 room = 1 << 16) {
        const std::string &n = name(containerOf(v));
        Bytes cert = certOf(v);
        out->assign(room, '\0');
        // Goes in as the capacity of the buffer and comes back as the length of the document.
        SGD_UINT32 l = room;
        const SGD_UINT32 rv = SAF_Ext_XMLSign(h_, 0, u(n), len(n), 0, cert.data(), static_cast<SGD_UINT32>(cert.size()),
                                              v.alg, u(xml), len(xml), u(*out), &l);
        // Without this cut the zero bytes left of the 65536 would stay behind the document and go
        // into the next parse or verify call.
        out->resize(rv == SAR_Ok ? l : 0);
        return rv;
    }
    // Searches the whole log text, so a line from an earlier call would also match. The
    // table-driven tests clear the log before each case for that reason.
    bool logged(const std::string &line) { return env_->logText().find(line) != std::string::npos; }

    // The xmllint and OpenSSL helpers exchange files here under fixed names such as c14n-in.xml,
    // so each call overwrites the files of the one before.
    std::string dir_;
};

TEST_F(XmlSignTest, SignaturesCheckWithXmllintAndOpenssl) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    // Taken from the unsigned document once, since the canonical form does not depend on the
    // algorithm. It is the reference for every variant below.
    const std::string c14n = xmllintC14n(dir_, kRichDocument);
    // What canonicalisation does, as xmllint does it: the unused namespace
    // kept, attributes in order, the comment gone, entities and defaults in.
    ASSERT_NE(c14n.find("<order xmlns=\"urn:orders\" xmlns:p=\"urn:p\" xmlns:unused=\"urn:unused\" currency=\"CNY\" "
                        "id=\"7\">"),
              std::string::npos)
        << c14n;
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.name);
        std::string signedXml;
        ASSERT_EQ(sign(v, kRichDocument, &signedXml), SAR_Ok) << env_->logText();
        keepAsSeed(std::string("signed_") + v.name, signedXml);
        // libxml2's serialisation, the Signature last in the root.
        EXPECT_EQ(signedXml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << signedXml;
        // Matching the closing tags in one piece up to the final line break shows that nothing,
        // not even white space, stands between the Signature and the end of the root.
        EXPECT_NE(signedXml.find("</X509Certificate></X509Data></KeyInfo></Signature></order>\n"),
                  std::string::npos);

        Parsed p;
        ASSERT_EQ(parse(h_, signedXml, &p), SAR_Ok) << env_->logText();
        // `c14n` was made before signing, so equality also shows that parsing takes the Signature
        // out of the document again.
        EXPECT_EQ(p.original, c14n);  // our canonical form is xmllint's
        EXPECT_EQ(p.digestMethod, v.digestUri);
        EXPECT_EQ(p.signatureMethod, v.signatureUri);
        EXPECT_EQ(p.certificate, base64(certOf(v)));
        // The key matters to the digest only for SM2, where Z is computed from it and hashed ahead
        // of the data. The RSA variants hash the data alone.
        const tevo::pki::Key key = container(containerOf(v)).signCert.publicKey();
        EXPECT_EQ(p.digestValue, base64(documentDigest(v.alg, key, c14n)));
        // OpenSSL verifies the signature over xmllint's canonical form of the
        // standalone SignedInfo.
        const std::string signedInfo = xmllintC14n(dir_, signedInfoText(v.signatureUri, v.digestUri, p.digestValue));
        EXPECT_TRUE(opensslVerifies(dir_, key, v.dgstOptions, signedInfo, unbase64(p.signatureValue)));
        // The embedded SignedInfo is that document's, and the transforms
        // stand in the document's order.
        EXPECT_NE(signedXml.find(signedInfoText(v.signatureUri, v.digestUri, p.digestValue, false)),
                  std::string::npos);

        EXPECT_EQ(SAF_Ext_XMLVerify(h_, 0, u(signedXml), len(signedXml)), SAR_Ok) << env_->logText();
    }
}

TEST_F(XmlSignTest, EmptyRootGetsOneSignatureChild) {
    start();
    const Variant &v = kVariants[2];
    std::string signedXml;
    ASSERT_EQ(sign(v, "<root/>", &signedXml), SAR_Ok) << env_->logText();
    // Canonical XML writes an empty element as a start and end tag, so the digest covers
    // "<root></root>" although the input was "<root/>".
    const std::string digest = base64(digestOf(EVP_sha256(), "<root></root>"));
    // Cut from the output and put back into the expected text, so the comparison below says
    // nothing about the value itself. The verification at the end covers it.
    const std::string value = between(signedXml, "<SignatureValue>", "</SignatureValue>");
    // Compares the complete output. The declaration names no encoding because the input had none.
    EXPECT_EQ(signedXml, "<?xml version=\"1.0\"?>\n<root><Signature xmlns=\"" + kDsig + "\">" +
                             signedInfoText(v.signatureUri, v.digestUri, digest, false) + "<SignatureValue>" + value +
                             "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + base64(certOf(v)) +
                             "</X509Certificate></X509Data></KeyInfo></Signature></root>\n");
    EXPECT_EQ(SAF_Ext_XMLVerify(h_, 0, u(signedXml), len(signedXml)), SAR_Ok);
}

TEST_F(XmlSignTest, DocumentInAnotherEncodingKeepsIt) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows build's libxml2 has no iconv: it reads no GBK document";
#endif
    start();
    // "<a>" U+4E2D "</a>" in GBK: the canonical form is UTF-8, the signed
    // document stays in the document's own encoding.
    const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<a>\xD6\xD0</a>";
    std::string signedXml;
    ASSERT_EQ(sign(kVariants[2], gbk, &signedXml), SAR_Ok) << env_->logText();
    // rfind with position 0 can match only at the very start, so this is a prefix test. The two
    // GBK bytes D6 D0 must come through unchanged.
    EXPECT_EQ(signedXml.rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<a>\xD6\xD0<Signature", 0), 0u) << signedXml;
    Parsed p;
    ASSERT_EQ(parse(h_, signedXml, &p), SAR_Ok);
    // E4 B8 AD is U+4E2D in UTF-8, the same character that is D6 D0 in the signed document.
    EXPECT_EQ(p.original, "<a>\xE4\xB8\xAD</a>");
    EXPECT_EQ(SAF_Ext_XMLVerify(h_, 0, u(signedXml), len(signedXml)), SAR_Ok) << env_->logText();
}

TEST_F(XmlSignTest, EditsOfASignedDocument) {
    start();
    // One variant of each key type, because a changed SignatureValue gives a different code for
    // each: SAR_Sm2VerifyErr for SM2 and SAR_HashNotEqualErr for RSA.
    for (const Variant &v : {kVariants[0], kVariants[2]}) {
        SCOPED_TRACE(v.name);
        std::string s;
        ASSERT_EQ(sign(v, kRichDocument, &s), SAR_Ok) << env_->logText();
        const std::string digest = between(s, "<DigestValue>", "</DigestValue>");
        const std::string sig = between(s, "<SignatureValue>", "</SignatureValue>");
        const std::string sigStart = "<Signature xmlns=\"" + kDsig + "\">";
        // 12 is the length of "</Signature>". The search cannot stop at "</SignatureValue>", since
        // the ">" must follow the name directly.
        const std::string signature = s.substr(s.find(sigStart), s.find("</Signature>") + 12 - s.find(sigStart));
        std::string otherSig = sig;
        // Swapping one letter for another keeps the text valid Base64 of the same length, so
        // decoding still works and the check itself has to fail. Character 20 starts the sixth
        // group of four and so changes byte 15 of the signature.
        otherSig[20] = otherSig[20] == 'A' ? 'B' : 'A';
        std::string otherDigest = digest;
        otherDigest[5] = otherDigest[5] == 'A' ? 'B' : 'A';
        // A null `line` means that only the result code is checked. Edits that rename an element
        // must leave the XML well formed: SignatureMethod is self-closing and needs one
        // replacement, KeyInfo needs one for each tag. The DigestValue row also changes
        // SignedInfo, yet expects the digest error, so the digest is compared before the
        // signature.
        struct Edit {
            const char *what;
            std::string xml;
            SGD_UINT32 rv;
            const char *line;
        } edits[] = {
            {"as signed", s, SAR_Ok, nullptr},
            {"not XML", replaced(s, "</order>", "</orders>"), SAR_IndataErr, nullptr},
            {"comment added", replaced(s, "<p:empty/>", "<p:empty/><!-- later -->"), SAR_Ok, nullptr},
            {"comment removed", replaced(s, "<!-- the buyer's note -->", ""), SAR_Ok, nullptr},
            {"CanonicalizationMethod changed",
             replaced(s, "<CanonicalizationMethod Algorithm=\"" + kExcC14n,
                      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315"),
             SAR_Ok, nullptr},
            {"Transform changed", replaced(s, "<Transform Algorithm=\"" + kEnveloped, "<Transform Algorithm=\"urn:x"),
             SAR_Ok, nullptr},
            {"content changed", replaced(s, "qty=\"2\"", "qty=\"3\""), SAR_CertVerifyErr, "hash not match\n"},
            {"DigestValue changed", replaced(s, digest, otherDigest), SAR_CertVerifyErr, "hash not match\n"},
            {"SignatureValue changed", replaced(s, sig, otherSig), v.badSignature, nullptr},
            {"Signature inside a child", replaced(replaced(s, signature, ""), "<p:empty/>", "<p:empty>" + signature + "</p:empty>"),
             SAR_IndataErr, "Signature not found\n"},
            {"no SignatureMethod", replaced(s, "<SignatureMethod ", "<SignatureMethodX "), SAR_IndataErr,
             "signature algorithm not found\n"},
            {"unknown DigestMethod", replaced(s, v.digestUri, std::string("urn:md5")), SAR_AlgoTypeErr,
             "unsupport algorithm type\n"},
            {"no KeyInfo", replaced(replaced(s, "<KeyInfo>", "<KeyInfoX>"), "</KeyInfo>", "</KeyInfoX>"), SAR_IndataErr, "keyInfoNode not found\n"},
            {"empty SignatureValue", replaced(s, sig, ""), SAR_IndataErr, "signature not found\n"},
            {"SignatureValue of 2048 characters", replaced(s, sig, std::string(2048, 'A')), SAR_IndataLenErr,
             nullptr},
        };
        for (const Edit &e : edits) {
            SCOPED_TRACE(e.what);
            // Keeps a line logged for an earlier edit from satisfying the search for this one.
            env_->clearLog();
            EXPECT_EQ(SAF_Ext_XMLVerify(h_, 0, u(e.xml), len(e.xml)), e.rv) << env_->logText();
            if (e.line) {
                EXPECT_TRUE(logged(e.line)) << env_->logText();
            }
        }
    }
}

TEST_F(XmlSignTest, RefusalsBeforeTheDevice) {
    start();
    const Variant &v = kVariants[2];
    const std::string &n = name("TEVO_RSA");
    Bytes cert = certOf(v);
    const std::string doc = "<a>x</a>";
    std::string out(4096, '\0');
    // Each row spoils one argument and leaves the others valid. Code 3 lies between the accepted 2
    // and 4, and 3073 bytes is one more than the certificate limit.
    struct Case {
        const char *what;
        SGD_UINT32 alg;
        std::string xml;
        Bytes cert;
        SGD_UINT32 rv;
        const char *line;
    } cases[] = {
        {"algorithm 3", 3, doc, cert, SAR_AlgoTypeErr, "Unsupport algorithm type\n"},
        {"not XML", 4, "<a>", cert, SAR_IndataErr, "input XML c14n\n"},
        {"certificate over 3072 bytes", 4, doc, Bytes(3073, 0x30), SAR_IndataLenErr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        env_->clearLog();
        recordCalls();
        // The row is const while the call takes a non-const pointer, hence the copy.
        Bytes cc = c.cert;
        // Set anew in each round because the call may change it.
        SGD_UINT32 l = 4096;
        EXPECT_EQ(SAF_Ext_XMLSign(h_, 0, u(n), len(n), 0, cc.data(), static_cast<SGD_UINT32>(cc.size()), c.alg,
                                  u(c.xml), len(c.xml), u(out), &l),
                  c.rv);
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << env_->logText();
        }
        // An empty record shows that the refusal came before any recorded call to the token.
        EXPECT_EQ(tokenCalls(), "");
    }
    SGD_UINT32 l = 4096;
    const SGD_UINT32 certLen = static_cast<SGD_UINT32>(cert.size());
    EXPECT_EQ(SAF_Ext_XMLSign(nullptr, 0, u(n), len(n), 0, cert.data(), certLen, 4, u(doc), len(doc), u(out), &l),
              SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_XMLSign(h_, 0, u(n), len(n), 0, cert.data(), certLen, 4, u(doc), len(doc), u(out), nullptr),
              SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_XMLSign indata err \n"));
    // Only the current handle names a device table.
    SGD_HANDLE stale = reinterpret_cast<SGD_HANDLE>(0x1);
    // The handle 0x1 passes the null check, so the result is SAR_ObjErr and not the SAR_IndataErr
    // that a null handle gives above.
    EXPECT_EQ(SAF_Ext_XMLSign(stale, 0, u(n), len(n), 0, cert.data(), certLen, 4, u(doc), len(doc), u(out), &l),
              SAR_ObjErr);
}

TEST_F(XmlSignTest, LengthQuerySignsOnTheDevice) {
    start();
    const Variant &v = kVariants[0];
    const std::string &n = name("TEVO_SM2");
    Bytes cert = certOf(v);
    const SGD_UINT32 certLen = static_cast<SGD_UINT32>(cert.size());
    const std::string doc = "<a>x</a>";
    recordCalls();
    SGD_UINT32 needed = 0;
    // A null output pointer asks only for the length, but that length depends on the signature, so
    // the token has to sign even here.
    ASSERT_EQ(SAF_Ext_XMLSign(h_, 0, u(n), len(n), 0, cert.data(), certLen, 1, u(doc), len(doc), nullptr, &needed),
              SAR_Ok);
    EXPECT_NE(tokenCalls().find("SKF_ECCSignData"), std::string::npos) << tokenCalls();
    // SM2 signatures differ in length by a byte or two from call to call.
    std::string out(needed - 8, '#');
    // Base64 grows in steps of four characters, so a signature a byte or two longer or shorter
    // moves the total by at most four. Eight less is therefore still too small, and eight more
    // below is enough.
    SGD_UINT32 l = needed - 8;
    EXPECT_EQ(SAF_Ext_XMLSign(h_, 0, u(n), len(n), 0, cert.data(), certLen, 1, u(doc), len(doc), u(out), &l),
              SAR_IndataErr);
    // Only a lower bound can be checked, because this call makes a new signature whose length may
    // differ from the one behind `needed`.
    EXPECT_GT(l, needed - 8);
    EXPECT_EQ(out, std::string(needed - 8, '#'));  // nothing written
    out.assign(needed + 8, '#');
    l = needed + 8;
    ASSERT_EQ(SAF_Ext_XMLSign(h_, 0, u(n), len(n), 0, cert.data(), certLen, 1, u(doc), len(doc), u(out), &l),
              SAR_Ok);
    // Drops the unused '#' filler, which would otherwise follow the root element and make the
    // document malformed.
    out.resize(l);
    EXPECT_EQ(SAF_Ext_XMLVerify(h_, 0, u(out), len(out)), SAR_Ok) << env_->logText();
}

}  // namespace
