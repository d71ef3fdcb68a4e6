// saftool file: enveloped files made and opened by the library from file to
// file, beside openssl cms, and beside saftool's own envelopes (the same
// formats).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::fileExists;
using tevo::test::readFile;
using tevo::test::writeFile;

// The bytes are arbitrary, so the string can hold zeros and newlines; compare it whole and never
// through c_str().
std::string randomText(size_t n) {
    const std::vector<uint8_t> b = tevo::test::randomBytes(n, 11);
    return std::string(b.begin(), b.end());
}

// Each case encrypts the same file, lets openssl look at the envelope's structure and decrypts it
// again. The size is 3145733 bytes, 5 over a multiple of 16, so the data ends in a partial cipher
// block and spans far more than one small buffer.
TEST_F(SaftoolStore, EnvelopedFilesRoundTripThroughTheToken) {
    const std::string data = randomText(3 * 1024 * 1024 + 5);
    writeFile(file("big"), data);
    struct Case {
        // opensslSees is searched for in openssl's output, and its first characters also choose
        // which openssl command prints the envelope.
        std::string encrypt, decrypt, opensslSees;
    };
    // The order matters: the cases share big.env and big.out, and the check after the loop needs
    // an SM2 envelope left by the last case.
    const std::vector<Case> cases = {
        {"--alg rsa", "--alg rsa", "algorithm: des-ede3-cbc"},
        {"--cert " + quote(cert("DEMO_RSA_2048-enc")) + " --cipher sm4-ecb", "--container DEMO_RSA_2048 --on-device",
         ":1.2.156.10197.1.104"},
        {"--alg sm2", "--alg sm2", ":1.2.156.10197.6.1.4.2.3"},
        {"--alg sm2 --cipher 3des", "--alg sm2 --on-device", ":des-ede3-cbc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encrypt);
        const std::string env = quote(file("big.env")), out = quote(file("big.out"));
        Result e = tool("file encrypt " + c.encrypt + " --in " + quote(file("big")) + " --out " + env);
        ASSERT_EQ(e.status, 0) << e.out;
        // A text starting with "algorithm" is in the form cms -print writes; those starting with a
        // colon are object identifiers as asn1parse lists them.
        const bool print = c.opensslSees.rfind("algorithm", 0) == 0;
        // The pipe's exit status is that of head, not of openssl, so only the text is checked. The
        // cut at 100000 bytes keeps a dump of 3 MiB of content out of memory and messages.
        Result seen =
            run((print ? "openssl cms -cmsout -print -inform DER -in " : "openssl asn1parse -inform DER -in ") + env +
                " | head -c 100000");
        EXPECT_NE(seen.out.find(c.opensslSees), std::string::npos) << seen.out.substr(0, 4000);
        Result d = tool("file decrypt " + c.decrypt + " --in " + env + " --out " + out);
        ASSERT_EQ(d.status, 0) << d.out;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(readFile(file("big.out")) == data);
    }
    // Another container's key: a failure, and no output file.
    Result wrong = tool("file decrypt --alg rsa --in " + quote(file("big.env")) + " --out " + quote(file("none")));
    // big.env still holds the SM2 envelope of the last case, which the RSA container cannot open.
    // Status 1 is a failed operation, as opposed to 2 for bad arguments.
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_NE(wrong.out.find("SAF_Ext_DecodeEnvelopedFile: 0x0200050A"), std::string::npos) << wrong.out;
    EXPECT_FALSE(fileExists(file("none")));
}

TEST_F(SaftoolStore, EnvelopedFilesAreTheEnvelopesOfOpensslAndSaftool) {
    const std::string data = randomText(70000);
    writeFile(file("doc"), data);
    // env and out are overwritten at each step. An out left by an earlier step would already equal
    // the data, so the ASSERT on each decrypting command's status has to come before its
    // comparison.
    const std::string doc = quote(file("doc")), env = quote(file("env")), out = quote(file("out"));
    // openssl's PKCS#7 envelope of the file, for the store's certificate.
    Result o = run("openssl cms -encrypt -des3 -binary -outform DER -in " + doc + " -out " + env + " " +
                   quote(cert("DEMO_RSA_2048-enc")));
    ASSERT_EQ(o.status, 0) << o.out;
    Result d = tool("file decrypt --alg rsa --in " + env + " --out " + out);
    ASSERT_EQ(d.status, 0) << d.out;
    EXPECT_TRUE(readFile(file("out")) == data);
    // saftool's envelopes and enveloped files, each opened by the other.
    for (const char *alg : {"rsa", "sm2"}) {
        SCOPED_TRACE(alg);
        ASSERT_EQ(tool(std::string("envelope seal --alg ") + alg + " --in " + doc + " --out " + env).status, 0);
        Result fromEnvelope = tool(std::string("file decrypt --alg ") + alg + " --in " + env + " --out " + out);
        ASSERT_EQ(fromEnvelope.status, 0) << fromEnvelope.out;
        EXPECT_TRUE(readFile(file("out")) == data);
        ASSERT_EQ(tool(std::string("file encrypt --alg ") + alg + " --in " + doc + " --out " + env).status, 0);
        Result fromFile = tool(std::string("envelope open --alg ") + alg + " --in " + env + " --out " + out);
        ASSERT_EQ(fromFile.status, 0) << fromFile.out;
        EXPECT_TRUE(readFile(file("out")) == data);
    }
    // An empty file has no envelope.
    writeFile(file("empty"), "");
    Result empty = tool("file encrypt --alg rsa --in " + quote(file("empty")) + " --out " + env);
    // The arguments are well formed and only the content is unusable, hence status 1 and not 2.
    EXPECT_EQ(empty.status, 1) << empty.out;
    EXPECT_NE(empty.out.find("(" + file("empty") + " is empty)"), std::string::npos) << empty.out;
}

// Paths in UTF-8 reach the library in GBK.
TEST_F(SaftoolStore, Utf8PathsReachTheLibraryInGbk) {
#if defined(_WIN32)
    GTEST_SKIP() << "a Windows program takes its arguments in the ANSI code page, which under Wine here (not code "
                    "page 936) has no form for these Chinese names";
#endif
    const std::string env = quote(file("env"));
    // The names are spelled as UTF-8 bytes, independent of the source file's encoding. A hex
    // escape runs on through any hex digits, so the character after the last one must not be one;
    // the dot ends it here.
    const std::string named = file("\xe6\x96\x87\xe4\xbb\xb6.txt"), plain = file("\xe6\x98\x8e\xe6\x96\x87.txt");
    writeFile(named, "named in Chinese\n");
    ASSERT_EQ(tool("file encrypt --alg sm2 --in " + quote(named) + " --out " + env).status, 0);
    Result utf8 = tool("file decrypt --alg sm2 --in " + env + " --out " + quote(plain));
    ASSERT_EQ(utf8.status, 0) << utf8.out;
    // Reading under the UTF-8 name also proves the output path: a wrongly converted name would
    // leave the text in some other file.
    EXPECT_EQ(readFile(plain), "named in Chinese\n");
}

TEST_F(SaftoolStore, FileArgumentsAreChecked) {
    writeFile(file("doc"), "data\n");
    const std::string doc = quote(file("doc")), env = quote(file("env"));
    struct Case {
        std::string args, says;
    };
    // Each row pairs a command line with a part of the message it must give. In the last one the
    // path of 8200 characters is 16 over the limit of 8184, and no such file exists, so the
    // complaint has to be about length.
    const std::vector<Case> cases = {
        {"file", "give the action: encrypt, decrypt, sign"},
        {"file seal --in " + doc, "unknown action \"seal\""},
        {"file encrypt --alg rsa --in " + doc, "--in FILE and --out FILE are both required"},
        {"file encrypt --alg rsa --in - --out " + env, "no standard input or output"},
        {"file encrypt --alg rsa --in " + doc + " --out " + doc, "--in and --out are the same file"},
        {"file encrypt --alg rsa --cipher sm4-cbc --in " + doc + " --out " + env, "--cipher is sm4-ecb or 3des"},
        {"file encrypt --on-device --alg rsa --in " + doc + " --out " + env,
         "--on-device is not an option of `saftool file encrypt`"},
        {"file decrypt --cert " + doc + " --in " + doc + " --out " + env,
         "--cert is not an option of `saftool file decrypt`"},
        {"file decrypt --alg rsa --in " + doc + " --out " + env + " more", "unexpected operand \"more\""},
        {"file encrypt --alg rsa --in " + quote(std::string(8200, 'p')) + " --out " + env,
         "the library takes paths of at most 8184"},
    };
    for (const Case &c : cases) {
        // Cut short for the case with the 8200-character path.
        SCOPED_TRACE(c.args.substr(0, 200));
        Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out.substr(0, 2000);
    }
    // Many of the cases name env as their output, so a refusal that came only after the output was
    // opened would show here.
    EXPECT_FALSE(tevo::test::fileExists(file("env")));
}

}  // namespace
