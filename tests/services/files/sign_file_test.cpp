// SAF_Ext_SignFile on the software token: SM2 and RSA file signatures that
// OpenSSL's command line verifies (openssl dgst -verify), the device steps
// in order, the refusals before the device, and the output and log-out
// steps of the export.
#include <cstdio>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "services/files/file_test_util.h"
#include "services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using files_test::Bytes;
using files_test::bytesOf;
using files_test::hexOf;
using files_test::len;
using files_test::quote;
using files_test::u;

// Values for the export's hash algorithm argument. RefusedBeforeTheDevice uses 3, which is none of
// these, as the identifier the hash does not know.
constexpr SGD_UINT32 kSm3 = 1, kSha1 = 2, kSha256 = 4;
const std::string kId = "1234567812345678";

// Adds a scratch folder and signing helpers to the token fixture. The signing tests share one
// pattern: put() writes a file, signFile() signs it through h_, and the result is checked against
// OpenSSL, the library's own verification, the log or the recorded device calls.
class SignFileTest : public saf_test::TokenTest {
protected:
    // The token is not started here. Each test calls start() itself, because
    // ExpiredSignerCertificate has to pass a layout of its own.
    void SetUp() override {
        ::unsetenv("TEVO_ANSI_CODEPAGE");
        dir_ = tevo::test::makeTempDir("signfile");
    }
    // The variable belongs to the whole process, and RefusedBeforeTheDevice leaves it set to GBK;
    // without this reset later tests would convert their paths too. The override hides the base
    // version, so that one has to be called explicitly.
    void TearDown() override {
        ::unsetenv("TEVO_ANSI_CODEPAGE");
        TokenTest::TearDown();
    }
    std::string put(const std::string &name, const Bytes &data) {
        const std::string p = dir_ + "/" + name;
        files_test::writeBytes(p, data);
        return p;
    }
    // `room` is both the real buffer size and the capacity told to the library. On success the
    // buffer is cut to the length returned; on failure it is emptied, so a caller cannot mistake
    // the zero filling for a signature. An empty `id` goes in as a null pointer with length 0,
    // which the "SM3 without an ID" case depends on.
    SGD_UINT32 signFile(const std::string &container, SGD_UINT32 alg, const std::string &id, const std::string &file,
                        Bytes *sig, SGD_UINT32 room = 1024) {
        const std::string &n = name(container);
        sig->assign(room, 0);
        SGD_UINT32 l = room;
        const SGD_UINT32 rv = SAF_Ext_SignFile(h_, u(n), len(n), alg, id.empty() ? nullptr : u(id), len(id), u(file),
                                               len(file), sig->data(), &l);
        lastLen_ = l;
        sig->resize(rv == SAR_Ok ? l : 0);
        return rv;
    }
    // `openssl dgst <options> -verify` with the container's signing key.
    bool opensslVerifies(const std::string &container, const std::string &options, const std::string &file,
                         const Bytes &sig) {
        const std::string pub = dir_ + "/signer-pub.pem", sigFile = dir_ + "/sig.bin";
        // `this->` is needed because the string parameter hides the fixture's method of the same
        // name.
        tevo::test::writeFile(pub, this->container(container).signCert.publicKey().publicPem());
        files_test::writeBytes(sigFile, sig);
        std::string out;
        const int rc = files_test::openssl("dgst " + options + " -verify " + quote(pub) + " -signature " +
                                               quote(sigFile) + " " + quote(file),
                                           &out);
        return rc == 0 && out.find("Verified OK") != std::string::npos;
    }
    // Searches the whole log for a substring, so an expected line may be just a fragment, such as
    // the invalid handle message without what surrounds it.
    bool logged(const std::string &line) { return env_->logText().find(line) != std::string::npos; }

    std::string dir_;
    SGD_UINT32 lastLen_ = 0;
};

TEST_F(SignFileTest, Sm2FileSignaturesVerifyWithOpenSsl) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    usageSwitch(1);
    const Bytes cert = container("TEVO_SM2").signCert.der();
    // An empty file, where the SM2 digest covers Z alone; exactly one 8192-byte piece; and two
    // pieces with a rest of 20000 - 16384 = 3616 bytes.
    const size_t sizes[] = {0, 8192, 20000};
    for (size_t size : sizes) {
        for (const std::string &id : {kId, std::string("alice@example")}) {
            SCOPED_TRACE(std::to_string(size) + " " + id);
            const Bytes data = tevo::test::randomBytes(size, static_cast<uint32_t>(size) + 5);
            const std::string file = put("data", data);
            Bytes sig;
            // Recording starts afresh right before the signature, so the exact comparison below
            // sees the calls of this round only.
            recordCalls();
            ASSERT_EQ(signFile("TEVO_SM2", kSm3, id, file, &sig), SAR_Ok) << env_->logText();
            // The public key comes from the device, then the digest is signed there.
            EXPECT_EQ(tokenCalls(),
                      "SKF_LockDev\nSKF_OpenContainer\nSKF_ExportPublicKey\nSKF_CloseContainer\nSKF_UnlockDev\n"
                      "SKF_LockDev\nSKF_OpenContainer\nSKF_ECCSignData\nSKF_CloseContainer\nSKF_UnlockDev\n");
            // The signature is a DER sequence of two integers. Each takes at most 2 + 33 bytes (a
            // leading zero keeps a high top bit positive), so the limit is 2 + 2 * 35 = 72.
            // Smaller integers make it shorter, hence no exact size.
            EXPECT_LE(sig.size(), 72u);
            // The ID is part of Z, so OpenSSL must be given the same one that was used for
            // signing, or a good signature would fail.
            EXPECT_TRUE(opensslVerifies("TEVO_SM2", "-sm3 -sigopt distid:" + id, file, sig));
            EXPECT_EQ(SAF_Ext_VerifySignFileByCert(kSm3, u(cert), static_cast<SGD_UINT32>(cert.size()), u(id),
                                                   len(id), u(file), len(file), u(sig),
                                                   static_cast<SGD_UINT32>(sig.size())),
                      SAR_Ok);
            // One more byte in the file: neither OpenSSL nor the library accept it.
            Bytes longer = data;
            longer.push_back(1);
            files_test::writeBytes(file, longer);
            EXPECT_FALSE(opensslVerifies("TEVO_SM2", "-sm3 -sigopt distid:" + id, file, sig));
            EXPECT_EQ(SAF_Ext_VerifySignFileByCert(kSm3, u(cert), static_cast<SGD_UINT32>(cert.size()), u(id),
                                                   len(id), u(file), len(file), u(sig),
                                                   static_cast<SGD_UINT32>(sig.size())),
                      SAR_CertVerifyErr);
        }
    }
    // The report names the routine, SM2 and SM3, and the digest signed.
    EXPECT_NE(saf_test::uaCalls().find("tua_add_sign_action(-1,S_SAF_SignFile,"), std::string::npos)
        << saf_test::uaCalls();
    EXPECT_NE(saf_test::uaCalls().find(",2,1,"), std::string::npos) << saf_test::uaCalls();
}

TEST_F(SignFileTest, RsaFileSignaturesVerifyWithOpenSsl) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    const Bytes der = container("TEVO_RSA").signCert.publicKey().rsaPublicDer();
    const Bytes data = tevo::test::randomBytes(20000, 8);
    const std::string file = put("data", data);
    struct Case {
        SGD_UINT32 alg, other;
        const char *option;
    } cases[] = {{kSha256, kSha1, "-sha256"}, {kSha1, kSha256, "-sha1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        // The previous round left the file one byte short. Without this rewrite the second round
        // would sign 19999 bytes, the shortening below would change nothing, and the checks that
        // expect a mismatch would fail.
        files_test::writeBytes(file, data);
        Bytes sig;
        recordCalls();
        ASSERT_EQ(signFile("TEVO_RSA", c.alg, "", file, &sig), SAR_Ok) << env_->logText();
        // One session is enough: an RSA digest is taken over the file alone, so no public key has
        // to be exported first.
        EXPECT_EQ(tokenCalls(), "SKF_LockDev\nSKF_OpenContainer\nSKF_RSASignData\nSKF_CloseContainer\nSKF_UnlockDev\n");
        // An RSA signature is as long as the modulus: 256 bytes for a 2048-bit key.
        EXPECT_EQ(sig.size(), 256u);
        EXPECT_TRUE(opensslVerifies("TEVO_RSA", c.option, file, sig));
        // The file is passed by path and read again at each call, so the same lambda checks the
        // signature against whatever the file holds at that moment.
        auto verify = [&](SGD_UINT32 alg) {
            return SAF_Ext_VerifySignFile(alg, u(der), static_cast<SGD_UINT32>(der.size()), nullptr, 0, u(file),
                                          len(file), u(sig), static_cast<SGD_UINT32>(sig.size()));
        };
        EXPECT_EQ(verify(c.alg), SAR_Ok) << env_->logText();
        // An RSA signature gives back the digest that was signed, so a wrong algorithm or a
        // changed file shows up as unequal hashes. An SM2 signature does not reveal its digest,
        // and the SM2 test above expects a general verification error instead.
        EXPECT_EQ(verify(c.other), SAR_HashNotEqualErr);
        files_test::writeBytes(file, Bytes(data.begin(), data.end() - 1));
        EXPECT_FALSE(opensslVerifies("TEVO_RSA", c.option, file, sig));
        EXPECT_EQ(verify(c.alg), SAR_HashNotEqualErr);
    }
}

// What is refused before any device call, and a length query that does no
// work at all.
TEST_F(SignFileTest, RefusedBeforeTheDevice) {
    start();
    const std::string file = put("data", bytesOf("some data"));
    const std::string missing = dir_ + "/missing";
    const std::string &rsa = name("TEVO_RSA");
    recordCalls();
    Bytes sig;
    // The missing file is tried with RSA only. For SM2 the file is opened after the key export,
    // which has already used the device; DeviceFailures covers that order.
    struct Case {
        const char *what;
        const char *container;
        SGD_UINT32 alg;
        std::string id, file;
        SGD_UINT32 rv;
        std::string line;
    } cases[] = {
        {"SM3 in an RSA container", "TEVO_RSA", kSm3, kId, file, SAR_IndataErr,
         "S_SAF_SignFile, SM3 need SM2 container, containerType = 3\n"},
        {"SM3 without an ID", "TEVO_SM2", kSm3, "", file, SAR_IndataErr,
         "S_SAF_SignFile, SM3 Hash need userID, pucID = 0  ulIDLen = 0\n"},
        {"an identifier the hash does not know", "TEVO_RSA", 3, "", file, SAR_HashErr,
         "S_SAF_SignFile, uiHashAlgoType not support, uiHashAlgoType = 3\n"},
        {"a missing file (RSA)", "TEVO_RSA", kSha256, "", missing, SAR_FileErr,
         "S_SAF_Ext_HashFile, fopen [" + missing + "] error!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(signFile(c.container, c.alg, c.id, c.file, &sig), c.rv);
        EXPECT_TRUE(logged(c.line)) << env_->logText();
        // Each refusal is logged twice: by the inner routine with its reason, then by the export
        // with the code as eight hex digits, for instance 0x02000002 for the unknown hash
        // identifier.
        EXPECT_TRUE(logged("SAF_Ext_SignFile, S_SAF_SignFile rv = 0x" + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "%08X", c.rv);
            return std::string(b);
        }() + "\n"));
    }
    // A length query: 1024, before any check of the file or the key.
    SGD_UINT32 l = 0;
    // A null output pointer makes this a length query. SM3 with an RSA container, no ID and a
    // missing file are each refused in the table above, yet the call succeeds. The 1024 is a
    // general upper size, not this key's 256.
    EXPECT_EQ(SAF_Ext_SignFile(h_, u(rsa), len(rsa), kSm3, nullptr, 0, u(missing), len(missing), nullptr, &l), SAR_Ok);
    EXPECT_EQ(l, 1024u);
    // Arguments and the handle.
    l = 1024;
    // The last failed signFile() left `sig` empty, so it needs its 1024 bytes back to match the
    // capacity in `l`.
    sig.assign(1024, 0);
    EXPECT_EQ(SAF_Ext_SignFile(nullptr, u(rsa), len(rsa), kSha256, nullptr, 0, u(file), len(file), sig.data(), &l),
              SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_SignFile(h_, u(rsa), len(rsa), kSha256, nullptr, 0, u(file), 0, sig.data(), &l), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_SignFile(h_, u(rsa), len(rsa), kSha256, nullptr, 0, u(file), len(file), sig.data(), nullptr),
              SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_SignFile indata err \n"));
    // A pointer that is not null but is no handle gets a different code from the null handle
    // above.
    int other = 0;
    EXPECT_EQ(SAF_Ext_SignFile(&other, u(rsa), len(rsa), kSha256, nullptr, 0, u(file), len(file), sig.data(), &l),
              SAR_ObjErr);
    EXPECT_TRUE(logged("\"SAF_Ext_SignFile\": hAppHandle is invalid!"));
    // One check covers every call since recordCalls(). It stands before the path cases below
    // because an SM2 signature opens its file only after the key export has locked the device.
    EXPECT_EQ(tokenCalls().find("SKF_LockDev"), std::string::npos) << tokenCalls();

    // A path the ANSI code page cannot represent.
    ::setenv("TEVO_ANSI_CODEPAGE", "GBK", 1);
    // These bytes are U+2603, which GBK lacks. Both key types are tried because they reach the
    // file by different routes.
    EXPECT_EQ(signFile("TEVO_RSA", kSha256, "", dir_ + "/\xE2\x98\x83", &sig), SAR_PathEncodingErr);
    EXPECT_EQ(signFile("TEVO_SM2", kSm3, kId, dir_ + "/\xE2\x98\x83", &sig), SAR_PathEncodingErr);
}

TEST_F(SignFileTest, DeviceFailures) {
    start();
    const std::string file = put("data", bytesOf("data"));
    Bytes sig;
    struct Case {
        const char *fn, *container;
        SGD_UINT32 alg;
        SGD_UINT32 rv;
        const char *line;
    } cases[] = {
        {"SKF_ExportPublicKey", "TEVO_SM2", kSm3, SAR_KeyNotFoundErr, "S_SAF_SignFile, SKF_ExportPublicKey rv = 0x0A000001\n"},
        {"SKF_ECCSignData", "TEVO_SM2", kSm3, SAR_Sm2SignErr, "S_SAF_SignFile, SKF_ECCSignData rv = 0x0A000001\n"},
        {"SKF_RSASignData", "TEVO_RSA", kSha256, SAR_RsaEncErr, "S_SAF_SignFile, SKF_RSASignData rv = 0x0A000001\n"},
        {"SKF_LockDev", "TEVO_SM2", kSm3, SAR_ObjErr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fn);
        // Makes the named device call fail with 0x0A000001. Each signing step turns that into a
        // code of its own, and the device's value remains only in the log.
        failNext(c.fn, SAR_FAIL);
        EXPECT_EQ(signFile(c.container, c.alg, kId, file, &sig), c.rv);
        // An empty line means that no log text is expected for the case.
        if (*c.line) {
            EXPECT_TRUE(logged(c.line)) << env_->logText();
        }
    }
    // The SM2 file is read between the two device steps.
    recordCalls();
    EXPECT_EQ(signFile("TEVO_SM2", kSm3, kId, dir_ + "/missing", &sig), SAR_FileErr);
    // These are the first five of the ten calls of a full SM2 signature. The container is closed
    // and the device unlocked before the file is opened, so a file error leaves neither held.
    EXPECT_EQ(tokenCalls(), "SKF_LockDev\nSKF_OpenContainer\nSKF_ExportPublicKey\nSKF_CloseContainer\nSKF_UnlockDev\n");
}

// A buffer too small for the signature gets its length, and the log-out
// step runs only when the signature is handed over.
TEST_F(SignFileTest, OutputBufferAndLogOut) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    start();
    const std::string file = put("data", bytesOf("data"));
    const std::string &rsa = name("TEVO_RSA");
    // With this setting a delivered signature ends the login, which the two SAF_Ext_isLogin calls
    // below observe. The temporary strings live until the call returns, so their pointers stay
    // valid for it.
    ASSERT_EQ(SAF_Ext_Control(h_, 0, 0, u(std::string("Control_State_Login")), 19, u(std::string("EveryTime")), 9),
              SAR_Ok);
    // The buffer really holds 300 bytes although the library is told 100. A 256-byte signature
    // written despite the refusal would stay inside it and be caught by the comparison with 0xEE.
    Bytes small(300, 0xEE);
    SGD_UINT32 l = 100;
    EXPECT_EQ(SAF_Ext_SignFile(h_, u(rsa), len(rsa), kSha256, nullptr, 0, u(file), len(file), small.data(), &l),
              SAR_IndataErr);
    EXPECT_EQ(l, 256u);
    EXPECT_EQ(small, Bytes(300, 0xEE));
    EXPECT_TRUE(logged("SAF_Ext_SignFile bufLen = 256 *puiSignDataLen = 100\n")) << env_->logText();
    // The refused call leaves the login in place, so the caller can try again with a larger
    // buffer.
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(rsa), len(rsa), 1), SAR_Ok);

    Bytes sig;
    // A capacity of exactly 256 bytes is the smallest that is accepted.
    ASSERT_EQ(signFile("TEVO_RSA", kSha256, "", file, &sig, 256), SAR_Ok) << env_->logText();
    EXPECT_TRUE(opensslVerifies("TEVO_RSA", "-sha256", file, sig));
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(rsa), len(rsa), 1), SAR_NotLoginErr);
}

// A signer certificate outside its validity stops the signature before the
// device.
TEST_F(SignFileTest, ExpiredSignerCertificate) {
    std::vector<tevo::pki::DeviceLayout> layout = tevo::pki::standardLayout();
    // Each container of the first device gets a signing certificate valid from ten days ago until
    // one day ago. This has to be done before start(), which takes the layout.
    for (auto &want : layout[0].containers) {
        tevo::pki::CertOptions o;
        o.subject = tevo::pki::Name::common(want.name + " sign");
        o.notBefore = tevo::pki::fromNow(-10 * tevo::pki::kDay);
        o.notAfter = tevo::pki::fromNow(-tevo::pki::kDay);
        want.signCert = o;
    }
    start(layout);
    const std::string file = put("data", bytesOf("data"));
    recordCalls();
    Bytes sig;
    EXPECT_EQ(signFile("TEVO_SM2", kSm3, kId, file, &sig), SAR_CertHasExpiredErr);
    EXPECT_EQ(signFile("TEVO_RSA", kSha256, "", file, &sig), SAR_CertHasExpiredErr);
    // Looking for the lock alone is enough, since every signing sequence on the device begins with
    // it.
    EXPECT_EQ(tokenCalls().find("SKF_LockDev"), std::string::npos) << tokenCalls();
    EXPECT_TRUE(logged("S_SAF_SignFile, ReadSignCertAndVerifyCertValidity rv = 0x02000318\n"));
}

}  // namespace
