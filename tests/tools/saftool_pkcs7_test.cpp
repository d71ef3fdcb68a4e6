// saftool pkcs7 beside openssl cms: the RSA messages saftool signs verify
// with openssl (attached and detached), the messages openssl signs decode
// and verify with saftool, and SM2 signed data goes round the token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::readFile;
using tevo::test::writeFile;

// Four messages cover attached and detached content, DER and PEM, and the default digest as well
// as SHA-1. Each one is checked by OpenSSL first and then by saftool, so a mistake that saftool
// makes both in signing and in verifying would still show.
TEST_F(SaftoolStore, Pkcs7RsaMessagesVerifyWithOpensslCms) {
    // The length 24 is 20 bytes of text with its newline plus the 4 bytes after it. Control bytes
    // and a mix of LF and CRLF line ends would expose any treatment of the content as text.
    writeFile(file("doc"), std::string("signed as a message\n\x01\x02\r\n", 24));
    writeFile(file("other"), "signed as a message.\n");
    const std::string doc = quote(file("doc"));
    struct Case {
        const char *args, *inform;
        bool detached;
    };
    for (const Case &c :
         {Case{"", "DER", false}, Case{"--detached", "DER", true}, Case{"--format pem --hash sha1", "PEM", false},
          Case{"--detached --format pem", "PEM", true}}) {
        SCOPED_TRACE(c.args);
        const std::string msg = quote(file("msg"));
        Result s = tool(std::string("pkcs7 sign --alg rsa ") + c.args + " --in " + doc + " --out " + msg);
        ASSERT_EQ(s.status, 0) << s.out;
        if (std::string(c.inform) == "PEM") {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the file begins with the PEM header.
            EXPECT_EQ(readFile(file("msg")).rfind("-----BEGIN PKCS7-----\n", 0), 0u);
        }
        // The -binary option keeps OpenSSL from converting line ends, which would change the
        // signed bytes. With -noverify it skips the check of the signer's certificate chain but
        // still checks the signature. A detached message carries no content, so the document is
        // passed beside it.
        Result o = run(std::string("openssl cms -verify -binary -noverify -inform ") + c.inform + " -in " + msg +
                       (c.detached ? " -content " + doc : "") + " -out " + quote(file("out")));
        ASSERT_EQ(o.status, 0) << o.out;
        // OpenSSL writes out the content it verified, which must equal the document down to the
        // control bytes.
        EXPECT_EQ(readFile(file("out")), readFile(file("doc")));
        Result v = tool("pkcs7 verify --in " + msg + (c.detached ? " --content " + doc : ""));
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_NE(
            v.out.find("signature verified: PKCS#7 signed data, signer /C=CN/O=saftool demo/CN=DEMO_RSA_2048 sign"),
            std::string::npos)
            << v.out;
        if (c.detached) {
            // Changed content reaches the library and fails there with its signature code.
            Result bad = tool("pkcs7 verify --in " + msg + " --content " + quote(file("other")));
            EXPECT_EQ(bad.status, 1) << bad.out;
            EXPECT_NE(bad.out.find("SAF_VerifySignByCert: 0x02000308"), std::string::npos) << bad.out;
            // Nothing on the command line shows that content is needed; that comes out when the
            // message is decoded. Hence status 1 and not the 2 of a usage error.
            Result none = tool("pkcs7 verify --in " + msg);
            EXPECT_EQ(none.status, 1) << none.out;
            EXPECT_NE(none.out.find("the message is detached: give the signed data with --content"), std::string::npos)
                << none.out;
        }
    }
}

// A signer saftool has never seen: a key and certificate openssl makes.
TEST_F(SaftoolStore, Pkcs7MessagesOfOpensslDecodeAndVerify) {
    writeFile(file("doc"), "signed by openssl cms\n");
    writeFile(file("other"), "signed by openssl cms.\n");
    const std::string key = quote(file("key.pem")), crt = quote(file("cert.pem")), doc = quote(file("doc"));
    // The certificate is self-signed, and -nodes leaves the key unencrypted so that no passphrase
    // is asked for.
    Result gen = run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + crt +
                     " -subj /CN=openssl-signer -days 2");
    ASSERT_EQ(gen.status, 0) << gen.out;
    const std::string sign = "openssl cms -sign -binary -signer " + crt + " -inkey " + key + " -in " + doc;
    struct Case {
        std::string name, opensslArgs, verifyArgs, attributes;
    };
    // An empty verifyArgs also marks a case as attached, and the checks in the loop branch on it.
    // OpenSSL detaches the content unless -nodetach is given, and adds signed attributes unless
    // -noattr is. The detached case must stay last, because the check after the loop reuses its
    // message.
    const std::vector<Case> cases = {
        {"attached, no attributes", "-noattr -nodetach -outform DER", "", "none"},
        {"attached, attributes, PEM", "-nodetach -outform PEM -md sha1", "", "yes"},
        {"detached, attributes", "-outform DER", "--content " + doc, "yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string msg = quote(file("msg"));
        Result o = run(sign + " " + c.opensslArgs + " -out " + msg);
        ASSERT_EQ(o.status, 0) << o.out;
        // There is content to write out only when the message carries it.
        Result d = tool("pkcs7 decode --in " + msg + " --cert-out " + quote(file("signer.pem")) +
                        (c.verifyArgs.empty() ? " --content-out " + quote(file("content")) : ""));
        ASSERT_EQ(d.status, 0) << d.out;
        EXPECT_NE(d.out.find("type                 PKCS#7 signed data\n"), std::string::npos) << d.out;
        EXPECT_NE(d.out.find("signer-subject       /CN=openssl-signer\n"), std::string::npos) << d.out;
        EXPECT_NE(d.out.find("signed-attributes    " + c.attributes + "\n"), std::string::npos) << d.out;
        if (c.verifyArgs.empty()) {
            // The document's 21 characters and its newline make 22 bytes.
            EXPECT_NE(d.out.find("content              22 bytes\n"), std::string::npos) << d.out;
            EXPECT_EQ(readFile(file("content")), readFile(file("doc")));
        } else {
            EXPECT_NE(d.out.find("content              detached\n"), std::string::npos) << d.out;
        }
        // The files may hold the same certificate and still differ as text, so if cmp finds a
        // difference the fingerprints decide. Two equal lines become one under uniq, the count is
        // then 1, and grep turns that into exit status 0.
        Result same = run("cmp " + quote(file("signer.pem")) + " " + crt + " || { openssl x509 -in " +
                          quote(file("signer.pem")) + " -noout -fingerprint; openssl x509 -in " + crt +
                          " -noout -fingerprint; } | uniq | wc -l | grep -qx 1");
        EXPECT_EQ(same.status, 0) << same.out;
        Result v = tool("pkcs7 verify --in " + msg + " " + c.verifyArgs);
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_NE(v.out.find("signer /CN=openssl-signer"), std::string::npos) << v.out;
    }
    // Detached with signed attributes: other content fails on its digest.
    Result bad = tool("pkcs7 verify --in " + quote(file("msg")) + " --content " + quote(file("other")));
    // The message file still holds the last case. With signed attributes the signature covers the
    // attributes, and these hold the content's digest, so changed content shows up as a digest
    // mismatch while the signature itself still fits.
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("the content's digest is not the message's messageDigest attribute"), std::string::npos)
        << bad.out;
    // A message that is not signed data.
    Result notSigned = tool("pkcs7 decode --in " + crt);
    // A certificate is valid PEM with a proper structure inside, so this tests the recognition of
    // the message type and not just the reading of a damaged file.
    EXPECT_EQ(notSigned.status, 1) << notSigned.out;
    EXPECT_NE(notSigned.out.find("neither PKCS#7 nor SM2 signed data"), std::string::npos) << notSigned.out;
}

// Decoding and verifying are tried for attached and detached messages. OpenSSL serves here to read
// the structure and to compare certificates, while saftool verifies the signature.
TEST_F(SaftoolStore, Pkcs7Sm2SignedDataGoesRoundTheToken) {
    writeFile(file("doc"), "signed with SM2\n");
    writeFile(file("other"), "signed with SM2.\n");
    const std::string doc = quote(file("doc")), msg = quote(file("msg"));
    // Detached comes second on purpose: both passes write the same file, and the check after the
    // loop needs the detached message in it.
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "attached");
        Result s = tool(std::string("pkcs7 sign --alg sm2 ") + (detached ? "--detached " : "") + "--in " + doc +
                        " --out " + msg);
        ASSERT_EQ(s.status, 0) << s.out;
        // GM signed data: its content types, SM3 and the SM2 signature.
        Result parsed = run("openssl asn1parse -inform DER -in " + msg);
        ASSERT_EQ(parsed.status, 0) << parsed.out;
        // OpenSSL prints an object by name when it knows one and as dotted numbers otherwise,
        // which is why SM3 appears by name. The newline after it keeps a longer name that begins
        // the same way from matching.
        for (const char *oid :
             {":1.2.156.10197.6.1.4.2.2", ":1.2.156.10197.6.1.4.2.1", ":sm3\n", ":1.2.156.10197.1.301.1"})
            EXPECT_NE(parsed.out.find(oid), std::string::npos) << oid << "\n" << parsed.out;
        Result d = tool("pkcs7 decode --in " + msg + " --cert-out " + quote(file("signer.pem")));
        ASSERT_EQ(d.status, 0) << d.out;
        EXPECT_NE(d.out.find("type                 SM2 signed data (GM)\n"), std::string::npos) << d.out;
        EXPECT_NE(d.out.find("digest-algorithm     SM3\n"), std::string::npos) << d.out;
        // The document's 15 characters and its newline make the 16 bytes reported for attached
        // content.
        EXPECT_NE(d.out.find(detached ? "content              detached\n" : "content              16 bytes\n"),
                  std::string::npos)
            << d.out;
        // The certificate taken from the message must be the container's signing certificate, not
        // its encryption one. Fingerprints compare the certificates whatever the layout of the two
        // files.
        Result fp1 = run("openssl x509 -noout -fingerprint -in " + quote(file("signer.pem")));
        Result fp2 = run("openssl x509 -noout -fingerprint -in " + quote(cert("DEMO_SM2-sign")));
        EXPECT_EQ(fp1.out, fp2.out);
        Result v = tool("pkcs7 verify --in " + msg + (detached ? " --content " + doc : ""));
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_NE(v.out.find("signature verified: SM2 signed data, signer /C=CN/O=saftool demo/CN=DEMO_SM2 sign"),
                  std::string::npos)
            << v.out;
    }
    // Here the changed content is refused by the signature check in the library, with the SM2 code
    // 0x02000502 where the RSA test expects 0x02000308.
    Result bad = tool("pkcs7 verify --in " + msg + " --content " + quote(file("other")));
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("SAF_EccVerifySignByCert: 0x02000502"), std::string::npos) << bad.out;
}

// Mistakes in the arguments end with status 2 and a message that names the mistake, unlike the
// status 1 given when a message or signature is refused.
TEST_F(SaftoolStore, Pkcs7ArgumentsAreChecked) {
    writeFile(file("doc"), "data\n");
    const std::string doc = quote(file("doc"));
    struct Case {
        std::string args, says;
    };
    // Some of these options are fine one by one and wrong together: --hash with SM2, or --alg sm2
    // with an RSA container. Without --in the message comes from standard input, so "--content -"
    // would have two readers on one stream. Others belong to a different action, such as
    // --detached, which sign takes and verify does not.
    const std::vector<Case> cases = {
        {"pkcs7", "give the action: sign, verify or decode"},
        {"pkcs7 envelope", "unknown action \"envelope\""},
        {"pkcs7 sign -in " + doc, "unknown option -in (options take two dashes: --in)"},
        {"pkcs7 sign --in " + doc + " extra", "unexpected operand \"extra\""},
        {"pkcs7 sign --alg sm2 --hash sha1 --in " + doc, "--hash is for RSA containers"},
        {"pkcs7 sign --alg rsa --hash md5 --in " + doc, "--hash is sha256 or sha1"},
        {"pkcs7 sign --alg sm2 --container DEMO_RSA_2048 --in " + doc,
         "--alg sm2 and --container DEMO_RSA_2048 disagree"},
        {"pkcs7 sign --format hex --in " + doc, "--format is der or pem"},
        {"pkcs7 verify --detached --in " + doc, "--detached is not an option of `saftool pkcs7 verify`"},
        {"pkcs7 verify --content - ", "--content - and the message both read standard input"},
        {"pkcs7 decode --content " + doc, "--content is not an option of `saftool pkcs7 decode`"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    Result help = run(saftool() + " pkcs7 --help");
    EXPECT_EQ(help.status, 0);
    // The help must open with the usage line of sign, with nothing printed before it.
    EXPECT_EQ(help.out.rfind("usage: saftool pkcs7 sign", 0), 0u) << help.out;
}

}  // namespace
