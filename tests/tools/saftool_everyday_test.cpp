// saftool's everyday commands beside the openssl command line: the container
// list as JSON, certificates exported as PEM or DER, signatures as text,
// SM2 ciphertexts in OpenSSL's DER form, and a PIN change.
#include <gtest/gtest.h>

#include <string>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::readFile;
using tevo::test::writeFile;

// Searches for literal pieces instead of parsing the JSON, so the single space after a colon is
// part of what is checked.
TEST_F(SaftoolStore, ListAsJsonNamesEveryContainerAndCertificate) {
    Result r = tool("list --json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "]\n");
    for (const char *piece : {"\"name\": \"DEMO_SM2_T0_D0\"", "\"keyTypeName\": \"SM2\"", "\"name\": \"DEMO_RSA_2048_T0_D0\"",
                              "\"keyTypeName\": \"RSA 2048\"", "\"usage\": \"sign\"", "\"usage\": \"enc\"",
                              "\"validity\": \"notbefore:"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    // The validity text holds a line feed, written escaped.
    EXPECT_NE(r.out.find("\\nnotafter:"), std::string::npos) << r.out;
    // An operand is refused as a usage error, status 2.
    EXPECT_EQ(tool("list --json extra").status, 2);
}

// The fingerprint is a digest of the certificate's DER bytes, so a PEM export and a DER export can
// both be compared with the store's file whatever their encoding.
TEST_F(SaftoolStore, ExportedCertificatesAreTheContainersOwn) {
    struct Case {
        const char *args, *storeCert, *inform;
    };
    // The first row gives neither --usage nor --format and so pins the defaults, the signing
    // certificate in PEM. The last picks the container by algorithm instead of by name.
    for (const Case &c : {Case{"--container DEMO_SM2", "DEMO_SM2-sign", "PEM"},
                          Case{"--container DEMO_SM2 --usage enc --format der", "DEMO_SM2-enc", "DER"},
                          Case{"--alg rsa --usage enc", "DEMO_RSA_2048-enc", "PEM"}}) {
        SCOPED_TRACE(c.args);
        const std::string out = file("exported");
        Result r = tool(std::string("export-cert ") + c.args + " --out " + quote(out));
        ASSERT_EQ(r.status, 0) << r.out;
        Result ours = run(std::string("openssl x509 -noout -fingerprint -sha256 -inform ") + c.inform + " -in " +
                          quote(out));
        Result theirs = run("openssl x509 -noout -fingerprint -sha256 -in " + quote(cert(c.storeCert)));
        // Checked before the comparison, so that two failing openssl runs with the same error text
        // cannot pass as equal fingerprints.
        ASSERT_EQ(ours.status, 0) << ours.out;
        EXPECT_EQ(ours.out, theirs.out);
    }
    EXPECT_EQ(tool("export-cert --usage both").status, 2);
    EXPECT_EQ(tool("export-cert --format txt").status, 2);
}

TEST_F(SaftoolStore, SignaturesAsTextDecodeToWhatOpensslVerifies) {
    writeFile(file("doc"), "signed in text form\n");
    // openssl dgst takes a public key rather than a certificate, so the key is extracted once and
    // used for all four formats.
    Result pub = run("openssl x509 -pubkey -noout -in " + quote(cert("DEMO_SM2-sign")) + " > " + quote(file("pub.pem")));
    ASSERT_EQ(pub.status, 0) << pub.out;
    struct Case {
        const char *format, *decode;
    };
    // `decode` turns the signature text back into DER on a pipe. For der it is cat, which changes
    // nothing; for hex, perl drops the line feed and packs two digits into a byte.
    for (const Case &c : {Case{"der", "cat"}, Case{"base64", "openssl base64 -d"},
                          Case{"pem", "openssl base64 -d"}, Case{"hex", "perl -ne 'chomp; print pack(\"H*\", $_)'"}}) {
        SCOPED_TRACE(c.format);
        Result s = tool(std::string("sign --alg sm2 --format ") + c.format + " --in " + quote(file("doc")) + " --out " +
                        quote(file("sig.txt")));
        ASSERT_EQ(s.status, 0) << s.out;
        const std::string text = readFile(file("sig.txt"));
        if (std::string(c.format) == "pem") {
            ASSERT_EQ(text.rfind("-----BEGIN SIGNATURE-----\n", 0), 0u) << text;
            EXPECT_NE(text.find("-----END SIGNATURE-----\n"), std::string::npos) << text;
        }
        // Base64 decoding skips the PEM armour lines.
        const std::string strip = std::string(c.format) == "pem" ? "grep -v -- ----- " + quote(file("sig.txt")) + " | "
                                                                  : "cat " + quote(file("sig.txt")) + " | ";
        // For pem the pipeline is grep, then openssl base64 -d, then sig.der. The "--" is needed
        // because the grep pattern itself starts with dashes. The shell reports the status of the
        // last command, the decoder.
        Result d = run(strip + c.decode + " > " + quote(file("sig.der")));
        ASSERT_EQ(d.status, 0) << d.out;
        Result v = run("openssl dgst -sm3 -sigopt distid:1234567812345678 -verify " + quote(file("pub.pem")) +
                       " -signature " + quote(file("sig.der")) + " " + quote(file("doc")));
        EXPECT_EQ(v.status, 0) << v.out;
    }
    EXPECT_EQ(tool("sign --alg sm2 --format json --in " + quote(file("doc"))).status, 2);
}

TEST_F(SaftoolStore, Sm2CiphertextInDerFormIsOpensslsAndDecrypts) {
    // The message is 16 bytes long, and SM2 ciphertext keeps the length of its plaintext, hence
    // the 16-byte OCTET STRING expected below.
    writeFile(file("msg"), "for the DER form");
    Result e = tool("encrypt --alg sm2 --format der --in " + quote(file("msg")) + " --out " + quote(file("msg.der")));
    ASSERT_EQ(e.status, 0) << e.out;
    // SEQUENCE { INTEGER x, INTEGER y, OCTET STRING hash (32), OCTET STRING cipher (16) }
    Result parsed = run("openssl asn1parse -inform DER -in " + quote(file("msg.der")));
    ASSERT_EQ(parsed.status, 0) << parsed.out;
    for (const char *piece : {"cons: SEQUENCE", "prim: INTEGER", "prim: OCTET STRING"})
        EXPECT_NE(parsed.out.find(piece), std::string::npos) << parsed.out;
    // asn1parse pads the length to four columns, so 32 appears as "l=  32" and the two spaces
    // matter.
    EXPECT_NE(parsed.out.find("l=  32 prim: OCTET STRING"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("l=  16 prim: OCTET STRING"), std::string::npos) << parsed.out;
    // No --format is given: decrypt has to recognise the DER form from the data.
    Result d = tool("decrypt --alg sm2 --in " + quote(file("msg.der")) + " --out " + quote(file("msg.out")));
    ASSERT_EQ(d.status, 0) << d.out;
    EXPECT_EQ(readFile(file("msg.out")), "for the DER form");
    // The DER structure belongs to SM2, so asking for it with an RSA key is a usage error.
    Result rsa = tool("encrypt --alg rsa --format der --in " + quote(file("msg")));
    EXPECT_EQ(rsa.status, 2) << rsa.out;
}

// The two refusals come first and the successful change last. The successful change still works
// with the old PIN, which shows that neither refusal altered it.
TEST_F(SaftoolStore, ChangePinTakesEffectAndRefusesABadNewPin) {
    Result bad = tool("change-pin --alg sm2 --new-pin ab");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("6 to 16 ASCII letters or digits"), std::string::npos) << bad.out;
    Result wrong = tool("change-pin --alg sm2 --pin wrong123 --new-pin newpin12");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_NE(wrong.out.find("tries left"), std::string::npos) << wrong.out;
    Result ok = tool("change-pin --alg sm2 --new-pin newpin12");
    ASSERT_EQ(ok.status, 0) << ok.out;
    // Called without a PIN argument, tool() uses the store's original PIN, which must now fail;
    // the second argument supplies the new one.
    EXPECT_EQ(tool("login --alg sm2").status, 1);
    EXPECT_EQ(tool("login --alg sm2", "newpin12").status, 0);
}

}  // namespace
