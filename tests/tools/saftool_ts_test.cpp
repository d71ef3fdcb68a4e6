// saftool's RFC 3161 timestamps: `pkcs7 sign --tsa` against a time-stamping
// authority on loopback whose replies are OpenSSL's own (tests/tsa), and
// `ts extract`, whose token `openssl ts -verify` checks over the signature.
// And the unblock of a user PIN with the administrator PIN.
#include <gtest/gtest.h>

#include <string>

#include "saftool_fixture.h"
#include "support/test_env.h"
#include "tsa/test_tsa.h"

namespace {

using namespace saftool_test;
using tevo::test::readFile;
using tevo::test::writeFile;

TEST_F(SaftoolStore, SignedMessagesCarryATokenOpensslVerifiesOverTheSignature) {
    tevo::test::TestTsa tsa;
    writeFile(file("doc"), "a document with a time\n");
    for (const char *alg : {"rsa", "sm2"}) {
        SCOPED_TRACE(alg);
        const std::string msg = file(std::string(alg) + ".p7"), token = file(std::string(alg) + ".tst"),
                          sig = file(std::string(alg) + ".sig");
        Result s = tool(std::string("pkcs7 sign --alg ") + alg + " --tsa " + quote(tsa.url()) + " --in " +
                        quote(file("doc")) + " --out " + quote(msg));
        ASSERT_EQ(s.status, 0) << s.out;
        Result x = tool("ts extract --in " + quote(msg) + " --out " + quote(token) + " --signature-out " + quote(sig));
        ASSERT_EQ(x.status, 0) << x.out;
        Result v = run("openssl ts -verify -in " + quote(token) + " -token_in -data " + quote(sig) + " -CAfile " +
                       quote(tsa.caFile()));
        EXPECT_EQ(v.status, 0) << v.out;
        Result other = run("openssl ts -verify -in " + quote(token) + " -token_in -data " + quote(file("doc")) +
                           " -CAfile " + quote(tsa.caFile()));
        EXPECT_NE(other.status, 0) << "the token stamps the signature, not the document";
    }
    // A message signed without --tsa has no token.
    ASSERT_EQ(tool("pkcs7 sign --alg rsa --in " + quote(file("doc")) + " --out " + quote(file("plain.p7"))).status, 0);
    Result none = tool("ts extract --in " + quote(file("plain.p7")));
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_NE(none.out.find("no timestamp token"), std::string::npos) << none.out;
    // An authority that refuses fails the signing.
    tsa.setMode(tevo::test::TsaMode::Reject);
    Result refused = tool("pkcs7 sign --alg rsa --tsa " + quote(tsa.url()) + " --in " + quote(file("doc")));
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("0x02000603"), std::string::npos) << refused.out;
    EXPECT_EQ(tool("pkcs7 sign --alg rsa --tsa-digest sm3 --in " + quote(file("doc"))).status, 2);
    EXPECT_EQ(tool("pkcs7 sign --alg rsa --tsa " + quote(tsa.url()) + " --tsa-timeout 0 --in " + quote(file("doc"))).status,
              2);
}

TEST_F(SaftoolStore, UnblockPinSetsANewUserPinWithTheAdministratorPin) {
    // The store's driver family (flag 1) has no remote unblock: saftool says so.
    Result family = tool("unblock-pin --alg sm2 --admin-pin admin1234 --new-pin fresh123");
    EXPECT_EQ(family.status, 1) << family.out;
    EXPECT_NE(family.out.find("does not offer an unblock"), std::string::npos) << family.out;
    // Declared as a family that has it (flag 4), and the configuration signed again.
    const std::string config = home_ + "/TEVO/config/saftool.xml";
    std::string text = readFile(config);
    const size_t at = text.find("flag=\"1\"");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 8, "flag=\"4\"");
    writeFile(config, text);
    Result sign = run(program("saf-config-sign") + " " + quote(config));
    ASSERT_EQ(sign.status, 0) << sign.out;

    Result wrong = tool("unblock-pin --alg sm2 --admin-pin wrong9999 --new-pin fresh123");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    Result ok = tool("unblock-pin --alg sm2 --admin-pin admin1234 --new-pin fresh123");
    ASSERT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(tool("login --alg sm2").status, 1);
    EXPECT_EQ(tool("login --alg sm2", "fresh123").status, 0);
}

}  // namespace
