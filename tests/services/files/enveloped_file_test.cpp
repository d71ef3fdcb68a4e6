// SAF_Ext_EncodeEnvelopedFile and SAF_Ext_DecodeEnvelopedFile over the
// software token: round trips for SM2 and RSA recipients in both content
// algorithms and both decoding paths around the block and piece
// boundaries; OpenSSL's cms command opening our RSA files and making files
// we open; the exact lengths the format gives; refusals of cut, lying and
// foreign files, of the wrong recipient and of bad arguments; GBK paths.
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "services/files/file_test_util.h"
#include "services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using files_test::Bytes;
using files_test::len;
using files_test::quote;
using files_test::u;

constexpr SGD_UINT32 kSm4Ecb = 0x401, kTripleDesCbc = 0x2002;
constexpr SGD_UINT32 kEncryptionKey = 1;

std::vector<tevo::pki::DeviceLayout> layoutWithRsa1024() {
    std::vector<tevo::pki::DeviceLayout> layout = tevo::pki::standardLayout();
    tevo::pki::ContainerSpec rsa1024;
    rsa1024.name = "TEVO_RSA1024";
    rsa1024.type = tevo::pki::KeyType::Rsa;
    rsa1024.rsaBits = 1024;
    layout[0].containers.push_back(rsa1024);
    return layout;
}

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class EnvelopedFileTest : public saf_test::TokenTest {
protected:
    void SetUp() override { dir_ = tevo::test::makeTempDir("envfile"); }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string put(const std::string &name, const Bytes &data) const {
        files_test::writeBytes(path(name), data);
        return path(name);
    }
    Bytes encCert(const std::string &container) { return this->container(container).encCert->der(); }

    SGD_UINT32 encode(const Bytes &cert, SGD_UINT32 alg, const std::string &in, const std::string &out) {
        return SAF_Ext_EncodeEnvelopedFile(h_, u(in), len(in), u(cert), static_cast<SGD_UINT32>(cert.size()), alg, 0,
                                           u(out), len(out));
    }
    SGD_UINT32 decode(const std::string &container, SGD_UINT32 softFlag, const std::string &in,
                      const std::string &out) {
        const std::string &n = name(container);
        return SAF_Ext_DecodeEnvelopedFile(h_, u(n), len(n), kEncryptionKey, softFlag, u(in), len(in), u(out),
                                           len(out));
    }
    // The recipient's encryption key and certificate as PEM files for OpenSSL.
    void recipientFiles(const std::string &container, std::string *key, std::string *cert) {
        *key = path(container + "-enc.key");
        *cert = path(container + "-enc.pem");
        tevo::test::writeFile(*key, this->container(container).encKeyPair->privatePem(), 0600);
        tevo::test::writeFile(*cert, this->container(container).encCert->pem());
    }
    // `openssl cms -decrypt` with the container's encryption key.
    bool opensslOpens(const std::string &container, const std::string &file, Bytes *plain) {
        std::string key, cert, out;
        recipientFiles(container, &key, &cert);
        const std::string plainFile = path("openssl-plain");
        std::remove(plainFile.c_str());
        const int rc = files_test::openssl("cms -decrypt -inform DER -in " + quote(file) + " -inkey " + quote(key) +
                                               " -recip " + quote(cert) + " -out " + quote(plainFile),
                                           &out);
        *plain = files_test::readBytes(plainFile);
        return rc == 0 || (ADD_FAILURE() << out, false);
    }
    // `openssl asn1parse` of the whole file; its text.
    std::string asn1(const std::string &file) {
        std::string out;
        EXPECT_EQ(files_test::openssl("asn1parse -inform DER -in " + quote(file), &out), 0) << out;
        return out;
    }
    bool logged(const std::string &line) { return env_->logText().find(line) != std::string::npos; }

    std::string dir_;
};

TEST_F(EnvelopedFileTest, RoundTripsAroundBlockAndPieceBoundaries) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    const size_t sizes[] = {1, 15, 16, 17, 8191, 8192, 8193};
    for (const char *container : {"TEVO_SM2", "TEVO_RSA"}) {
        for (SGD_UINT32 alg : {kSm4Ecb, kTripleDesCbc}) {
            const size_t block = alg == kSm4Ecb ? 16 : 8;
            for (size_t size : sizes) {
                const Bytes data = tevo::test::randomBytes(size, static_cast<uint32_t>(size * 7 + alg));
                const std::string in = put("plain", data), env = path("env");
                SCOPED_TRACE(std::string(container) + " alg " + std::to_string(alg) + " size " +
                             std::to_string(size));
                ASSERT_EQ(encode(encCert(container), alg, in, env), SAR_Ok) << env_->logText();
                // The content is the padded length and ends the file.
                const size_t q = size - size % block + block;
                const std::string text = asn1(env);
                EXPECT_TRUE(std::regex_search(text, std::regex("l= *" + std::to_string(q) + " prim: cont \\[ 0 \\]")))
                    << text;
                const Bytes file = files_test::readBytes(env);
                ASSERT_GT(file.size(), q);
                for (SGD_UINT32 softFlag : {1u, 0u}) {
                    SCOPED_TRACE(softFlag);
                    const std::string out = path("out");
                    std::remove(out.c_str());
                    ASSERT_EQ(decode(container, softFlag, env, out), SAR_Ok) << env_->logText();
                    EXPECT_EQ(files_test::readBytes(out), data);
                }
            }
        }
    }
}

// The lengths the format gives for a few sizes: the [0] element's header
// and that it ends the file.
TEST_F(EnvelopedFileTest, ContentLengthsFollowThePadding) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    struct Case {
        const char *container;
        SGD_UINT32 alg;
        size_t size;
        Bytes contentHeader;
        size_t q;
    };
    const Case cases[] = {
        {"TEVO_SM2", kSm4Ecb, 1, {0x80, 0x10}, 16},
        {"TEVO_SM2", kSm4Ecb, 16, {0x80, 0x20}, 32},
        {"TEVO_RSA", kTripleDesCbc, 200, {0x80, 0x81, 0xD0}, 208},
        {"TEVO_SM2", kSm4Ecb, 65520, {0x80, 0x83, 0x01, 0x00, 0x00}, 65536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string in = put("plain", Bytes(c.size, 0x5A)), env = path("env");
        ASSERT_EQ(encode(encCert(c.container), c.alg, in, env), SAR_Ok) << env_->logText();
        const Bytes file = files_test::readBytes(env);
        ASSERT_GT(file.size(), c.q + c.contentHeader.size());
        const size_t at = file.size() - c.q - c.contentHeader.size();
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at), file.end() - static_cast<long>(c.q)), c.contentHeader);
        // The outer element spans the whole file.
        const std::string text = asn1(env);
        EXPECT_NE(text.find("d=0  hl="), std::string::npos);
    }
}

// OpenSSL's cms command opens the RSA files (triple DES), and the content
// it decrypts is the input: the encrypted content is one encryption of the
// whole file under the envelope's key and IV.
TEST_F(EnvelopedFileTest, OpensslOpensRsaTripleDesFiles) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start(layoutWithRsa1024());
    for (size_t size : {1u, 8192u, 8193u, 100000u}) {
        SCOPED_TRACE(size);
        const Bytes data = tevo::test::randomBytes(size, static_cast<uint32_t>(size));
        const std::string in = put("plain", data), env = path("env");
        ASSERT_EQ(encode(encCert("TEVO_RSA"), kTripleDesCbc, in, env), SAR_Ok) << env_->logText();
        Bytes plain;
        ASSERT_TRUE(opensslOpens("TEVO_RSA", env, &plain));
        EXPECT_EQ(plain, data);
    }
}

// A 1024-bit RSA recipient gets triple DES even when SM4 ECB is asked; the
// file is encrypted with the cipher its header names, so it opens (here and
// with OpenSSL).
TEST_F(EnvelopedFileTest, Rsa1024RecipientAskedSm4GetsAFileThatOpens) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start(layoutWithRsa1024());
    const Bytes data = tevo::test::randomBytes(5000, 9);
    const std::string in = put("plain", data), env = path("env");
    ASSERT_EQ(encode(encCert("TEVO_RSA1024"), kSm4Ecb, in, env), SAR_Ok) << env_->logText();
    const std::string text = asn1(env);
    EXPECT_NE(text.find("des-ede3-cbc"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("l= *5008 prim: cont \\[ 0 \\]"))) << text;
    for (SGD_UINT32 softFlag : {1u, 0u}) {
        const std::string out = path("out" + std::to_string(softFlag));
        ASSERT_EQ(decode("TEVO_RSA1024", softFlag, env, out), SAR_Ok) << env_->logText();
        EXPECT_EQ(files_test::readBytes(out), data);
    }
    Bytes plain;
    ASSERT_TRUE(opensslOpens("TEVO_RSA1024", env, &plain));
    EXPECT_EQ(plain, data);
}

// Envelopes made by `openssl cms -encrypt` (definite-length DER, the
// recipient by issuer and serial number) decode; the other recipient form
// and other content algorithms are refused.
TEST_F(EnvelopedFileTest, OpensslMadeEnvelopes) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    std::string key, cert;
    recipientFiles("TEVO_RSA", &key, &cert);
    const Bytes data = tevo::test::randomBytes(20000, 4);
    const std::string in = put("plain", data);
    struct Case {
        const char *options;
        SGD_UINT32 expected;
    };
    const Case cases[] = {
        {"-des3", SAR_Ok},
        {"-des3 -keyid", SAR_EnvelopedDataDecodeErr},
        {"-aes128", SAR_EnvelopedDataDecodeErr},
        {"-provider default -provider legacy -des", SAR_EnvelopedDataDecodeErr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string env = path("openssl-env"), out = path("out");
        std::remove(out.c_str());
        std::string text;
        ASSERT_EQ(files_test::openssl(std::string("cms -encrypt -binary -outform DER ") + c.options + " -in " +
                                          quote(in) + " -out " + quote(env) + " " + quote(cert),
                                      &text),
                  0)
            << text;
        for (SGD_UINT32 softFlag : {1u, 0u}) {
            EXPECT_EQ(decode("TEVO_RSA", softFlag, env, out), c.expected) << env_->logText();
            if (c.expected == SAR_Ok) {
                EXPECT_EQ(files_test::readBytes(out), data);
            } else {
                EXPECT_FALSE(exists(out));
            }
        }
    }
}

TEST_F(EnvelopedFileTest, CutLyingAndForeignFilesFailCleanly) {
    start();
    const Bytes data = tevo::test::randomBytes(30000, 5);
    const std::string in = put("plain", data), env = path("env");
    ASSERT_EQ(encode(encCert("TEVO_SM2"), kSm4Ecb, in, env), SAR_Ok);
    const Bytes file = files_test::readBytes(env);
    const std::string out = path("out");

    struct Case {
        const char *what;
        Bytes bytes;
        SGD_UINT32 expected;
    };
    Bytes lying = file;
    // The [0] content header: 80 82 75 40 (30016); one more than its parent holds.
    const size_t at = file.size() - 30016 - 4;
    ASSERT_EQ(file[at], 0x80);
    ASSERT_EQ(file[at + 1], 0x82);
    lying[at + 3] = static_cast<uint8_t>(lying[at + 3] + 1);
    Bytes trailing = file;
    trailing.insert(trailing.end(), 100, 0xEE);
    const Case cases[] = {
        {"cut inside the content", Bytes(file.begin(), file.end() - 100), SAR_FileErr},
        {"cut inside the header", Bytes(file.begin(), file.begin() + 60), SAR_EnvelopedDataDecodeErr},
        {"content longer than its parent", lying, SAR_EnvelopedDataDecodeErr},
        {"not DER", Bytes(500, 0x41), SAR_EnvelopedDataDecodeErr},
        {"bytes after the content are ignored", trailing, SAR_Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = put("bad", c.bytes);
        for (SGD_UINT32 softFlag : {1u, 0u}) {
            std::remove(out.c_str());
            EXPECT_EQ(decode("TEVO_SM2", softFlag, f, out), c.expected) << env_->logText();
            // A failed call leaves no output behind.
            if (c.expected == SAR_Ok) {
                EXPECT_EQ(files_test::readBytes(out), data);
            } else {
                EXPECT_FALSE(exists(out));
            }
        }
    }
}

TEST_F(EnvelopedFileTest, WrongRecipientFails) {
    start();
    const std::string in = put("plain", Bytes(1000, 1)), env = path("env"), out = path("out");
    // For the SM2 container, opened with the RSA one and the other way round;
    // and for an SM2 certificate whose key is on no device.
    const tevo::pki::Key stranger = tevo::pki::Key::generateSm2();
    const tevo::pki::Certificate strangerCert =
        tevo::pki::selfSigned(stranger, tevo::pki::CertOptions{});
    struct Case {
        Bytes cert;
        const char *container;
    };
    const Case cases[] = {
        {encCert("TEVO_SM2"), "TEVO_RSA"},
        {encCert("TEVO_RSA"), "TEVO_SM2"},
        {strangerCert.der(), "TEVO_SM2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.container);
        ASSERT_EQ(encode(c.cert, kSm4Ecb, in, env), SAR_Ok) << env_->logText();
        for (SGD_UINT32 softFlag : {1u, 0u}) {
            EXPECT_EQ(decode(c.container, softFlag, env, out), SAR_EnvelopedDataDecodeErr) << env_->logText();
            EXPECT_FALSE(exists(out));
        }
    }
}

TEST_F(EnvelopedFileTest, RefusesBadArgumentsAndEmptyFiles) {
    start();
    const Bytes cert = encCert("TEVO_SM2");
    const std::string in = put("plain", Bytes(10, 1)), empty = put("empty", {}), out = path("out");

    // Algorithms other than SM4 ECB and triple DES CBC: after the envelope
    // is built, before any file is opened.
    for (SGD_UINT32 alg : {0x402u, 0x102u}) {
        EXPECT_EQ(encode(cert, alg, in, out), SAR_IndataErr);
        EXPECT_FALSE(exists(out));
    }
    // One the envelope builder refuses: its code.
    EXPECT_EQ(encode(cert, 0x2001, in, out), SAR_EnvelopedDataEncodeErr);
    EXPECT_TRUE(logged("S_SAF_Ext_Modify_Envelope, only support SM4 ECB and 3DES CBC, uiSymmAlgorithm = 1026\n"));
    // An empty input, both ways: no output.
    EXPECT_EQ(encode(cert, kSm4Ecb, empty, out), SAR_FileErr);
    EXPECT_EQ(decode("TEVO_SM2", 1, empty, out), SAR_FileErr);
    EXPECT_FALSE(exists(out));
    // A missing input.
    EXPECT_EQ(encode(cert, kSm4Ecb, path("none"), out), SAR_FileErr);
    EXPECT_EQ(decode("TEVO_SM2", 1, path("none"), out), SAR_FileErr);
    // Path lengths: 8184 is taken (and names no file here), 8185 is not.
    const std::string longPath = path(std::string(8184 - dir_.size() - 1, 'p'));
    ASSERT_EQ(longPath.size(), 8184u);
    EXPECT_EQ(encode(cert, kSm4Ecb, longPath, out), SAR_FileErr);
    EXPECT_EQ(encode(cert, kSm4Ecb, longPath + "p", out), SAR_IndataLenErr);
    EXPECT_EQ(encode(cert, kSm4Ecb, in, longPath + "p"), SAR_IndataLenErr);
    EXPECT_EQ(decode("TEVO_SM2", 1, longPath + "p", out), SAR_IndataLenErr);
    // A certificate that does not parse.
    EXPECT_EQ(encode(Bytes(100, 0x30), kSm4Ecb, in, out), SAR_CertEncodeErr);
    EXPECT_FALSE(exists(out));
}

TEST_F(EnvelopedFileTest, MissingArgumentsWriteTheConditionLines) {
    start();
    const Bytes cert = encCert("TEVO_SM2");
    const std::string in = put("plain", Bytes(10, 1)), out = path("out");
    EXPECT_EQ(SAF_Ext_EncodeEnvelopedFile(h_, u(in), len(in), u(cert), static_cast<SGD_UINT32>(cert.size()), kSm4Ecb,
                                          0, nullptr, 0),
              SAR_IndataErr);
    EXPECT_NE(env_->logText().find("NULL == hAppHandle = false\n"
                                   "NULL == pucInFile = false\n"
                                   "NULL == pucEncCertificate = false\n"
                                   "NULL == pucOutFile = true\n"
                                   "0 == uiEncCertificateLen = false\n"
                                   "0 == ulInFileLen = false\n"
                                   "0 == ulOutFileLen = true\n"),
              std::string::npos)
        << env_->logText();
    EXPECT_TRUE(logged("SAF_Ext_EncodeEnvelopedFile indata err \n"));
    const std::string &n = name("TEVO_SM2");
    EXPECT_EQ(SAF_Ext_DecodeEnvelopedFile(h_, u(n), 0, 1, 1, u(in), len(in), u(out), len(out)), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_DecodeEnvelopedFile(h_, u(n), len(n), 1, 1, u(in), len(in), nullptr, len(out)), SAR_IndataErr);
    // A handle that is not the current one.
    int other = 0;
    EXPECT_EQ(SAF_Ext_EncodeEnvelopedFile(&other, u(in), len(in), u(cert), static_cast<SGD_UINT32>(cert.size()),
                                          kSm4Ecb, 0, u(out), len(out)),
              SAR_ObjErr);
    EXPECT_EQ(SAF_Ext_DecodeEnvelopedFile(&other, u(n), len(n), 1, 1, u(in), len(in), u(out), len(out)), SAR_ObjErr);
}

// Encoding needs no device; decoding runs the log-out step afterwards.
TEST_F(EnvelopedFileTest, EncodeLeavesTheDeviceAloneDecodeLogsOutWhenAsked) {
    start();
    const Bytes data(3000, 7);
    const std::string in = put("plain", data), env = path("env"), out = path("out");
    recordCalls();
    ASSERT_EQ(encode(encCert("TEVO_RSA"), kTripleDesCbc, in, env), SAR_Ok);
    EXPECT_EQ(tokenCalls(), "");
    const std::string control = "Control_State_Login", every = "EveryTime";
    ASSERT_EQ(SAF_Ext_Control(h_, 0, 0, u(control), len(control), u(every), len(every)), SAR_Ok);
    ASSERT_EQ(decode("TEVO_RSA", 1, env, out), SAR_Ok) << env_->logText();
    EXPECT_EQ(files_test::readBytes(out), data);
    const std::string &n = name("TEVO_RSA");
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(n), len(n), 1), SAR_NotLoginErr);
}

// Paths are GBK: the files are found under their UTF-8 names.
TEST_F(EnvelopedFileTest, GbkPaths) {
#if defined(_WIN32)
    GTEST_SKIP() << "the test's own file calls take ANSI code-page paths on Windows, not UTF-8 ones";
#else
    start();
    const Bytes data = tevo::test::randomBytes(9000, 11);
    // "中文" in UTF-8 on disk, in GBK (D6 D0 CE C4) in the call.
    const std::string utf8Dir = path("\xE4\xB8\xAD\xE6\x96\x87");
    ASSERT_EQ(::mkdir(utf8Dir.c_str(), 0700), 0);
    files_test::writeBytes(utf8Dir + "/plain", data);
    const std::string gbkDir = path("\xD6\xD0\xCE\xC4");
    const std::string in = gbkDir + "/plain", env = gbkDir + "/env", out = gbkDir + "/out";
    ASSERT_EQ(encode(encCert("TEVO_SM2"), kSm4Ecb, in, env), SAR_Ok) << env_->logText();
    EXPECT_TRUE(exists(utf8Dir + "/env"));
    ASSERT_EQ(decode("TEVO_SM2", 0, env, out), SAR_Ok) << env_->logText();
    EXPECT_EQ(files_test::readBytes(utf8Dir + "/out"), data);
    // A terminator within the stated length ends the path there.
    std::string terminated = in + std::string(1, '\0') + "junk";
    EXPECT_EQ(encode(encCert("TEVO_SM2"), kSm4Ecb, terminated, env), SAR_Ok);
#endif
}

}  // namespace
