// saftool envelope beside openssl cms and smime: envelopes openssl makes for
// the store's RSA encryption certificate open with the token's key (init
// keeps no private key outside the token, so openssl cannot open ours), and
// the envelopes saftool seals open again and read as what they claim to be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::readFile;
using tevo::test::writeFile;

// The length is explicit because the text holds a NUL: 20 bytes up to the line feed, then three
// more. Without it the string would end before the NUL and the binary tail would go untested.
const std::string kSecret("an enveloped secret\n\0\x01\xff", 23);

TEST_F(SaftoolStore, EnvelopesOfOpensslOpenWithTheTokensKey) {
    writeFile(file("secret"), kSecret);
    const std::string recipient = quote(cert("DEMO_RSA_2048-enc")), in = " -in " + quote(file("secret"));
    struct Case {
        std::string make, says;
    };
    // What decides the reported kind is how the recipient is named, not which openssl command ran:
    // without -keyid it is issuer and serial number, read as PKCS#7, and with -keyid it is a key
    // identifier, read as CMS. So the first row is made by openssl cms and still reads as PKCS#7.
    // The last row leaves the cipher to openssl's default. The -binary option stops openssl from
    // changing line ends in the content.
    const std::vector<Case> cases = {
        {"openssl cms -encrypt -des3 -binary -outform DER" + in, "opened PKCS#7 enveloped data"},
        {"openssl smime -encrypt -des3 -binary -outform PEM" + in, "opened PKCS#7 enveloped data"},
        {"openssl cms -encrypt -keyid -des3 -binary -outform DER" + in, "opened CMS enveloped data"},
        {"openssl cms -encrypt -keyid -binary -outform PEM" + in, "opened CMS enveloped data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.make);
        Result made = run(c.make + " -out " + quote(file("env")) + " " + recipient);
        ASSERT_EQ(made.status, 0) << made.out;
        // Removes the previous case's result, so the comparison below cannot pass on a stale file.
        std::remove(file("out").c_str());
        Result opened = tool("envelope open --alg rsa --in " + quote(file("env")) + " --out " + quote(file("out")));
        ASSERT_EQ(opened.status, 0) << opened.out;
        EXPECT_NE(opened.out.find(c.says + " with DEMO_RSA_2048_T0_D0"), std::string::npos) << opened.out;
        EXPECT_EQ(readFile(file("out")), kSecret);
    }
    // Another container's key does not open it.
    Result wrong = tool("envelope open --alg sm2 --in " + quote(file("env")));
    // The envelope is the one the last case left. Status 1 marks an operation that failed, while
    // wrong arguments give 2.
    EXPECT_EQ(wrong.status, 1) << wrong.out;
}

TEST_F(SaftoolStore, EnvelopesSaftoolSealsOpenAgainAndReadAsTheirKind) {
    writeFile(file("secret"), kSecret);
    // `seal` and `open` are the options for the two commands, and `says` is the start of the
    // message expected on opening.
    struct Case {
        std::string seal, open, says;
        std::vector<std::string> opensslSees;  // in openssl cms -cmsout -print, or asn1parse for GM ones
    };
    // Without --type, an RSA recipient gets PKCS#7 and an SM2 one the GM form. The rows also vary
    // how the recipient is chosen: by algorithm, by certificate file or, on opening, by container
    // name. The PEM rows open without a format option, so the reader must recognise the encoding
    // itself.
    const std::vector<Case> cases = {
        {"--alg rsa",
         "--alg rsa",
         "opened PKCS#7 enveloped data",
         {"d.issuerAndSerialNumber:", "issuer: C=CN, O=saftool demo, CN=saftool demo RSA CA",
          "algorithm: des-ede3-cbc"}},
        {"--cert " + quote(cert("DEMO_RSA_2048-enc")) + " --type cms --format pem",
         "--container DEMO_RSA_2048",
         "opened CMS enveloped data",
         {"d.subjectKeyIdentifier:", "algorithm: des-ede3-cbc"}},
        {"--alg sm2",
         "--alg sm2",
         "opened SM2 enveloped data (GM)",
         {":1.2.156.10197.6.1.4.2.3", ":1.2.156.10197.1.104"}},
        {"--alg sm2 --cipher 3des --format pem",
         "--alg sm2",
         "opened SM2 enveloped data (GM)",
         {":1.2.156.10197.6.1.4.2.3", ":des-ede3-cbc"}},
        {"--alg sm2 --type cms",
         "--alg sm2 --type cms",
         "opened CMS enveloped data",
         {":1.2.156.10197.6.1.4.2.3", ":1.2.156.10197.1.104"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seal);
        const std::string env = quote(file("env"));
        Result sealed = tool("envelope seal " + c.seal + " --in " + quote(file("secret")) + " --out " + env);
        ASSERT_EQ(sealed.status, 0) << sealed.out;
        // Encoding and PEM label are worked out from the seal options, so a new row must spell
        // them exactly like this to be checked correctly.
        const bool pem = c.seal.find("--format pem") != std::string::npos;
        if (pem) {
            const bool cms = c.seal.find("--type cms") != std::string::npos;
            EXPECT_EQ(readFile(file("env")).rfind(cms ? "-----BEGIN CMS-----\n" : "-----BEGIN PKCS7-----\n", 0), 0u);
        }
        // The first expected piece selects the openssl command: one that starts with ":1.2.156"
        // means asn1parse, while "d.issuerAndSerialNumber:" means cms -print. A new SM2 row must
        // therefore list such an identifier first. The flag also picks the container name expected
        // at the end.
        const bool gm = c.opensslSees.front().rfind(":1.2.156", 0) == 0;
        const std::string inform = pem ? " -inform PEM" : " -inform DER";
        Result seen = run(gm ? "openssl asn1parse" + inform + " -in " + env
                             : "openssl cms -cmsout -print" + inform + " -in " + env);
        ASSERT_EQ(seen.status, 0) << seen.out;
        for (const std::string &piece : c.opensslSees)
            EXPECT_NE(seen.out.find(piece), std::string::npos) << piece << "\n" << seen.out;
        Result opened = tool("envelope open " + c.open + " --in " + env);
        ASSERT_EQ(opened.status, 0) << opened.out;
        // With no --out the content and the message share the captured output. The exact
        // comparison shows that the content comes first, NUL included, with nothing added between
        // the two.
        EXPECT_EQ(opened.out, kSecret + c.says + " with " + (gm ? "DEMO_SM2_T0_D0" : "DEMO_RSA_2048_T0_D0") + "\n");
    }
}

TEST_F(SaftoolStore, EnvelopeArgumentsAreChecked) {
    writeFile(file("doc"), "data\n");
    const std::string doc = quote(file("doc"));
    struct Case {
        std::string args, says;
    };
    // Each row must be refused with status 2 and a message containing `says`. Where a row has one
    // fault, its other arguments are valid, so that the fault named is the one under test. The
    // document exists for the same reason.
    const std::vector<Case> cases = {
        {"envelope", "give the action: seal or open"},
        {"envelope encrypt", "unknown action \"encrypt\""},
        {"envelope seal --alg sm2 --type pkcs7 --in " + doc, "--type pkcs7 is for RSA certificates"},
        {"envelope seal --alg rsa --type sm2 --in " + doc, "--type sm2 is for SM2 certificates"},
        {"envelope seal --alg rsa --type cms --cipher sm4-cbc --in " + doc, "always triple DES"},
        {"envelope seal --alg rsa --type p7 --in " + doc, "--type is pkcs7, sm2 or cms"},
        {"envelope seal --alg rsa --cipher aes --in " + doc, "--cipher is sm4-ecb, sm4-cbc, sm1 or 3des"},
        {"envelope seal --cert " + quote(cert("DEMO_SM2-enc")) + " --container DEMO_SM2 --in " + doc,
         "--cert and --container together"},
        {"envelope seal --alg rsa --in " + doc + " " + doc, "unexpected operand"},
        {"envelope open --cert " + doc, "--cert is not an option of `saftool envelope open`"},
        {"envelope open --cipher 3des", "--cipher is not an option of `saftool envelope open`"},
        {"envelope seal --pin 123456", "--pin is not an option of `saftool envelope seal`"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    Result help = run(saftool() + " envelope --help");
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 matches only at the start, so the usage line must be the first thing
    // printed.
    EXPECT_EQ(help.out.rfind("usage: saftool envelope seal", 0), 0u) << help.out;
}

}  // namespace
