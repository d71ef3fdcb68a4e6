// Envelopes and enveloped files opened by the legacy key: PKCS#7 and CMS
// envelopes made by the openssl command line for the legacy key's
// encryption certificate, and enveloped files made by this library.
#include <gtest/gtest.h>

#include <string>

#include "legacy_fixture.h"
#include "support/test_env.h"

namespace legacy_test {
namespace {

// Opens envelopes with the legacy key's encryption key pair and compares the plaintext with what
// was sealed. Envelopes come from the openssl tool through envelope() or from the library's own
// encoders, and go through pkcs7(), cms() or the file decoder. Opening needs a login on the same
// handle, so the tests call start() and then loginOk(). Where the key size varies, the old handle
// is finalised before start() sets up the next identity.
class LegacyEnvelopeTest : public LegacyTest {
protected:
    // `tool` "smime" or "cms": a DER envelope of `content` for the
    // encryption certificate.
    Bytes envelope(const std::string &tool, const std::string &content) {
        // The two tools differ only in how they take the certificate: cms gets it after -recip,
        // smime as a bare last argument. -binary keeps openssl from turning line ends into CR LF,
        // which would break the comparison with the content. The command's error output is folded
        // into out, so a failed run shows its reason.
        const std::string dir = tevo::test::makeTempDir("env");
        tevo::test::writeFile(dir + "/cert.pem", id_->encCert.pem());
        tevo::test::writeFile(dir + "/in.bin", content);
        const std::string cmd = "openssl " + tool + " -encrypt -binary -des3 -outform DER -in " + dir +
                                "/in.bin -out " + dir + "/env.der " + (tool == "cms" ? "-recip " : "") + dir +
                                "/cert.pem 2>&1";
        std::string out;
        EXPECT_EQ(tevo::test::runCommand(cmd, &out), 0) << out;
        const std::string der = tevo::test::readFile(dir + "/env.der");
        return Bytes(der.begin(), der.end());
    }
    using Decode = SGD_UINT32 (*)(SGD_HANDLE, const std::string &, Bytes &, SGD_UCHAR *, SGD_UINT32 *);
    // The PKCS#7 call takes one more argument than the CMS one, fixed at 1 here.
    static SGD_UINT32 pkcs7(SGD_HANDLE h, const std::string &name, Bytes &env, SGD_UCHAR *out, SGD_UINT32 *len) {
        return SAF_Pkcs7_DecodeEnvelopedData(h, u(name), static_cast<SGD_UINT32>(name.size()), 1, env.data(),
                                             static_cast<SGD_UINT32>(env.size()), out, len);
    }
    static SGD_UINT32 cms(SGD_HANDLE h, const std::string &name, Bytes &env, SGD_UCHAR *out, SGD_UINT32 *len) {
        return SAF_Ext_CMS_DecodeEnvelopedData(h, u(name), static_cast<SGD_UINT32>(name.size()), env.data(),
                                               static_cast<SGD_UINT32>(env.size()), out, len);
    }
};

// Runs both formats at both key sizes and checks the plaintext as well as the key function that
// was called. The key code in that call follows the size: 5 for 1024 bits and 15 for 2048.
TEST_F(LegacyEnvelopeTest, OpensOpensslEnvelopes) {
    struct Case {
        const char *tool, *function;
        Decode decode;
        int bits;
        uint32_t keyCode;
    } cases[] = {
        {"smime", "TEVO_OpenPkcs7Envelope", pkcs7, 1024, 5},
        {"smime", "TEVO_OpenPkcs7Envelope", pkcs7, 2048, 15},
        {"cms", "TEVO_OpenCMSEnvelope", cms, 1024, 5},
        {"cms", "TEVO_OpenCMSEnvelope", cms, 2048, 15},
    };
    const std::string content = "enveloped for the legacy key\n" + std::string(3000, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.bits));
        if (h_) SAF_Finalize(h_);
        // Cleared at once, because start() can stop before it gets a new handle, and TearDown()
        // would then finalise the old one a second time.
        h_ = nullptr;
        start(c.bits);
        loginOk();
        Bytes env = envelope(c.tool, content);
        // The plaintext is shorter than the envelope around it, so the envelope's size is room
        // enough.
        Bytes out(env.size() + 64);
        SGD_UINT32 len = static_cast<SGD_UINT32>(out.size());
        ASSERT_EQ(c.decode(h_, name_, env, out.data(), &len), SAR_Ok) << env_->logText();
        EXPECT_EQ(std::string(out.begin(), out.begin() + len), content);
        // Each case has its own pair of function and key code, so a call left by an earlier case
        // of this loop cannot match. The closing comma makes the key code match as a whole number.
        const std::string call = std::string(c.function) + "(LAB_USERCERT_ENC,16," + std::to_string(c.keyCode) + ",";
        EXPECT_NE(legacyCalls().find(call),
                  std::string::npos)
            << legacyCalls();
    }
}

// Takes each format through three failures in turn: no login, a short buffer and an error from the
// key. The forced error is -9 in both cases, logged as 0xFFFFFFF7, but each format returns its own
// SAR code for it.
TEST_F(LegacyEnvelopeTest, EnvelopeFailures) {
    struct Case {
        const char *tool, *function;
        Decode decode;
        uint32_t failure;
        std::string line;
    } cases[] = {
        {"smime", "TEVO_OpenPkcs7Envelope", pkcs7, SAR_EnvelopedDataDecodeErr,
         "TEVO_OpenPkcs7Envelope rv = 0xFFFFFFF7\n"},
        {"cms", "TEVO_OpenCMSEnvelope", cms, SAR_EnvelopedDataEncodeErr, "TEVO_OpenCMSEnvelope rv = 0xFFFFFFF7\n"},
    };
    start();
    const std::string content = "twelve bytes";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        Bytes env = envelope(c.tool, content);
        // Succeeds in the first round too, where nobody has logged in yet; in the second it ends
        // the login of the first.
        ASSERT_EQ(SAF_Logout(h_, 1), SAR_Ok);
        // Not logged in: the legacy key refuses.
        Bytes out(env.size() + 64);
        // The full capacity is offered, so the refusal cannot be due to the buffer. Only failure
        // is required here, not a particular code.
        SGD_UINT32 len = static_cast<SGD_UINT32>(out.size());
        EXPECT_NE(c.decode(h_, name_, env, out.data(), &len), SAR_Ok);
        loginOk();
        // A buffer too small for the plaintext.
        len = 4;
        EXPECT_EQ(c.decode(h_, name_, env, out.data(), &len), SAR_IndataErr);
        // The refused call still reports the size needed, 12 bytes for this content.
        EXPECT_EQ(len, content.size());
        // The legacy key fails.
        legacy<PFN_tapi_double_fail>("tapi_double_fail")(c.function, -9);
        // Set again because the short call left 12 in it.
        len = static_cast<SGD_UINT32>(out.size());
        EXPECT_EQ(c.decode(h_, name_, env, out.data(), &len), c.failure);
        EXPECT_TRUE(logHas(c.line)) << env_->logText();
        // A result of 0 lifts the forced failure, which would otherwise stay in the double for
        // later calls.
        legacy<PFN_tapi_double_fail>("tapi_double_fail")(c.function, 0);
    }
}

// Envelopes this library makes for the legacy key's certificate open on the
// legacy key (whose library opens them with OpenSSL).
TEST_F(LegacyEnvelopeTest, OpensOwnEnvelopes) {
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        start(bits);
        loginOk();
        const std::string content = "made by the library";
        Bytes cert = id_->encCert.der();
        Bytes env(8192);
        // Goes in as the buffer's capacity and comes back as the envelope's length. The buffer is
        // then cut to that length, since pkcs7() passes the whole vector.
        SGD_UINT32 envLen = static_cast<SGD_UINT32>(env.size());
        ASSERT_EQ(SAF_Pkcs7_EncodeEnvelopedData(h_, u(content), static_cast<SGD_UINT32>(content.size()), cert.data(),
                                                static_cast<SGD_UINT32>(cert.size()), 0x2002, env.data(), &envLen),
                  SAR_Ok)
            << env_->logText();
        env.resize(envLen);
        Bytes out(8192);
        SGD_UINT32 len = static_cast<SGD_UINT32>(out.size());
        ASSERT_EQ(pkcs7(h_, name_, env, out.data(), &len), SAR_Ok) << env_->logText();
        EXPECT_EQ(std::string(out.begin(), out.begin() + len), content);
    }
}

// Files take another path than envelopes in memory: the key is asked for a bare RSA decryption,
// not to open the envelope. The key codes are the same, 5 and 15.
TEST_F(LegacyEnvelopeTest, EnvelopedFiles) {
    struct Case {
        int bits;
        uint32_t keyCode;
    } cases[] = {{1024, 5}, {2048, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        start(c.bits);
        loginOk();
        const std::string dir = tevo::test::makeTempDir("envfile");
        const std::string in = dir + "/in.txt", sealed = dir + "/in.env", back = dir + "/back.txt";
        const std::string content = "a file for the legacy key\n" + std::string(20000, 'y');
        tevo::test::writeFile(in, content);
        const Bytes cert = id_->encCert.der();
        ASSERT_EQ(SAF_Ext_EncodeEnvelopedFile(h_, u(in), static_cast<SGD_UINT32>(in.size()),
                                              const_cast<uint8_t *>(cert.data()), static_cast<SGD_UINT32>(cert.size()),
                                              0x2002, 0, u(sealed), static_cast<SGD_UINT32>(sealed.size())),
                  SAR_Ok)
            << env_->logText();
        ASSERT_EQ(SAF_Ext_DecodeEnvelopedFile(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), 1, 1, u(sealed),
                                              static_cast<SGD_UINT32>(sealed.size()), u(back),
                                              static_cast<SGD_UINT32>(back.size())),
                  SAR_Ok)
            << env_->logText();
        EXPECT_EQ(tevo::test::readFile(back), content);
        EXPECT_NE(legacyCalls().find("TEVO_Pkcs1RsaDecrypt(LAB_USERCERT_ENC,16," + std::to_string(c.keyCode) + ","),
                  std::string::npos)
            << legacyCalls();

        // Forced only after the good round trip, so the same sealed file is known to open and the
        // error can come only from the key's decryption.
        legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Pkcs1RsaDecrypt", -9);
        // A fresh name, because back.txt already exists and could not show that a failed decode
        // leaves no output file.
        const std::string again = dir + "/again.txt";
        EXPECT_EQ(SAF_Ext_DecodeEnvelopedFile(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), 1, 1, u(sealed),
                                              static_cast<SGD_UINT32>(sealed.size()), u(again),
                                              static_cast<SGD_UINT32>(again.size())),
                  SAR_EnvelopedDataDecodeErr);
        EXPECT_FALSE(tevo::test::fileExists(again));
        EXPECT_TRUE(logHas("S_SAF_Ext_Decode_Envelope, TEVO_Pkcs1RsaPrivateKeyDec failed, rv = 0xFFFFFFF7\n"))
            << env_->logText();
        legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Pkcs1RsaDecrypt", 0);
    }
}

}  // namespace
}  // namespace legacy_test
