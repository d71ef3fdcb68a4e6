// Encryption to certificates and decryption by containers of the software
// token, with OpenSSL as the peer on the other side of each.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using saf_test::Bytes;
using saf_test::u;
using tevo::pki::Key;

constexpr SGD_UINT32 kEncryptionKey = 1;

// Returns an empty vector on any failure, so callers can check with empty(). RSA keys get PKCS#1
// v1.5 padding; for SM2 keys the padding call is skipped, and OpenSSL's output is the DER form of
// the ciphertext.
Bytes opensslEncrypt(const Key &key, const Bytes &msg) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    Bytes out;
    size_t n = 0;
    if (EVP_PKEY_encrypt_init(ctx) == 1 &&
        (key.type() != tevo::pki::KeyType::Rsa || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1) &&
        EVP_PKEY_encrypt(ctx, nullptr, &n, msg.data(), msg.size()) == 1) {
        out.resize(n);
        // The first call gave only an upper bound for n. The second stores the real length, so the
        // vector is cut to it; without this an SM2 ciphertext could carry trailing zeros.
        if (EVP_PKEY_encrypt(ctx, out.data(), &n, msg.data(), msg.size()) == 1) out.resize(n);
        else out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The mirror of opensslEncrypt, with the same size query followed by the real call. SM2 input must
// be DER, so raw ciphertexts pass through rawToDer first. An empty result means failure, which no
// test message can be confused with because none of them is empty.
Bytes opensslDecrypt(const Key &key, const Bytes &cipher) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    Bytes out;
    size_t n = 0;
    if (EVP_PKEY_decrypt_init(ctx) == 1 &&
        (key.type() != tevo::pki::KeyType::Rsa || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1) &&
        EVP_PKEY_decrypt(ctx, nullptr, &n, cipher.data(), cipher.size()) == 1) {
        out.resize(n);
        if (EVP_PKEY_decrypt(ctx, out.data(), &n, cipher.data(), cipher.size()) == 1) out.resize(n);
        else out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The reverse, for handing our raw ciphertexts to OpenSSL.
Bytes rawToDer(const Bytes &raw) {
    // The raw form is 04, x1 (32 bytes), y1 (32), C3 (32), C2 (the rest), so the parts start at
    // offsets 1, 33, 65 and 97. The DER form is a SEQUENCE of two INTEGERs and two OCTET STRINGs
    // in that order. The input must hold at least 97 bytes, since the length of C2 is computed as
    // size minus 97 in an unsigned type.
    ASN1_SEQUENCE_ANY *seq = sk_ASN1_TYPE_new_null();
    // ASN1_TYPE_set takes over the value and the push hands the ASN1_TYPE to the stack, so the
    // single pop_free at the end releases everything added here.
    auto add = [&](int type, void *value) {
        ASN1_TYPE *t = ASN1_TYPE_new();
        ASN1_TYPE_set(t, type, value);
        sk_ASN1_TYPE_push(seq, t);
    };
    for (size_t at : {size_t{1}, size_t{33}}) {
        // Going through a BIGNUM gives the minimal INTEGER encoding: leading zero bytes of a
        // coordinate vanish, and a zero octet is put in front when the top bit is set. Copying the
        // 32 bytes directly would give wrong DER for such coordinates.
        BIGNUM *bn = BN_bin2bn(raw.data() + at, 32, nullptr);
        add(V_ASN1_INTEGER, BN_to_ASN1_INTEGER(bn, nullptr));
        BN_free(bn);
    }
    for (auto [at, n] : {std::pair{size_t{65}, size_t{32}}, std::pair{size_t{97}, raw.size() - 97}}) {
        ASN1_OCTET_STRING *s = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(s, raw.data() + at, static_cast<int>(n));
        add(V_ASN1_OCTET_STRING, s);
    }
    uint8_t *der = nullptr;
    // With der null, OpenSSL allocates the output itself, hence the OPENSSL_free below. A negative
    // n from a failed encoding yields an empty vector.
    int n = i2d_ASN1_SEQUENCE_ANY(seq, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return out;
}

// Adds short ways to reach a container's encryption certificate and key pair by its plain name.
// Tests encrypt to one of the two and let the other side, OpenSSL or the token, decrypt.
class AsymmetricTest : public saf_test::TokenTest {
protected:
    Bytes encCert(const std::string &plain) { return container(plain).encCert->der(); }
    const Key &encKey(const std::string &plain) { return *container(plain).encKeyPair; }
    // Offers the library a buffer of cap bytes and passes that size in len, which comes back as
    // the plaintext length. On failure out is emptied, so a stale plaintext from an earlier call
    // cannot satisfy a later comparison.
    SGD_UINT32 decrypt(const std::string &plain, const Bytes &cipher, Bytes *out, SGD_UINT32 cap = 1024) {
        const std::string &n = name(plain);
        out->assign(cap, 0);
        SGD_UINT32 len = cap;
        SGD_UINT32 rv = SAF_Ext_AsymmDecryptData(h_, u(n), n.size(), kEncryptionKey,
                                                 const_cast<uint8_t *>(cipher.data()), cipher.size(), out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
};

TEST_F(AsymmetricTest, Sm2EncryptionOpensWithOpenSsl) {
    start();
    Bytes cert = encCert("TEVO_SM2");
    const Bytes msg = tevo::test::randomBytes(16, 3);
    // A null output makes this a size query: it succeeds and stores the length needed, here 1 + 32
    // + 32 + 32 for the point and C3 plus 16 for the message, 113 in all.
    SGD_UINT32 len = 0;
    ASSERT_EQ(SAF_EccPublicKeyEncByCert(cert.data(), cert.size(), SGD_SM2_3, const_cast<uint8_t *>(msg.data()),
                                        msg.size(), nullptr, &len),
              SAR_Ok);
    EXPECT_EQ(len, 113u);
    Bytes c(len);
    ASSERT_EQ(SAF_EccPublicKeyEncByCert(cert.data(), cert.size(), SGD_SM2_3, const_cast<uint8_t *>(msg.data()),
                                        msg.size(), c.data(), &len),
              SAR_Ok);
    EXPECT_EQ(c[0], 0x04);
    EXPECT_EQ(opensslDecrypt(encKey("TEVO_SM2"), rawToDer(c)), msg);

    // One byte too few is refused, and len is raised to the required 113, so a caller can allocate
    // again and retry.
    len = 112;
    EXPECT_EQ(SAF_EccPublicKeyEncByCert(cert.data(), cert.size(), SGD_SM2_3, const_cast<uint8_t *>(msg.data()),
                                        msg.size(), c.data(), &len),
              SAR_IndataErr);
    EXPECT_EQ(len, 113u);
    // From here len is large enough, so the refusals come from the algorithm identifier and then
    // from the zero message length, not from the buffer.
    EXPECT_EQ(SAF_EccPublicKeyEncByCert(cert.data(), cert.size(), SGD_SM2_1, const_cast<uint8_t *>(msg.data()),
                                        msg.size(), c.data(), &len),
              SAR_NotSupportYetErr);
    EXPECT_EQ(SAF_EccPublicKeyEncByCert(cert.data(), cert.size(), SGD_SM2_3, const_cast<uint8_t *>(msg.data()), 0,
                                        c.data(), &len),
              SAR_IndataErr);
    // The messages are compared byte for byte, including their spelling and the blank before the
    // line break; changing the text in the library breaks these checks.
    const std::string log = env_->logText();
    EXPECT_NE(log.find("SAF_EccPublicKeyEncBuCert bufLen = 113 *puiOutDataLen = 112 \n"), std::string::npos);
    EXPECT_NE(log.find("SAF_EccPublicKeyEncBuCert indata err \n"), std::string::npos);
}

TEST_F(AsymmetricTest, RsaEncryptionOpensWithOpenSsl) {
    start();
    Bytes cert = encCert("TEVO_RSA");
    const Bytes msg = tevo::test::randomBytes(100, 4);
    SGD_UINT32 len = 0;
    ASSERT_EQ(SAF_RsaPublicKeyEncByCert(cert.data(), cert.size(), const_cast<uint8_t *>(msg.data()), msg.size(),
                                        nullptr, &len),
              SAR_Ok);
    // An RSA ciphertext is as long as the modulus whatever the message length, so 100 bytes also
    // give 256.
    EXPECT_EQ(len, 256u);
    Bytes c(len);
    ASSERT_EQ(SAF_RsaPublicKeyEncByCert(cert.data(), cert.size(), const_cast<uint8_t *>(msg.data()), msg.size(),
                                        c.data(), &len),
              SAR_Ok);
    EXPECT_EQ(opensslDecrypt(encKey("TEVO_RSA"), c), msg);
    len = 255;
    EXPECT_EQ(SAF_RsaPublicKeyEncByCert(cert.data(), cert.size(), const_cast<uint8_t *>(msg.data()), msg.size(),
                                        c.data(), &len),
              SAR_IndataErr);
    EXPECT_EQ(len, 256u);
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 256-byte modulus holds at most 245 bytes
    // of message. len is 256 again after the previous call, so the 250 bytes fail in the
    // encryption and not in the size check.
    Bytes tooLong(250, 1);
    EXPECT_EQ(SAF_RsaPublicKeyEncByCert(cert.data(), cert.size(), tooLong.data(), tooLong.size(), c.data(), &len),
              SAR_RsaEncErr);
    EXPECT_NE(env_->logText().find("SAF_RsaPublicKeyEncByCert bufLen = 256 *puiOutDataLen = 255\n"),
              std::string::npos);
}

TEST_F(AsymmetricTest, DecryptsWhatOpenSslEncrypted) {
    start();
    const Bytes msg = tevo::test::randomBytes(48, 5);
    // OpenSSL delivers DER, and the same ciphertext is then tried in raw form: decryption accepts
    // both. The raw form is 97 bytes longer than the message, 145 for these 48.
    Bytes der = opensslEncrypt(encKey("TEVO_SM2"), msg);
    ASSERT_FALSE(der.empty());
    Bytes out;
    ASSERT_EQ(decrypt("TEVO_SM2", der, &out), SAR_Ok) << env_->logText();
    EXPECT_EQ(out, msg);
    Bytes raw = tevo::pki::sm2CipherDerToRaw(der);
    ASSERT_EQ(raw.size(), msg.size() + 97);
    ASSERT_EQ(decrypt("TEVO_SM2", raw, &out), SAR_Ok);
    EXPECT_EQ(out, msg);

    Bytes rsa = opensslEncrypt(encKey("TEVO_RSA"), msg);
    ASSERT_EQ(decrypt("TEVO_RSA", rsa, &out), SAR_Ok) << env_->logText();
    EXPECT_EQ(out, msg);

    // Our own SM2 ciphertext round trip.
    Bytes cert = encCert("TEVO_SM2");
    // The buffer is sized from the known overhead, without a size query first.
    Bytes c(msg.size() + 97);
    SGD_UINT32 len = c.size();
    ASSERT_EQ(SAF_EccPublicKeyEncByCert(cert.data(), cert.size(), SGD_SM2_3, const_cast<uint8_t *>(msg.data()),
                                        msg.size(), c.data(), &len),
              SAR_Ok);
    ASSERT_EQ(decrypt("TEVO_SM2", c, &out), SAR_Ok);
    EXPECT_EQ(out, msg);
}

// RSA without padding: the modulus-long block as it is.
Bytes rsaRawEncrypt(const Key &key, const Bytes &block) {
    // The block must be as long as the modulus and smaller than it as a number; the leading zero
    // byte of the blocks built below ensures the second. On failure the result is empty, which the
    // test loop checks before it uses a ciphertext.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    Bytes out(block.size());
    size_t n = out.size();
    const bool ok = EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_encrypt(ctx, out.data(), &n, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok ? n : 0);
    return out;
}

// Takes its argument by value, so the caller's ciphertext stays intact for the next case. at()
// throws for a position outside the vector instead of writing there.
Bytes flipped(Bytes b, size_t at) {
    b.at(at) ^= 0x01;
    return b;
}

// Ciphertexts that are not an encryption to the container's key are refused,
// whether their form is wrong or only the device can tell; a good one still
// opens after them.
TEST_F(AsymmetricTest, WrongCiphertextsAreRefused) {
    start();
    const Bytes msg = tevo::test::randomBytes(48, 5);
    const Bytes der = opensslEncrypt(encKey("TEVO_SM2"), msg);
    const Bytes raw = tevo::pki::sm2CipherDerToRaw(der);  // 04 || x1 || y1 || C3 || C2
    ASSERT_EQ(raw.size(), msg.size() + 97);
    // To the SM2 container's signing key instead of its encryption key.
    Bytes signCert = container("TEVO_SM2").signCert.der();
    // This ciphertext is well formed and differs from a good one only in the key it was made for,
    // so the form check lets it through and the device has to refuse it.
    Bytes toSignKey(msg.size() + 97);
    SGD_UINT32 len = toSignKey.size();
    ASSERT_EQ(SAF_EccPublicKeyEncByCert(signCert.data(), signCert.size(), SGD_SM2_3, const_cast<uint8_t *>(msg.data()),
                                        msg.size(), toSignKey.data(), &len),
              SAR_Ok);
    // PKCS#1 blocks whose padding is wrong: block type 1 (a signature's),
    // and type 2 without the zero byte that ends the padding.
    const size_t k = static_cast<size_t>(EVP_PKEY_get_size(encKey("TEVO_RSA").get()));
    // With k = 256 and a 48-byte message, the zero that ends the padding of type1 sits at 207 and
    // the message fills 208 to 255, so the block type is its only fault. noSeparator is 0x5A after
    // its two header bytes, so no zero byte follows them.
    Bytes type1(k, 0xFF), noSeparator(k, 0x5A);
    type1[0] = 0x00;
    type1[1] = 0x01;
    type1[k - msg.size() - 1] = 0x00;
    std::copy(msg.begin(), msg.end(), type1.end() - static_cast<long>(msg.size()));
    noSeparator[0] = 0x00;
    noSeparator[1] = 0x02;

    // The return code is the same for all cases, so the log line is what shows where the refusal
    // happened: at the format check or in the device call for that key type.
    const char *format = "S_SAF_AsymmDecrypt, Asn12ECCCipherBlob wrong cipher format";
    const char *sm2Device = "S_SAF_AsymmDecrypt, SKF_ECCDecrypt rv = ";
    const char *rsaDevice = "S_SAF_AsymmDecrypt, SKF_RSADecrypt rv = ";
    // The offsets follow the raw layout: 0 is the point's 04, 1 the first byte of x1, 65 the first
    // of C3 and 97 the first of C2.
    struct Case {
        const char *what, *container;
        Bytes cipher;
        const char *line;
    } cases[] = {
        {"SM2 point without 04", "TEVO_SM2", [&] { Bytes b = raw; b[0] = 0x05; return b; }(), format},
        {"SM2 x1 changed", "TEVO_SM2", flipped(raw, 1), sm2Device},
        {"SM2 C3 changed", "TEVO_SM2", flipped(raw, 65), sm2Device},
        {"SM2 C2 changed", "TEVO_SM2", flipped(raw, 97), sm2Device},
        {"SM2 DER, last byte of C2 changed", "TEVO_SM2", flipped(der, der.size() - 1), sm2Device},
        {"SM2 to another key", "TEVO_SM2", toSignKey, sm2Device},
        {"RSA block type 1", "TEVO_RSA", rsaRawEncrypt(encKey("TEVO_RSA"), type1), rsaDevice},
        {"RSA padding without its end", "TEVO_RSA", rsaRawEncrypt(encKey("TEVO_RSA"), noSeparator), rsaDevice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.cipher.empty());
        // Without clearing, a line logged for an earlier case could satisfy the search for this
        // one.
        env_->clearLog();
        Bytes out;
        EXPECT_EQ(decrypt(c.container, c.cipher, &out), SAR_ImportKeyErr);
        EXPECT_NE(env_->logText().find(c.line), std::string::npos) << env_->logText();
    }
    Bytes out;
    ASSERT_EQ(decrypt("TEVO_SM2", raw, &out), SAR_Ok);
    EXPECT_EQ(out, msg);
    ASSERT_EQ(decrypt("TEVO_RSA", opensslEncrypt(encKey("TEVO_RSA"), msg), &out), SAR_Ok);
    EXPECT_EQ(out, msg);
}

TEST_F(AsymmetricTest, DecryptionLimits) {
    start();
    const std::string &n = name("TEVO_SM2");
    recordCalls();
    // big is no real ciphertext; the length checks answer before its content matters, as the empty
    // call record below confirms.
    Bytes big(3001, 0x04), out(1024);
    SGD_UINT32 len = 0;
    // The size query reports the input length plus 1024, here 200 + 1024 = 1224. It is a generous
    // bound: the real call accepts a buffer of 1024 bytes and refuses 1023.
    EXPECT_EQ(SAF_Ext_AsymmDecryptData(h_, u(n), n.size(), 1, big.data(), 200, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 1224u);
    len = 1023;
    EXPECT_EQ(SAF_Ext_AsymmDecryptData(h_, u(n), n.size(), 1, big.data(), 200, out.data(), &len), SAR_IndataLenErr);
    len = 1024;
    EXPECT_EQ(SAF_Ext_AsymmDecryptData(h_, u(n), n.size(), 1, big.data(), 3001, out.data(), &len), SAR_IndataLenErr);
    EXPECT_EQ(tokenCalls(), "");

    // 3000 bytes pass the input limit; their 2903-byte plaintext is beyond
    // the output limit.
    const Bytes msg = tevo::test::randomBytes(2903, 6);
    Bytes raw = tevo::pki::sm2CipherDerToRaw(opensslEncrypt(encKey("TEVO_SM2"), msg));
    ASSERT_EQ(raw.size(), 3000u);
    EXPECT_EQ(decrypt("TEVO_SM2", raw, &out, 4096), SAR_ImportKeyErr);
    EXPECT_NE(env_->logText().find("S_SAF_AsymmDecrypt, bufLen too long , bufLen =  2903\n"), std::string::npos);
    // A plaintext of exactly 1024 bytes still passes, with the default buffer of the same size.
    const Bytes limit = tevo::test::randomBytes(1024, 6);
    ASSERT_EQ(decrypt("TEVO_SM2", tevo::pki::sm2CipherDerToRaw(opensslEncrypt(encKey("TEVO_SM2"), limit)), &out), SAR_Ok);
    EXPECT_EQ(out, limit);

    const std::string log = env_->logText();
    EXPECT_NE(log.find("S_SAF_AsymmDecrypt, *uiDecDataLen too small , *uiDecDataLen = 1023\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_AsymmDecrypt, uiEncDataLen too long, uiEncDataLen =  3001\n"), std::string::npos);
}

TEST_F(AsymmetricTest, DeviceFailuresAndLogin) {
    start();
    const Bytes msg = {1, 2, 3};
    Bytes c = opensslEncrypt(encKey("TEVO_SM2"), msg), out;
    // The failure is armed before recording starts. The recorded calls show that the container is
    // closed and the device unlocked even when decryption fails between them.
    failNext("SKF_ECCDecrypt", SAR_FAIL);
    recordCalls();
    EXPECT_EQ(decrypt("TEVO_SM2", c, &out), SAR_ImportKeyErr);
    EXPECT_EQ(tokenCalls(), "SKF_LockDev\nSKF_OpenContainer\nSKF_GetContainerType\nSKF_ECCDecrypt\n"
                            "SKF_CloseContainer\nSKF_UnlockDev\n");
    // A lock that fails gives a different code from a decryption that fails.
    failNext("SKF_LockDev", SAR_FAIL);
    EXPECT_EQ(decrypt("TEVO_SM2", c, &out), SAR_ObjErr);

    // With log-out after use, a decryption leaves the device logged out and
    // the next one fails on the device.
    const std::string &n = name("TEVO_SM2");
    ASSERT_EQ(SAF_Ext_Control(h_, 0, 0, u("Control_State_Login"), 19, u("EveryTime"), 9), SAR_Ok);
    // The first decryption still works because the login from start() holds until its end; the
    // state is then checked through SAF_Ext_isLogin before the second attempt.
    ASSERT_EQ(decrypt("TEVO_SM2", c, &out), SAR_Ok);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(n), n.size(), 1), SAR_NotLoginErr);
    EXPECT_EQ(decrypt("TEVO_SM2", c, &out), SAR_ImportKeyErr);
}

// Families without the vendor decryption calls cannot decrypt at all.
TEST_F(AsymmetricTest, DriverWithoutDecryptionCalls) {
    start(tevo::pki::standardLayout(), {0x10});
    Bytes c = opensslEncrypt(encKey("TEVO_RSA"), {1, 2, 3}), out;
    // The empty record shows that the missing calls are noticed before the device is locked or a
    // container opened.
    recordCalls();
    EXPECT_EQ(decrypt("TEVO_RSA", c, &out), SAR_ObjErr);
    EXPECT_EQ(tokenCalls(), "");
    EXPECT_NE(env_->logText().find("SKF_RSADecrypt or SKF_ECCDecrypt is NULL\n"), std::string::npos);
}

}  // namespace
