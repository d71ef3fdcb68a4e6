// Empty input has a digest and a signature; OpenSSL's command line checks
// both.
#include <gtest/gtest.h>

#include <string>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;

TEST_F(SaftoolStore, EmptyInputHasADigestAndASignature) {
    const std::string empty = quote(file("empty"));
    tevo::test::writeFile(file("empty"), "");
    for (const char *alg : {"sha1", "sha256"}) {
        SCOPED_TRACE(alg);
        Result o = run(std::string("openssl dgst -") + alg + " -r < " + empty);  // "<hex> *stdin"
        ASSERT_EQ(o.status, 0) << o.out;
        const std::string expected = o.out.substr(0, o.out.find(' '));
        Result r = tool(std::string("hash --alg ") + alg + " --in " + empty);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, expected + "\n");
    }
    struct Case {
        const char *alg, *cert, *opensslDigest;
    };
    for (const Case &c : {Case{"sm2", "DEMO_SM2-sign", "-sm3 -sigopt distid:1234567812345678"},
                          Case{"rsa", "DEMO_RSA_2048-sign", "-sha256"}}) {
        SCOPED_TRACE(c.alg);
        const std::string sig = quote(file(std::string(c.alg) + ".sig"));
        Result s = tool(std::string("sign --alg ") + c.alg + " --in " + empty + " --out " + sig);
        ASSERT_EQ(s.status, 0) << s.out;
        Result o = run(std::string("openssl dgst ") + c.opensslDigest + " -verify " + quote(publicKeyOf(c.cert)) +
                       " -signature " + sig + " " + empty);
        EXPECT_EQ(o.status, 0) << o.out;
        Result v = tool(std::string("verify --alg ") + c.alg + " --in " + empty + " --sig " + sig);
        EXPECT_EQ(v.status, 0) << v.out;
    }
    // SM3 without Z goes through SAF_Hash alone, which refuses no data (the
    // library's hash object does SM3 only with Z): a refusal that says so.
    Result sm3 = tool("hash --alg sm3 --in " + empty);
    EXPECT_EQ(sm3.status, 1) << sm3.out;
    EXPECT_NE(sm3.out.find(file("empty") + " is empty: SM3 without a signer's Z goes through one SAF_Hash call"),
              std::string::npos)
        << sm3.out;
}

}  // namespace
