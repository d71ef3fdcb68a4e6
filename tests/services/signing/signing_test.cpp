// Signing on the software token and verification, with OpenSSL as the
// independent verifier and the token's call record for what reached it.
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using saf_test::Bytes;
using saf_test::u;
using saf_test::uaCalls;
using tevo::pki::Key;

// Drives the SAF signing and verifying exports on a token and checks return codes, output lengths,
// log lines and usage reports. Each test runs start() before it signs or verifies, since the
// handle, the caller-visible container names and the certificates exist only after it. Digests
// come from sm2Digest() or digestOf(), and signatures then go to the OpenSSL checks or to
// expectWrongInputsRefused(). Tests that compare token calls run recordCalls() after start(), so
// that the log holds the calls under test and not those of the set-up.
constexpr SGD_UINT32 kSha1 = 2, kSha256 = 4, kMd5 = 64;
// Goes into the digest in sm2Digest() and into OpenSSL's context in opensslSm2Verify(). The two
// must use the same ID, or a good signature fails to verify.
const std::string kId = "1234567812345678";

// Starts from the largest digest OpenSSL can write and trims to the length it reports, for example
// from 64 bytes to 20 for SHA-1.
Bytes digestOf(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

// OpenSSL's SM2 verification over the message, with the default signer ID.
bool opensslSm2Verify(const Key &key, const Bytes &msg, const Bytes &derSig) {
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // The ID has to be in the key context before EVP_DigestVerifyInit, because SM2 hashes it, with
    // the public key, ahead of the message.
    EVP_PKEY_CTX_set1_id(pctx, kId.data(), kId.size());
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
              EVP_DigestVerify(md, derSig.data(), derSig.size(), msg.data(), msg.size()) == 1;
    // A key context attached with EVP_MD_CTX_set_pkey_ctx stays the caller's, so freeing the
    // digest context does not free it and both calls are needed.
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

// OpenSSL's PKCS#1 v1.5 check of a signature over a digest.
bool opensslRsaVerify(const Key &key, const EVP_MD *md, const Bytes &digest, const Bytes &sig) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    // Setting the signature digest makes OpenSSL compare the whole DigestInfo, algorithm
    // identifier included. Without it the recovered block would be compared with the bare digest.
    bool ok = EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
              EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// One verification export over (certificate, signed input, signature).
using VerifyCall = std::function<SGD_UINT32(Bytes &cert, Bytes &in, Bytes &sig)>;

// Works on its own copy and inverts the lowest bit, so the result differs from the input whatever
// the byte was. An index outside the buffer, as with empty input, throws from at().
Bytes flipped(Bytes b, size_t at) {
    b.at(at) ^= 0x01;
    return b;
}

// The call as signed succeeds; each wrong input on its own (another key's
// certificate, a changed input byte, a changed signature byte) is refused
// with `refusal`; and the call as signed still succeeds after them.
void expectWrongInputsRefused(const VerifyCall &verify, const Bytes &cert, const Bytes &otherCert, const Bytes &in,
                              const Bytes &sig, SGD_UINT32 refusal) {
    // Each row owns its three buffers, since VerifyCall takes them by non-const reference and one
    // call must not disturb the next. The middle signature byte of a 64-byte r || s is offset 32,
    // the first of s; in a DER signature of 70 bytes it is offset 35, the last of r. The closing
    // row runs after another certificate was used, so a key kept from an earlier call cannot go
    // unnoticed.
    struct Row {
        const char *what;
        Bytes cert, in, sig;
        SGD_UINT32 rv;
    } rows[] = {
        {"as signed", cert, in, sig, SAR_Ok},
        {"another key's certificate", otherCert, in, sig, refusal},
        {"first input byte changed", cert, flipped(in, 0), sig, refusal},
        {"last input byte changed", cert, flipped(in, in.size() - 1), sig, refusal},
        {"middle signature byte changed", cert, in, flipped(sig, sig.size() / 2), refusal},
        {"last signature byte changed", cert, in, flipped(sig, sig.size() - 1), refusal},
        {"as signed, after the wrong ones", cert, in, sig, SAR_Ok},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(verify(r.cert, r.in, r.sig), r.rv);
    }
}

// Two lower-case digits per byte, high half first, so 0x0a gives "0a". The usage reports are
// compared as text and need exactly this form.
std::string hexOf(const Bytes &b) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Adds SM2 and RSA shorthands to the token fixture. They look containers up by their provisioned
// names, while the exports get the caller-visible names from name().
class SigningTest : public saf_test::TokenTest {
protected:
    // SM3(Z || msg) for the SM2 container's signing key.
    Bytes sm2Digest(const Bytes &msg) {
        // The key of the signing certificate, not of the encryption certificate, has to go into Z:
        // opensslSm2Verify() hashes the message again with the key it verifies with.
        Bytes pub = container("TEVO_SM2").signCert.publicKey().sm2PublicPoint();
        Bytes e(32);
        SGD_UINT32 n = 32;
        EXPECT_EQ(SAF_Hash(1, const_cast<uint8_t *>(msg.data()), msg.size(), pub.data(), pub.size(), u(kId),
                           kId.size(), e.data(), &n),
                  SAR_Ok);
        return e;
    }
    // Signs into a buffer of `cap` bytes. The default of 72 is the longest DER form: 2 header
    // bytes plus twice 2 + 33, for an r and an s that both need a leading zero. On failure `sig`
    // is left empty, so a stale signature cannot pass for a new one.
    SGD_UINT32 eccSign(const Bytes &e, Bytes *sig, SGD_UINT32 cap = 72) {
        const std::string &n = name("TEVO_SM2");
        sig->assign(cap, 0);
        SGD_UINT32 len = cap;
        SGD_UINT32 rv = SAF_EccSign(h_, u(n), n.size(), SGD_SM2_1, const_cast<uint8_t *>(e.data()), e.size(),
                                    sig->data(), &len);
        sig->resize(rv == SAR_Ok ? len : 0);
        // Kept on failure too, because a call refused for a small buffer reports the needed length
        // here.
        lastLen_ = len;
        return rv;
    }
    Bytes certDer(const std::string &plain) { return container(plain).signCert.der(); }
    Key rsaKey() { return container("TEVO_RSA").signCert.publicKey(); }
    // Length the export left behind in the last eccSign() call, whether it succeeded or not.
    SGD_UINT32 lastLen_ = 0;
};

TEST_F(SigningTest, Sm2SignatureVerifiesWithOpenSslAndInBothForms) {
    start();
    const Bytes msg = tevo::test::randomBytes(100, 7);
    // The token signs e, while OpenSSL is given the message and derives e itself, so the check
    // below also covers the way sm2Digest() builds it.
    const Bytes e = sm2Digest(msg);
    Bytes sig;
    ASSERT_EQ(eccSign(e, &sig), SAR_Ok) << env_->logText();
    EXPECT_LE(sig.size(), 72u);
    EXPECT_TRUE(opensslSm2Verify(container("TEVO_SM2").signCert.publicKey(), msg, sig));

    Bytes cert = certDer("TEVO_SM2");
    Bytes raw = tevo::pki::sm2SignatureDerToRaw(sig);
    // The same container's encryption certificate serves as the other key's certificate, and it
    // must be refused with the same code as a changed byte.
    const Bytes enc = container("TEVO_SM2").encCert->der();
    const VerifyCall ecc = [](Bytes &c, Bytes &in, Bytes &s) {
        return SAF_EccVerifySignByCert(SGD_SM2_1, c.data(), c.size(), in.data(), in.size(), s.data(), s.size());
    };
    // A 32-byte e goes to the key of the certificate (kept from the last
    // call); e as 33 bytes with a leading zero is the same number through
    // the certificate itself.
    Bytes e33{0};
    // The braces gave e33 one zero byte, not a size of zero, so this makes 1 + 32 = 33 bytes. The
    // helper's change to the first input byte then turns that zero into 1, which shows that the
    // leading byte counts and is not just dropped.
    e33.insert(e33.end(), e.begin(), e.end());
    struct Form {
        const char *what;
        Bytes in, sig;
    } forms[] = {{"DER", e, sig}, {"r || s", e, raw}, {"DER, e of 33 bytes", e33, sig}};
    for (const Form &f : forms) {
        SCOPED_TRACE(f.what);
        expectWrongInputsRefused(ecc, cert, enc, f.in, f.sig, SAR_Sm2VerifyErr);
    }
    // An r || s one byte short of 64 counts as a failed verification, not as bad input.
    EXPECT_EQ(SAF_EccVerifySignByCert(SGD_SM2_1, cert.data(), cert.size(), const_cast<uint8_t *>(e.data()), 32,
                                      raw.data(), 63),
              SAR_Sm2VerifyErr);
    // The signature is a good one, so only the algorithm identifier can be the cause of this
    // answer.
    EXPECT_EQ(SAF_EccVerifySignByCert(SGD_SM2_3, cert.data(), cert.size(), const_cast<uint8_t *>(e.data()), 32,
                                      sig.data(), sig.size()),
              SAR_NotSupportYetErr);
}

TEST_F(SigningTest, RsaSignaturesVerifyWithOpenSsl) {
    start();
    const std::string &n = name("TEVO_RSA");
    const Bytes data = tevo::test::randomBytes(300, 7);
    Bytes cert = certDer("TEVO_RSA");
    // Another RSA certificate of the same container, for the row with the wrong key.
    const Bytes otherCert = container("TEVO_RSA").encCert->der();
    struct Case {
        SGD_UINT32 hash;
        const EVP_MD *md;
        // False signs the data and leaves the hashing to the library; true hands over a finished
        // digest.
        bool digestGiven;
    } cases[] = {{kSha1, EVP_sha1(), false}, {kSha256, EVP_sha256(), false},
                 {kSha1, EVP_sha1(), true},  {kSha256, EVP_sha256(), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hash) + (c.digestGiven ? " digest" : " data"));
        const Bytes digest = digestOf(c.md, data);
        const Bytes &in = c.digestGiven ? digest : data;
        // Larger than needed on purpose: `len` goes in as the capacity, 1024, and comes back as
        // the real length, 256.
        Bytes sig(1024);
        SGD_UINT32 len = sig.size();
        // Both exports share one signature, so a single call below serves both modes.
        auto fn = c.digestGiven ? SAF_Ext_RsaSignHash : SAF_RsaSign;
        ASSERT_EQ(fn(h_, u(n), n.size(), c.hash, const_cast<uint8_t *>(in.data()), in.size(), sig.data(), &len),
                  SAR_Ok)
            << env_->logText();
        sig.resize(len);
        EXPECT_EQ(len, 256u);
        // Checked against the digest in both modes, so signing data and signing its digest have to
        // give a signature over the same DigestInfo.
        EXPECT_TRUE(opensslRsaVerify(rsaKey(), c.md, digest, sig));
        // The parameter `in` hides the loop's `in`. The bytes passed on are those of the helper's
        // row, changed or not.
        const VerifyCall overData = [&](Bytes &ct, Bytes &in, Bytes &s) {
            return SAF_VerifySignByCert(c.hash, ct.data(), ct.size(), in.data(), in.size(), s.data(), s.size());
        };
        const VerifyCall overDigest = [&](Bytes &ct, Bytes &in, Bytes &s) {
            return SAF_Ext_VerifySignHashByCert(c.hash, ct.data(), ct.size(), in.data(), in.size(), s.data(),
                                                s.size());
        };
        {
            SCOPED_TRACE("SAF_VerifySignByCert");
            // Both verifiers run on each signature, whichever export made it, so a signature made
            // from a digest must also verify over the data.
            expectWrongInputsRefused(overData, cert, otherCert, data, sig, SAR_HashNotEqualErr);
        }
        {
            SCOPED_TRACE("SAF_Ext_VerifySignHashByCert");
            expectWrongInputsRefused(overDigest, cert, otherCert, digest, sig, SAR_HashNotEqualErr);
        }
        // SHA-256 falls back to SHA-1; SHA-1 has no fallback.
        const SGD_UINT32 other = c.hash == kSha1 ? kSha256 : kSha1;
        // With a signature made as 2 and checked as 4, the SHA-256 comparison fails and the SHA-1
        // retry accepts it. Made as 4 and checked as 2, it is refused.
        EXPECT_EQ(SAF_VerifySignByCert(other, cert.data(), cert.size(), const_cast<uint8_t *>(data.data()),
                                       data.size(), sig.data(), sig.size()),
                  c.hash == kSha1 ? SAR_Ok : SAR_HashNotEqualErr);
    }
    Bytes sig(256, 1);
    // SAF_Hash takes 1 for SM3, but RSA verification does not support it. The filler signature of
    // 256 ones does not matter, as the identifier decides the answer.
    EXPECT_EQ(SAF_VerifySignByCert(1, cert.data(), cert.size(), sig.data(), 20, sig.data(), sig.size()),
              SAR_NotSupportYetErr);
}

// Signatures over another algorithm's DigestInfo of the same digest bytes
// (OpenSSL's, made with the encryption key pair the test holds).  Over data
// they are refused; the digest mode (SAF_Ext_VerifySignHashByCert) compares
// the recovered block's length and its tail only, not the DigestInfo, as
// signatures of older signers need, and accepts them: pinned here so that a
// change of that rule is deliberate.
TEST_F(SigningTest, SignatureOverAnotherHashsDigestInfo) {
    start();
    const Key &key = *container("TEVO_RSA").encKeyPair;
    Bytes cert = container("TEVO_RSA").encCert->der();
    const Bytes data = tevo::test::randomBytes(100, 9);
    // Signs a digest under the DigestInfo of any `md`, which need not be the hash that made the
    // digest; only the lengths have to agree. A failure marks the test and returns an empty
    // signature, which the loop below stops on.
    auto opensslSign = [&](const EVP_MD *md, const Bytes &digest) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        Bytes sig(EVP_PKEY_get_size(key.get()));
        size_t n = sig.size();
        const bool ok = EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
                        EVP_PKEY_sign(ctx, sig.data(), &n, digest.data(), digest.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        EXPECT_TRUE(ok);
        sig.resize(ok ? n : 0);
        return sig;
    };
    const Bytes sha256 = digestOf(EVP_sha256(), data), sha1 = digestOf(EVP_sha1(), data);
    Bytes good = opensslSign(EVP_sha256(), sha256);
    // A control with matching DigestInfo: if this fails, the key pair and the certificate do not
    // belong together and the cases below would mean nothing.
    ASSERT_EQ(SAF_Ext_VerifySignHashByCert(kSha256, cert.data(), cert.size(), const_cast<uint8_t *>(sha256.data()),
                                           sha256.size(), good.data(), good.size()),
              SAR_Ok);
    // The first two cases keep the length of a SHA-256 DigestInfo, 19 + 32 = 51 bytes, and differ
    // only in the algorithm identifier. The third reaches equal length another way: 15 + 20 = 35
    // for SHA-1 and 19 + 16 = 35 for a 16-byte digest announced as SHA-256.
    struct Case {
        const char *what;
        const EVP_MD *signedAs;
        Bytes signedDigest, checkedDigest;
        SGD_UINT32 overData;  // SAF_VerifySignByCert's answer
    } cases[] = {
        {"SHA3-256 DigestInfo", EVP_sha3_256(), sha256, sha256, SAR_HashNotEqualErr},
        {"SHA-512/256 DigestInfo", EVP_sha512_256(), sha256, sha256, SAR_HashNotEqualErr},
        // 15 + 20 bytes, as long as a SHA-256 DigestInfo of 16 bytes; over
        // data the SHA-1 retry accepts it.
        {"SHA-1 DigestInfo, its last 16 bytes checked", EVP_sha1(), sha1, Bytes(sha1.end() - 16, sha1.end()), SAR_Ok},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sig = opensslSign(c.signedAs, c.signedDigest);
        ASSERT_FALSE(sig.empty());
        EXPECT_EQ(SAF_VerifySignByCert(kSha256, cert.data(), cert.size(), const_cast<uint8_t *>(data.data()),
                                       data.size(), sig.data(), sig.size()),
                  c.overData);
        EXPECT_EQ(SAF_Ext_VerifySignHashByCert(kSha256, cert.data(), cert.size(), c.checkedDigest.data(),
                                               c.checkedDigest.size(), sig.data(), sig.size()),
                  SAR_Ok);
        // The tail is compared: another digest is refused.
        Bytes other = c.checkedDigest;
        // The first byte is the one farthest from the end of the block, so a refusal here shows
        // that the comparison covers the full length of the digest given.
        other[0] ^= 1;
        EXPECT_EQ(SAF_Ext_VerifySignHashByCert(kSha256, cert.data(), cert.size(), other.data(), other.size(),
                                               sig.data(), sig.size()),
                  SAR_HashNotEqualErr);
    }
}

TEST_F(SigningTest, HashSignAnnouncesByKeySizeAndSignsMd5DigestInfo) {
    start();
    const std::string &n = name("TEVO_RSA");
    const Bytes data = tevo::test::randomBytes(64, 7);
    SGD_UINT32 len = 0;
    uint8_t d[16] = {1};
    // The length query answers from the fourth argument and not from the key: 0 announces 128
    // bytes although this key signs 256, as the loop below shows.
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(n), n.size(), 0, kMd5, d, 16, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 128u);
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(n), n.size(), 10, kMd5, d, 16, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 256u);
    // Identifiers are checked even in a length query, so an unknown size value or hash is refused
    // although nothing would be signed.
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(n), n.size(), 3, kMd5, d, 16, nullptr, &len), SAR_NotSupportYetErr);
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(n), n.size(), 10, 1, d, 16, nullptr, &len), SAR_NotSupportYetErr);

    for (auto [hash, md] :
         {std::pair{kMd5, EVP_md5()}, std::pair{kSha1, EVP_sha1()}, std::pair{kSha256, EVP_sha256()}}) {
        SCOPED_TRACE(hash);
        Bytes digest = digestOf(md, data);
        Bytes sig(256);
        // `len` is both capacity and result, so it is set again before each call.
        len = sig.size();
        ASSERT_EQ(SAF_Ext_HashSign(h_, u(n), n.size(), 10, hash, digest.data(), digest.size(), sig.data(), &len),
                  SAR_Ok)
            << env_->logText();
        ASSERT_EQ(len, 256u);
        // OpenSSL expects the DigestInfo of `md`, so this fails if the export signs the bare
        // digest or names another hash.
        EXPECT_TRUE(opensslRsaVerify(rsaKey(), md, digest, sig));
    }
}

TEST_F(SigningTest, RefusedBeforeTheDevice) {
    start();
    const std::string &sm2 = name("TEVO_SM2"), &rsa = name("TEVO_RSA");
    // One byte longer than a SHA-256 or SM3 digest, so that 31, 32 and 33 can all be passed from
    // the same buffer.
    Bytes buf(1024), digest(33, 7);
    SGD_UINT32 len = 0;
    recordCalls();
    // Length queries.
    EXPECT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), kSha256, digest.data(), 10, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 1024u);
    EXPECT_EQ(SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_1, digest.data(), 32, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 72u);
    // Digest lengths, identifiers.
    len = buf.size();
    EXPECT_EQ(SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_1, digest.data(), 31, buf.data(), &len), SAR_IndataErr);
    EXPECT_EQ(SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_3, digest.data(), 32, buf.data(), &len),
              SAR_NotSupportYetErr);
    EXPECT_EQ(SAF_Ext_RsaSignHash(h_, u(rsa), rsa.size(), kSha256, digest.data(), 33, buf.data(), &len),
              SAR_IndataErr);
    EXPECT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), 1, digest.data(), 10, buf.data(), &len), SAR_NotSupportYetErr);
    EXPECT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), kMd5, digest.data(), 10, buf.data(), &len), SAR_NotSupportYetErr);
    // `digest` holds only 33 bytes, so this case relies on the length being refused before the
    // bytes are read.
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(rsa), rsa.size(), 10, kSha256, digest.data(), 1006, buf.data(), &len),
              SAR_IndataErr);
    EXPECT_EQ(SAF_RsaSign(nullptr, u(rsa), rsa.size(), kSha256, digest.data(), 10, buf.data(), &len), SAR_IndataErr);
    int other = 0;
    // A non-null pointer that SAF_Initialize did not hand out gets SAR_ObjErr, while a null handle
    // counts as bad input.
    EXPECT_EQ(SAF_RsaSign(&other, u(rsa), rsa.size(), kSha256, digest.data(), 10, buf.data(), &len), SAR_ObjErr);
    // Locking is the first token call of a signature, as DeviceStepsAndFailures shows, so its
    // absence means that none of the calls above got as far as signing.
    EXPECT_EQ(tokenCalls().find("SKF_LockDev"), std::string::npos) << tokenCalls();

    // These two calls come after the check of the token log, which therefore says nothing about
    // them.
    EXPECT_EQ(SAF_RsaSignFile(h_, u(rsa), rsa.size(), kSha256, u("x"), buf.data(), &len), SAR_NotSupportYetErr);
    EXPECT_EQ(SAF_RsaVerifySignFile(kSha256, buf.data(), 10, u("x"), buf.data(), 10), SAR_NotSupportYetErr);
    const std::string log = env_->logText();
    // Messages are matched to the character, including the blank before the line end, and
    // identifiers are logged in decimal. Tidying a message in the library fails here.
    EXPECT_NE(log.find("SAF_EccSign indata err \n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_EccSign, uiAlgorithmID error, uiAlgorithmID = 133120\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_RsaSign, uiTempHashAlgorithmID not support , uiTempHashAlgorithmID = 1\n"),
              std::string::npos);
    EXPECT_NE(log.find("\"SAF_RsaSign\": hAppHandle is invalid!"), std::string::npos);
    EXPECT_NE(log.find("SAF_RsaSignFile, deprecated API, no longer support. \n"), std::string::npos);
}

TEST_F(SigningTest, OutputNeverPassesTheCallersCapacity) {
    start();
    const Bytes e = sm2Digest({1, 2, 3});
    Bytes sig;
    EXPECT_EQ(eccSign(e, &sig, 40), SAR_IndataErr);
    // The needed length is the DER signature's: r and s of 31 to 33 bytes
    // each (a short r or s now and then), so 66 to 72 bytes; never the 40 given.
    EXPECT_GE(lastLen_, 66u);
    EXPECT_LE(lastLen_, 72u);
    const std::string &rsa = name("TEVO_RSA");
    // The first 32 bytes are input and the 268 after them are output. The fill value shows any
    // write into the output part.
    Bytes buf(300, 0xEE);
    for (auto fn : {SAF_RsaSign, SAF_Ext_RsaSignHash}) {
        // One byte short of the 256 needed, the closest capacity that must still be refused.
        SGD_UINT32 len = 255;
        EXPECT_EQ(fn(h_, u(rsa), rsa.size(), kSha256, buf.data(), 32, buf.data() + 32, &len), SAR_IndataErr);
        EXPECT_EQ(len, 256u);
    }
    SGD_UINT32 len = 100;
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(rsa), rsa.size(), 10, kSha256, buf.data(), 32, buf.data() + 32, &len),
              SAR_IndataErr);
    EXPECT_EQ(len, 256u);
    // 300 - 32 = 268 bytes are unchanged after three refused calls, so not even a partial
    // signature was written.
    EXPECT_EQ(Bytes(buf.begin() + 32, buf.end()), Bytes(268, 0xEE));
    // The routine's line, then the export's line for the routine.
    const std::string log = env_->logText();
    const size_t at =
        log.find("S_SAF_SignHash, signature buffer too small, need length = 256 *puiSignatureLen = 100\n");
    ASSERT_NE(at, std::string::npos) << log;
    // Searching from `at` also checks the order: the export's line has to follow the routine's.
    EXPECT_NE(log.find("SAF_Ext_HashSign, S_SAF_SignHash rv = 0x02000201\n", at), std::string::npos) << log;
    EXPECT_NE(log.find("S_SAF_RsaSign, signature buffer too small, need length = 256 *puiSignatureLen = 255\n"),
              std::string::npos);
}

// A signer certificate outside its validity stops every signing routine
// before the device is locked.
TEST_F(SigningTest, SignerCertificateOutsideItsValidity) {
    struct Case {
        const char *what;
        int64_t notBefore, notAfter;
        SGD_UINT32 expected;
    } cases[] = {{"expired", -10 * tevo::pki::kDay, -tevo::pki::kDay, SAR_CertHasExpiredErr},
                 {"not yet valid", tevo::pki::kDay, 10 * tevo::pki::kDay, SAR_CertNotYetValidErr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<tevo::pki::DeviceLayout> layout = tevo::pki::standardLayout();
        // Replaces the signing certificate of each container on the first device, so SM2 and RSA
        // signers are both outside their validity. The expired one ran from ten days ago to one
        // day ago.
        for (auto &want : layout[0].containers) {
            tevo::pki::CertOptions o;
            o.subject = tevo::pki::Name::common(want.name + " sign");
            o.notBefore = tevo::pki::fromNow(c.notBefore);
            o.notAfter = tevo::pki::fromNow(c.notAfter);
            want.signCert = o;
        }
        // TearDown() finalises only the handle held at the end, so the first round's handle has to
        // be closed here, before start() replaces both it and the environment.
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        // start() keeps the first name it finds for a container, so names left from the previous
        // round would hide the new ones.
        names_.clear();
        start(layout);
        const std::string &sm2 = name("TEVO_SM2"), &rsa = name("TEVO_RSA");
        Bytes buf(1024, 1);
        recordCalls();
        SGD_UINT32 len = buf.size();
        // The contents and the shared input and output buffer do not matter, since the certificate
        // is judged before anything is signed.
        EXPECT_EQ(SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_1, buf.data(), 32, buf.data(), &len), c.expected);
        len = buf.size();
        EXPECT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), kSha256, buf.data(), 10, buf.data(), &len), c.expected);
        len = buf.size();
        EXPECT_EQ(SAF_Ext_RsaSignHash(h_, u(rsa), rsa.size(), kSha256, buf.data(), 32, buf.data(), &len), c.expected);
        len = buf.size();
        EXPECT_EQ(SAF_Ext_HashSign(h_, u(rsa), rsa.size(), 10, kSha256, buf.data(), 32, buf.data(), &len), c.expected);
        len = 0;
        // For SAF_Ext_HashSign the certificate is checked even when only the length is asked for.
        EXPECT_EQ(SAF_Ext_HashSign(h_, u(rsa), rsa.size(), 10, kSha256, buf.data(), 32, nullptr, &len), c.expected);
        EXPECT_EQ(tokenCalls().find("SKF_LockDev"), std::string::npos) << tokenCalls();
    }
}

TEST_F(SigningTest, DeviceStepsAndFailures) {
    start();
    const Bytes e = sm2Digest({9});
    Bytes sig;
    recordCalls();
    ASSERT_EQ(eccSign(e, &sig), SAR_Ok);
    EXPECT_EQ(tokenCalls(), "SKF_LockDev\nSKF_OpenContainer\nSKF_ECCSignData\nSKF_CloseContainer\nSKF_UnlockDev\n");

    // What was acquired is released in reverse order. A failed lock leaves nothing to undo, a
    // failed open leaves only the unlock, and a failed signature still closes the container and
    // unlocks.
    struct Case {
        const char *fn;
        SGD_UINT32 expected;
        const char *calls;
    } cases[] = {
        {"SKF_LockDev", SAR_ObjErr, "SKF_LockDev\n"},
        {"SKF_OpenContainer", SAR_ObjErr, "SKF_LockDev\nSKF_OpenContainer\nSKF_UnlockDev\n"},
        {"SKF_ECCSignData", SAR_Sm2SignErr,
         "SKF_LockDev\nSKF_OpenContainer\nSKF_ECCSignData\nSKF_CloseContainer\nSKF_UnlockDev\n"},
        // A failed unlock does not change the result.
        {"SKF_UnlockDev", SAR_Ok,
         "SKF_LockDev\nSKF_OpenContainer\nSKF_ECCSignData\nSKF_CloseContainer\nSKF_UnlockDev\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fn);
        // The failure is armed for one call only, so each case uses up its own and the next starts
        // clean.
        failNext(c.fn, SAR_FAIL);
        recordCalls();
        EXPECT_EQ(eccSign(e, &sig), c.expected);
        EXPECT_EQ(tokenCalls(), c.calls);
    }
    failNext("SKF_RSASignData", SAR_FAIL);
    const std::string &rsa = name("TEVO_RSA");
    Bytes buf(256);
    SGD_UINT32 len = buf.size();
    EXPECT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), kSha1, buf.data(), 10, buf.data(), &len), SAR_RsaEncErr);
    // The routine logs the token's own code, 0x0A000001, and the export logs the library code it
    // was turned into, 0x02000306. Both are needed to trace a failure back to the device.
    EXPECT_NE(env_->logText().find("S_SAF_RsaSign, SKF_RSASignData rv = 0x0A000001\n"), std::string::npos);
    EXPECT_NE(env_->logText().find("SAF_RsaSign, S_SAF_RsaSign rv = 0x02000306\n"), std::string::npos);

    // Not logged in.
    ASSERT_EQ(SAF_Logout(h_, 1), SAR_Ok);
    // A missing login shows as a failed signature, the same code as a device error, and not as
    // SAR_NotLoginErr.
    EXPECT_EQ(eccSign(e, &sig), SAR_Sm2SignErr);
}

TEST_F(SigningTest, UsageReports) {
    // A copy of the first device only, whose certificates get known serial numbers so that the
    // reports below can be compared in full.
    tevo::pki::DeviceLayout d = tevo::pki::standardLayout()[0];
    for (auto &want : d.containers) {
        tevo::pki::CertOptions o;
        o.subject = tevo::pki::Name::common(want.name + " sign");
        // Different serials per key type show which certificate a report names. The leading zero
        // must survive: 0x0102030405 is reported as ten digits, "0102030405".
        o.serial = tevo::pki::serialFromU64(want.type == tevo::pki::KeyType::Sm2 ? 0x0102030405 : 0x0a0b0c);
        want.signCert = o;
    }
    start({d});
    const Bytes e = sm2Digest({5});
    Bytes sig;
    // Switch off: no report, and the signature is the same kind of thing.
    ASSERT_EQ(eccSign(e, &sig), SAR_Ok);
    EXPECT_EQ(uaCalls().find("tua_add_sign_action"), std::string::npos) << uaCalls();

    usageSwitch(1);
    ASSERT_EQ(eccSign(e, &sig), SAR_Ok);
    Bytes cert = certDer("TEVO_SM2");
    EXPECT_EQ(SAF_EccVerifySignByCert(SGD_SM2_1, cert.data(), cert.size(), const_cast<uint8_t *>(e.data()), 32,
                                      sig.data(), sig.size()),
              SAR_Ok);
    // The device-form blob: r and s right-aligned in 64-byte fields.
    const Bytes raw = tevo::pki::sm2SignatureDerToRaw(sig);
    // 64 hex zeros are 32 bytes of padding, followed by the 32 bytes of r or s. Each field is thus
    // 64 bytes and the blob 128, the length that the report gives after it.
    const std::string blob = std::string(64, '0') + hexOf(Bytes(raw.begin(), raw.begin() + 32)) +
                             std::string(64, '0') + hexOf(Bytes(raw.begin() + 32, raw.end()));
    EXPECT_NE(uaCalls().find("tua_add_sign_action(-1,S_SAF_EccSign,0102030405,2,1," + hexOf(e) + ",32," + blob +
                             ",128,0,0)\n"),
              std::string::npos)
        << uaCalls();

    const std::string &rsa = name("TEVO_RSA");
    const Bytes data = {1, 2, 3};
    const Bytes digest = digestOf(EVP_sha256(), data);
    Bytes s(256);
    SGD_UINT32 len = s.size();
    ASSERT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), kSha256, const_cast<uint8_t *>(data.data()), 3, s.data(), &len),
              SAR_Ok);
    // The report carries the 32-byte SHA-256 digest and not the 3 bytes of data passed in.
    EXPECT_NE(uaCalls().find("tua_add_sign_action(-1,S_SAF_RsaSign,0a0b0c,1,4," + hexOf(digest) + ",32," + hexOf(s) +
                             ",256,0,0)\n"),
              std::string::npos)
        << uaCalls();
    const Bytes md5 = digestOf(EVP_md5(), data);
    len = s.size();
    ASSERT_EQ(SAF_Ext_HashSign(h_, u(rsa), rsa.size(), 10, kMd5, const_cast<uint8_t *>(md5.data()), 16, s.data(),
                               &len),
              SAR_Ok);
    // The hash number in a report is not simply the identifier of the call: MD5 goes in as 64 and
    // is reported as 5, while SHA-256 is 4 in both.
    EXPECT_NE(uaCalls().find("tua_add_sign_action(-1,S_SAF_SignHash,0a0b0c,1,5," + hexOf(md5) + ",16," + hexOf(s) +
                             ",256,0,0)\n"),
              std::string::npos)
        << uaCalls();

    // A refused report is only logged.
    auto setAddResult = reinterpret_cast<PFN_tua_double_set_add_result>(
        saf_test::doubleSymbol(saf_test::kUaDouble, "tua_double_set_add_result"));
    setAddResult(5);
    EXPECT_EQ(eccSign(e, &sig), SAR_Ok);
    EXPECT_NE(env_->logText().find("S_SAF_EccSign, tua_add_sign_action urv = 5\n"), std::string::npos);
}

// Every signing routine sends the usage report once the device signature
// exists and before the signature is handed out: a buffer too small for the
// signature still leaves the report.
TEST_F(SigningTest, UsageReportBeforeTheSignatureIsHandedOut) {
    start();
    usageSwitch(1);
    const std::string &rsa = name("TEVO_RSA");
    const Bytes data = {1, 2, 3};
    const Bytes md5 = digestOf(EVP_md5(), data);
    Bytes small(8);
    SGD_UINT32 len = small.size();
    EXPECT_EQ(SAF_Ext_HashSign(h_, u(rsa), rsa.size(), 10, kMd5, const_cast<uint8_t *>(md5.data()), 16, small.data(),
                               &len),
              SAR_IndataErr);
    EXPECT_EQ(len, 256u);
    // The refused call raised `len` to 256. Without the reset the next call would take the 8-byte
    // buffer for one of 256 bytes and write past its end.
    len = small.size();
    EXPECT_EQ(SAF_RsaSign(h_, u(rsa), rsa.size(), kSha256, const_cast<uint8_t *>(data.data()), 3, small.data(), &len),
              SAR_IndataErr);
    EXPECT_EQ(len, 256u);
    Bytes sig;
    EXPECT_EQ(eccSign(sm2Digest({5}), &sig, 8), SAR_IndataErr);
    const std::string calls = uaCalls();
    // Matches only up to the comma after the routine name, because the other tests cover the
    // arguments. The comma keeps a longer routine name from matching.
    for (const char *routine : {"S_SAF_SignHash", "S_SAF_RsaSign", "S_SAF_EccSign"})
        EXPECT_NE(calls.find(std::string("tua_add_sign_action(-1,") + routine + ","), std::string::npos)
            << routine << "\n"
            << calls;
}

TEST_F(SigningTest, LogoutAfterUse) {
    start();
    const std::string &sm2 = name("TEVO_SM2");
    // Makes a successful signature end the login. The lengths, 19 and 9, count the characters
    // without the terminating zero.
    ASSERT_EQ(SAF_Ext_Control(h_, 0, 0, u("Control_State_Login"), 19, u("EveryTime"), 9), SAR_Ok);
    const Bytes e = sm2Digest({7});
    Bytes sig;
    // A length query and a failed signature leave the login alone.
    SGD_UINT32 len = 0;
    EXPECT_EQ(SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_1, const_cast<uint8_t *>(e.data()), 32, nullptr, &len),
              SAR_Ok);
    failNext("SKF_ECCSignData", SAR_FAIL);
    EXPECT_EQ(eccSign(e, &sig), SAR_Sm2SignErr);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(sm2), sm2.size(), 1), SAR_Ok);
    // The armed failure was used up by the call before, so this one signs, and only now is the
    // device logged out.
    ASSERT_EQ(eccSign(e, &sig), SAR_Ok);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(sm2), sm2.size(), 1), SAR_NotLoginErr);
}

// With the PIN dialog switch on, a logged-out device asks for the PIN before
// signing; a length query asks nothing.
TEST_F(SigningTest, PinDialogBeforeSigning) {
#if defined(_WIN32)
    GTEST_SKIP() << "answers the dialog through a TEVO_ASKPASS script; on Windows the dialog is the system's window";
#endif
    start();
    const std::string &sm2 = name("TEVO_SM2");
    // start() has logged the device in, and with a login in place there would be no reason to ask
    // for the PIN.
    ASSERT_EQ(SAF_Logout(h_, 1), SAR_Ok);
    ASSERT_EQ(SAF_Ext_Control(h_, 0, 0, u("Control_UI_PrivateKey"), 21, u("UI_Dialog"), 9), SAR_Ok);
    const std::string record = env_->appData + "/askpass.calls", script = env_->appData + "/askpass.sh";
    // Stands in for the dialog: it adds a line to the record each time it runs and prints the PIN
    // that start() logs in with. Mode 0755 lets it be executed.
    tevo::test::writeFile(script, "#!/bin/sh\necho asked >> '" + record + "'\necho user1234\n", 0755);
    ::setenv("TEVO_ASKPASS", script.c_str(), 1);
    // Any 32 bytes will do, since the signature is not verified here.
    const Bytes e(32, 3);
    SGD_UINT32 len = 0;
    EXPECT_EQ(SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_1, const_cast<uint8_t *>(e.data()), 32, nullptr, &len),
              SAR_Ok);
    // The record comes into being when the script first runs, so an empty result means that it has
    // not been asked.
    EXPECT_EQ(tevo::test::readFile(record), "");
    Bytes sig;
    EXPECT_EQ(eccSign(e, &sig), SAR_Ok) << env_->logText();
    // Exactly one line: the PIN was asked for once for the signature, and the earlier length query
    // added nothing.
    EXPECT_EQ(tevo::test::readFile(record), "asked\n");
}

}  // namespace
