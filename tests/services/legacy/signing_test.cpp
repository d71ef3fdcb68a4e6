// RSA signatures made by the legacy key, checked with OpenSSL against the
// legacy key's signing certificate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <memory>
#include <string>

#include "legacy_fixture.h"
#include "support/test_env.h"

namespace legacy_test {
namespace {

// Signs through the exports SAF_RsaSign, SAF_Ext_RsaSignHash, SAF_Ext_HashSign and
// SAF_Ext_SignFile and checks the results with OpenSSL. A test starts the environment, logs in,
// signs through h_ and hands the bytes to verifies (for a message) or verifiesDigest (for a
// finished hash), with the certificate held in id_. Both rely on mdOf, which maps every algorithm
// but SGD_SHA1 to SHA-256, so an SM3 signature can't be checked here. Failures are read from the
// return code, the log and the record of legacy calls, and tapi_double_fail makes the legacy
// signing call fail on demand.
const EVP_MD *mdOf(uint32_t hashAlg) { return hashAlg == SGD_SHA1 ? EVP_sha1() : EVP_sha256(); }

// OpenSSL's check of a PKCS#1 v1.5 signature over `data`.
bool verifies(const tevo::pki::Certificate &cert, uint32_t hashAlg, const Bytes &data, const Bytes &sig) {
    tevo::pki::Key key = cert.publicKey();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // EVP_DigestVerify hashes the data itself. It returns 1 for a match but 0 or a negative value
    // otherwise, so the result is compared with 1 and not used as a truth value.
    return EVP_DigestVerifyInit(ctx.get(), nullptr, mdOf(hashAlg), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

// The same over a digest given as such.
bool verifiesDigest(const tevo::pki::Certificate &cert, uint32_t hashAlg, const Bytes &digest, const Bytes &sig) {
    tevo::pki::Key key = cert.publicKey();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                     EVP_PKEY_CTX_free);
    // The order matters: padding and digest can be set only after verify_init. Naming the digest
    // makes OpenSSL expect the DigestInfo prefix of that hash and a digest of its length, 20 bytes
    // for SHA-1 or 32 for SHA-256.
    return EVP_PKEY_verify_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), mdOf(hashAlg)) == 1 &&
           EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

Bytes sha(uint32_t hashAlg, const Bytes &data) {
    // Room for the longest digest OpenSSL has; the resize below cuts it to the n bytes written.
    Bytes md(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md.data(), &n, mdOf(hashAlg), nullptr);
    md.resize(n);
    return md;
}

class LegacySigningTest : public LegacyTest {
protected:
    // Signs data into a buffer of `room` bytes, which is also the length told to the export. On
    // success sig holds just the signature; on failure it is empty.
    SGD_UINT32 rsaSign(uint32_t hashAlg, const Bytes &data, Bytes *sig, SGD_UINT32 room = 1024) {
        sig->assign(room, 0);
        SGD_UINT32 len = room;
        SGD_UINT32 rv = SAF_RsaSign(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), hashAlg,
                                    const_cast<uint8_t *>(data.data()), static_cast<SGD_UINT32>(data.size()),
                                    sig->data(), &len);
        sig->resize(rv == SAR_Ok ? len : 0);
        // Kept on failure too, so a test can read the needed length after a refusal.
        lastLen_ = len;
        return rv;
    }
    SGD_UINT32 lastLen_ = 0;
};

TEST_F(LegacySigningTest, RsaSignVerifiesWithOpenssl) {
    struct Case {
        int bits;
        uint32_t hashAlg;
        // Expected third argument of the recorded signing call. In this table it follows the key
        // size, 4 for 1024 bits and 14 for 2048, and not the hash.
        uint32_t keyCode;
    } cases[] = {{1024, SGD_SHA1, 4}, {1024, SGD_SHA256, 4}, {2048, SGD_SHA1, 14}, {2048, SGD_SHA256, 14}};
    const Bytes data = tevo::test::randomBytes(1000, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " / " + std::to_string(c.hashAlg));
        // Each round needs a new identity, so the previous handle is closed first. Clearing h_
        // keeps this guard from finalizing the same handle twice.
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        start(c.bits);
        loginOk();
        Bytes sig;
        ASSERT_EQ(rsaSign(c.hashAlg, data, &sig), SAR_Ok) << env_->logText();
        // An RSA signature is as long as the modulus: 1024 / 8 = 128 bytes, 2048 / 8 = 256.
        EXPECT_EQ(sig.size(), static_cast<size_t>(c.bits / 8));
        EXPECT_TRUE(verifies(id_->signCert, c.hashAlg, data, sig));
        const std::string calls = legacyCalls();
        // The comma after the code ends the number, so 4 can't match a longer code that starts
        // with 4.
        EXPECT_NE(calls.find("TEVO_Pkcs1RsaSign(LAB_USERCERT_SIG,16," + std::to_string(c.keyCode) + ","),
                  std::string::npos)
            << calls;
    }
}

TEST_F(LegacySigningTest, RsaSignLengthsAndFailures) {
    start();
    const Bytes data = {1, 2, 3};
    SGD_UINT32 len = 0;
    // A null output is a length query. It succeeds before login and answers a fixed 1024, not the
    // length of this key's signature.
    EXPECT_EQ(SAF_RsaSign(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), SGD_SHA256, u("abc"), 3, nullptr, &len),
              SAR_Ok);
    EXPECT_EQ(len, 1024u);

    Bytes sig;
    // Not logged in: the legacy key refuses.
    EXPECT_EQ(rsaSign(SGD_SHA256, data, &sig), SAR_RsaEncErr);
    // 0xFFFFFFF9 is -7 as 32 bits. The log keeps the legacy result, while the caller sees
    // SAR_RsaEncErr.
    EXPECT_TRUE(logHas("S_SAF_RsaSign, TEVO_Pkcs1RsaSign rv = 0xFFFFFFF9\n")) << env_->logText();
    loginOk();
    // A buffer too small is refused with the needed length; nothing is copied.
    EXPECT_EQ(rsaSign(SGD_SHA256, data, &sig, 100), SAR_IndataErr);
    EXPECT_EQ(lastLen_, 256u);
    EXPECT_EQ(rsaSign(SGD_SHA256, data, &sig), SAR_Ok);
    // SM3 has no DigestInfo prefix.
    EXPECT_EQ(rsaSign(SGD_SM3, data, &sig), SAR_NotSupportYetErr);
    // A name without a key type.
    std::string plain = "LEGACY";
    SGD_UINT32 n = 1024;
    sig.assign(1024, 0);
    // Login and room are both in order here, so the name is what gets refused. A short buffer
    // gives SAR_IndataErr too, hence the log check that follows.
    EXPECT_EQ(SAF_RsaSign(h_, u(plain), 6, SGD_SHA256, u("abc"), 3, sig.data(), &n), SAR_IndataErr);
    EXPECT_TRUE(logHas("S_SAF_RsaSign, parseKeyTypeFromContainerName rv = 0x02000201\n"));
}

// No signature is made with an expired signing certificate.
TEST_F(LegacySigningTest, ExpiredSignerCertificateSignsNothing) {
    // The negative offset puts the end of validity in the past.
    startWith(makeIdentity(2048, tevo::pki::fromNow(-60)));
    loginOk();
    Bytes sig;
    EXPECT_EQ(rsaSign(SGD_SHA256, {1, 2, 3}, &sig), SAR_CertHasExpiredErr);
    // The refusal must come before the legacy key is asked, not after a signature was made.
    EXPECT_EQ(legacyCalls().find("TEVO_Pkcs1RsaSign"), std::string::npos);
}

TEST_F(LegacySigningTest, SignGivenDigests) {
    struct Case {
        // asymAlg goes to SAF_Ext_HashSign alone; SAF_Ext_RsaSignHash has no such argument.
        uint32_t asymAlg, hashAlg;
    } cases[] = {{10, SGD_SHA1}, {10, SGD_SHA256}};
    start();
    loginOk();
    const Bytes data = tevo::test::randomBytes(77, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hashAlg);
        Bytes digest = sha(c.hashAlg, data);
        Bytes sig(1024);
        SGD_UINT32 len = 1024;
        ASSERT_EQ(SAF_Ext_RsaSignHash(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), c.hashAlg, digest.data(),
                                      static_cast<SGD_UINT32>(digest.size()), sig.data(), &len),
                  SAR_Ok)
            << env_->logText();
        sig.resize(len);
        // Checked against the digest as given: an export that hashed its input again would fail
        // here.
        EXPECT_TRUE(verifiesDigest(id_->signCert, c.hashAlg, digest, sig));

        Bytes sig2(1024);
        SGD_UINT32 len2 = 1024;
        ASSERT_EQ(SAF_Ext_HashSign(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), c.asymAlg, c.hashAlg,
                                   digest.data(), static_cast<SGD_UINT32>(digest.size()), sig2.data(), &len2),
                  SAR_Ok)
            << env_->logText();
        sig2.resize(len2);
        EXPECT_TRUE(verifiesDigest(id_->signCert, c.hashAlg, digest, sig2));
    }
    // The legacy key's failure under SAF_Ext_HashSign.
    legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Pkcs1RsaSign", -9);
    Bytes digest = sha(SGD_SHA256, data), sig(1024);
    SGD_UINT32 len = 1024;
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), 10, SGD_SHA256, digest.data(), 32,
                               sig.data(), &len),
              SAR_RsaDecErr);
}

TEST_F(LegacySigningTest, SignFileVerifiesWithOpenssl) {
    struct Case {
        int bits;
        uint32_t hashAlg;
    } cases[] = {{1024, SGD_SHA1}, {2048, SGD_SHA256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        start(c.bits);
        loginOk();
        const std::string path = tevo::test::makeTempDir("sign") + "/in.bin";
        const Bytes content = tevo::test::randomBytes(20000, 11);
        // Built from iterators because random content may hold zero bytes, which would end a C
        // string early.
        tevo::test::writeFile(path, std::string(content.begin(), content.end()));
        Bytes sig(1024);
        SGD_UINT32 len = 1024;
        ASSERT_EQ(SAF_Ext_SignFile(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), c.hashAlg, nullptr, 0, u(path),
                                   static_cast<SGD_UINT32>(path.size()), sig.data(), &len),
                  SAR_Ok)
            << env_->logText();
        sig.resize(len);
        // Verifying over the content in memory shows that the file's bytes were signed, and not
        // its path.
        EXPECT_TRUE(verifies(id_->signCert, c.hashAlg, content, sig));
        // And with the openssl command line.
        const std::string dir = tevo::test::makeTempDir("verify");
        tevo::test::writeFile(dir + "/sig.bin", std::string(sig.begin(), sig.end()));
        tevo::test::writeFile(dir + "/cert.pem", id_->signCert.pem());
        const std::string md = c.hashAlg == SGD_SHA1 ? "-sha1" : "-sha256";
        // `openssl dgst -verify` wants a public key, so the first command takes it out of the
        // certificate. The && lets a failure there fail the whole check.
        EXPECT_EQ(tevo::test::runCommand("openssl x509 -in " + dir + "/cert.pem -pubkey -noout > " + dir +
                                         "/pub.pem && openssl dgst " + md + " -verify " + dir + "/pub.pem -signature " +
                                         dir + "/sig.bin " + path + " >/dev/null"),
                  0);
    }
}

TEST_F(LegacySigningTest, SignFileRefusesSm3) {
    start();
    loginOk();
    const std::string path = tevo::test::makeTempDir("sign") + "/in.bin";
    tevo::test::writeFile(path, "content");
    Bytes sig(1024);
    SGD_UINT32 len = 1024;
    // SM3 is refused with SAR_HashErr here, while SAF_RsaSign answers SAR_NotSupportYetErr.
    EXPECT_EQ(SAF_Ext_SignFile(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), SGD_SM3, u("1234567812345678"), 16,
                               u(path), static_cast<SGD_UINT32>(path.size()), sig.data(), &len),
              SAR_HashErr);
    EXPECT_TRUE(logHas("S_SAF_SignFile, TEVO old key only support SHA1 and SHA256 , rv = 0x02000302\n"));
    legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Pkcs1RsaSign", -9);
    EXPECT_EQ(SAF_Ext_SignFile(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), SGD_SHA256, nullptr, 0, u(path),
                               static_cast<SGD_UINT32>(path.size()), sig.data(), &len),
              SAR_RsaEncErr);
    // 0xFFFFFFF7 is the injected -9 as 32 bits.
    EXPECT_TRUE(logHas("S_SAF_SignFile, TEVO_Pkcs1RsaSign rv = 0xFFFFFFF7\n")) << env_->logText();
}

}  // namespace
}  // namespace legacy_test
