// saftool xml beside xmllint and openssl: the digest of a signed document
// is the one of its canonical form (xmllint --c14n), and its signature
// verifies with openssl over the canonical SignedInfo.  saftool seal, which
// needs the seal authorities' software, says what is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::readFile;
using tevo::test::writeFile;

// The text is chosen so that its canonical form differs from its bytes: canonicalization drops the
// XML declaration and writes the empty note element as a start and an end tag. A digest taken over
// the raw file would therefore not match. The qty value is what the tampering step edits later.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<order id=\"42\"><item qty=\"2\">tea &amp; cups</item><note/></order>\n";

// Each row signs the same document with another key and hash, then takes the result apart and
// recomputes both layers outside the XML code: first the document digest, then the signature over
// SignedInfo. The files are overwritten from row to row, so the steps within a row must stay in
// order.
TEST_F(SaftoolStore, XmlSignaturesCheckWithXmllintAndOpenssl) {
    writeFile(file("doc.xml"), kDocument);
    struct Case {
        // digest and opensslVerify both go to openssl dgst. They are separate because checking an
        // SM2 signature also needs the signer's ID as a signature option, which plain hashing does
        // not take.
        const char *args, *cert, *digest, *opensslVerify, *signatureMethod;
    };
    // The first row gives no --hash and expects SHA-256, so it also pins the default for RSA.
    for (const Case &c : {Case{"--alg rsa", "DEMO_RSA_2048-sign", "-sha256", "-sha256",
                               "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
                          Case{"--alg rsa --hash sha1", "DEMO_RSA_2048-sign", "-sha1", "-sha1",
                               "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
                          Case{"--alg sm2", "DEMO_SM2-sign", "-sm3", "-sm3 -sigopt distid:1234567812345678",
                               "http://www.w3.org/2001/04/xmldsig-more#sm2-sm3"}}) {
        SCOPED_TRACE(c.args);
        const std::string doc = quote(file("doc.xml")), signedDoc = quote(file("signed.xml"));
        Result s = tool(std::string("xml sign ") + c.args + " --in " + doc + " --out " + signedDoc);
        // The later steps read signed.xml, so a failed signing ends the test instead of producing
        // a string of follow-on errors.
        ASSERT_EQ(s.status, 0) << s.out;
        Result v = tool("xml verify --in " + signedDoc);
        EXPECT_EQ(v.status, 0) << v.out;
        // The whole output is compared, so an extra warning or line would fail too.
        EXPECT_EQ(v.out, "XML signature verified\n");
        // parse writes out the text that was digested and the certificate carried in the
        // signature; both are compared with independent sources below.
        Result p = tool("xml parse --in " + signedDoc + " --signed-text-out " + quote(file("text")) + " --cert-out " +
                        quote(file("signer.pem")));
        ASSERT_EQ(p.status, 0) << p.out;
        EXPECT_NE(p.out.find(std::string("signature-method     ") + c.signatureMethod + "\n"), std::string::npos)
            << p.out;
        // The digest is over the unsigned document's canonical form.
        Result canonical = run("xmllint --c14n " + doc + " > " + quote(file("c14n")));
        ASSERT_EQ(canonical.status, 0) << canonical.out;
        // A byte-for-byte comparison: one differing space or line end would change the digest.
        EXPECT_EQ(readFile(file("text")), readFile(file("c14n")));
        // SM2: the library's DigestValue is SM3 over Z || the canonical form,
        // Z of the signer's key (saftool hash, checked against openssl's
        // SM2 signatures elsewhere).
        const std::string hash = std::string(c.digest) == "-sm3"
                                     ? saftool() + " --home " + quote(home_) + " hash --alg sm3 --cert " +
                                           quote(cert(c.cert)) + " --format bin --in "
                                     : std::string("openssl dgst ") + c.digest + " -binary ";
        // -A keeps the base64 on one line with no line end, so the output can be placed directly
        // before the newline in the next check.
        Result digest = run(hash + quote(file("c14n")) + " | openssl base64 -A");
        ASSERT_EQ(digest.status, 0) << digest.out;
        EXPECT_NE(p.out.find("digest-value         " + digest.out + "\n"), std::string::npos) << p.out << digest.out;
        // The signature is over the canonical SignedInfo, which carries the
        // Signature's default namespace.
        Result info = run("xmllint --c14n " + signedDoc +
                          " | perl -0ne 'print \"<SignedInfo xmlns=\\\"http://www.w3.org/2000/09/xmldsig#\\\">$1"
                          "</SignedInfo>\" if m{<SignedInfo>(.*?)</SignedInfo>}s' > " +
                          quote(file("signedinfo")) +
                          " && perl -0ne 'print $1 if m{<SignatureValue>(.*?)"
                          "</SignatureValue>}s' " +
                          signedDoc + " | openssl base64 -d -A > " + quote(file("sig")));
        // The perl steps cut SignedInfo and SignatureValue out of the signed file; the first puts
        // the namespace on the element, since cutting it out loses the declaration on its parent.
        ASSERT_EQ(info.status, 0) << info.out;
        // The public key comes from the fixture's certificate and not from the document, so a
        // document signed with some other key would fail here.
        Result o = run(std::string("openssl dgst ") + c.opensslVerify + " -verify " + quote(publicKeyOf(c.cert)) +
                       " -signature " + quote(file("sig")) + " " + quote(file("signedinfo")));
        EXPECT_EQ(o.status, 0) << o.out << readFile(file("signedinfo"));
        // Fingerprints are compared instead of the PEM files, whose text may differ around the
        // same certificate.
        Result fp1 = run("openssl x509 -noout -fingerprint -in " + quote(file("signer.pem")));
        Result fp2 = run("openssl x509 -noout -fingerprint -in " + quote(cert(c.cert)));
        EXPECT_EQ(fp1.out, fp2.out);
        // A changed document no longer verifies.
        Result changed = run("perl -pe 's/qty=\"2\"/qty=\"3\"/' " + signedDoc + " > " + quote(file("changed.xml")));
        // The edit touches an attribute outside the signature, so SignedInfo and its signature
        // still agree and the document digest is what breaks. The expected message names exactly
        // that.
        ASSERT_EQ(changed.status, 0);
        Result bad = tool("xml verify --in " + quote(file("changed.xml")));
        EXPECT_EQ(bad.status, 1) << bad.out;
        EXPECT_NE(bad.out.find("SAF_Ext_XMLVerify: 0x02000319: the document's digest is not its DigestValue"),
                  std::string::npos)
            << bad.out;
    }
    // An unsigned document.
    Result unsigned_ = tool("xml verify --in " + quote(file("doc.xml")));
    // The status is the same 1 as for a changed document, so the message is what tells the two
    // cases apart.
    EXPECT_EQ(unsigned_.status, 1) << unsigned_.out;
    EXPECT_NE(unsigned_.out.find("not a signed document"), std::string::npos) << unsigned_.out;
}

// These results hold on a machine without the providers' software. The commands are well formed,
// hence status 1 and not 2.
TEST_F(SaftoolStore, SealsSayWhatIsMissing) {
    for (const char *provider : {"netca", "bjca", "szca"}) {
        SCOPED_TRACE(provider);
        Result r = tool(std::string("seal read --provider ") + provider);
        EXPECT_EQ(r.status, 1) << r.out;
        // The message must carry the library function, its error code and the provider asked for,
        // so a mix-up between providers would show.
        EXPECT_NE(r.out.find(std::string("SAF_ReadStampData: 0x02000604: no seal could be read through the ") +
                             provider + " software"),
                  std::string::npos)
            << r.out;
    }
    // count takes no provider, and its failure has its own function name and code.
    Result count = tool("seal count");
    EXPECT_EQ(count.status, 1) << count.out;
    EXPECT_NE(count.out.find("SAF_SealGetCount: 0x02000603: no NETCA key with seals"), std::string::npos) << count.out;
}

// Both commands pick an action first and then check options against that action, so an option
// valid for one action can be a usage error for another.
TEST_F(SaftoolStore, XmlAndSealArgumentsAreChecked) {
    writeFile(file("doc.xml"), kDocument);
    const std::string doc = quote(file("doc.xml"));
    struct Case {
        std::string args, says;
    };
    // Some rows also fix which complaint comes first: "xml parse --hash sha1" lacks --in as well,
    // yet the message must name --hash. The sha512 row uses an RSA key, so it is the value that is
    // refused and not the option.
    const std::vector<Case> cases = {
        {"xml", "give the action: sign, verify or parse"},
        {"xml canonicalize --in " + doc, "unknown action \"canonicalize\""},
        {"xml sign --alg sm2 --hash sha256 --in " + doc, "--hash is for RSA containers"},
        {"xml sign --alg rsa --hash sha512 --in " + doc, "--hash is sha256 or sha1"},
        {"xml verify --out " + doc, "--out is not an option of `saftool xml verify`"},
        {"xml parse --hash sha1", "--hash is not an option of `saftool xml parse`"},
        {"xml verify --in " + doc + " " + doc, "unexpected operand"},
        {"seal", "give the action: read or count"},
        {"seal read", "--provider netca|bjca|szca is required"},
        {"seal read --provider gmca", "--provider is netca, bjca or szca"},
        {"seal read --provider netca --index x", "--index is a number"},
        {"seal count --provider netca", "--provider is not an option of `saftool seal count`"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // Help is run without the fixture's --home, since it should work with no store named.
    for (const char *cmd : {"xml", "seal"}) {
        Result help = run(saftool() + " " + cmd + " --help");
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can match only at the start, so the usage line has to open the
        // output.
        EXPECT_EQ(help.out.rfind(std::string("usage: saftool ") + cmd + " ", 0), 0u) << help.out;
    }
}

}  // namespace
