// The engine's RSA against OpenSSL: keys and certificates generated here by
// OpenSSL, signatures and ciphertexts made or opened by OpenSSL's private-key
// operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "base/engine_log.h"
#include "base/ossl_ptr.h"
#include "engine/core/engine_init.h"
#include "engine/digest/digest.h"
#include "engine/rsa/rsa.h"
#include "support/test_env.h"

using namespace tevo::engine;
using Bytes = std::vector<uint8_t>;

namespace {

using Key = tevo::base::EvpPkeyPtr;
using PkeyCtx = tevo::base::EvpPkeyCtxPtr;
using Bn = tevo::base::BnPtr;

// With primes at 3 this makes a multi-prime key, used below as one the private key record must
// refuse. The public exponent is left at OpenSSL's default, 65537, which the raw test expects.
Key generate(unsigned bits, unsigned primes = 2) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    EXPECT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), static_cast<int>(primes)));
    EXPECT_EQ(1, EVP_PKEY_generate(ctx.get(), &key));
    return Key(key);
}

// Since b starts as null, OpenSSL allocates the number, and the returned holder frees it.
Bn param(const EVP_PKEY *key, const char *name) {
    BIGNUM *b = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_bn_param(key, name, &b)) << name;
    return Bn(b);
}

// Writes the number big-endian with zeros in front, to match the fixed-width record fields. A
// number too large for len makes BN_bn2binpad return -1, so the check fails and nothing is cut off
// unnoticed.
Bytes padded(const BIGNUM *b, size_t len) {
    Bytes out(len);
    EXPECT_EQ(static_cast<int>(len), BN_bn2binpad(b, out.data(), static_cast<int>(len)));
    return out;
}

// A key from explicit components (OpenSSL does not check them).
Key fromComponents(const std::vector<std::pair<const char *, const BIGNUM *>> &parts, int selection) {
    // The builder keeps only pointers to the numbers until OSSL_PARAM_BLD_to_param copies them, so
    // the caller's BIGNUMs must live at least that long.
    tevo::base::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    for (const auto &[name, value] : parts) EXPECT_EQ(1, OSSL_PARAM_BLD_push_BN(bld.get(), name, value));
    tevo::base::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    EXPECT_EQ(1, EVP_PKEY_fromdata_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()));
    return Key(key);
}

Bytes publicDer(EVP_PKEY *key) {
    int n = i2d_PublicKey(key, nullptr);
    Bytes der(static_cast<size_t>(n));
    // The first i2d call gives the size. The second moves the pointer past what it wrote, so it
    // gets a copy of the buffer's address.
    unsigned char *p = der.data();
    EXPECT_EQ(n, i2d_PublicKey(key, &p));
    return der;
}

// For an RSA key this is the bare PKCS#1 private key, with no algorithm wrapper around it. The
// same two-call pattern as in publicDer applies.
Bytes privateDer(EVP_PKEY *key) {
    int n = i2d_PrivateKey(key, nullptr);
    Bytes der(static_cast<size_t>(n));
    unsigned char *p = der.data();
    EXPECT_EQ(n, i2d_PrivateKey(key, &p));
    return der;
}

// A self-signed certificate for the key.
Bytes certificate(EVP_PKEY *key) {
    tevo::base::X509Ptr x(X509_new());
    // The stored value is one less than the version, so 2 means X.509 v3.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_NAME *name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("rsa test"), -1, -1, 0);
    // Subject and issuer are the same name. The name belongs to the certificate and is not freed
    // here.
    X509_set_issuer_name(x.get(), name);
    X509_set_pubkey(x.get(), key);
    // X509_sign returns the signature's size, not 1, hence the greater-than check.
    EXPECT_GT(X509_sign(x.get(), key, EVP_sha256()), 0);
    int n = i2d_X509(x.get(), nullptr);
    Bytes der(static_cast<size_t>(n));
    unsigned char *p = der.data();
    i2d_X509(x.get(), &p);
    return der;
}

// OpenSSL's private-key operation on a block: raw, or PKCS#1 type 1 padded.
Bytes privateSign(EVP_PKEY *key, int padding, const Bytes &block) {
    // No digest is set on the context, so type 1 padding goes around the block just as given,
    // without a DigestInfo. That lets the verify tests sign bare digests and prefixes of their
    // own. With RSA_NO_PADDING the block must be as long as the modulus.
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EXPECT_EQ(1, EVP_PKEY_sign_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding));
    size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
    Bytes out(n);
    EXPECT_EQ(1, EVP_PKEY_sign(ctx.get(), out.data(), &n, block.data(), block.size()));
    out.resize(n);
    return out;
}

Bytes privateDecrypt(EVP_PKEY *key, int padding, const Bytes &in) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EXPECT_EQ(1, EVP_PKEY_decrypt_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding));
    // Goes in as the buffer's size and comes out as the length of the recovered text, which is
    // shorter when padding was removed.
    size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
    Bytes out(n);
    EXPECT_EQ(1, EVP_PKEY_decrypt(ctx.get(), out.data(), &n, in.data(), in.size()));
    out.resize(n);
    return out;
}

// A standard PKCS#1 v1.5 signature over the data.
Bytes standardSign(EVP_PKEY *key, const EVP_MD *md, const Bytes &data) {
    // Here OpenSSL hashes the data and puts the DigestInfo in front of the digest itself, unlike
    // privateSign, which signs what it is given.
    tevo::base::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EXPECT_EQ(1, EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key));
    size_t n = 0;
    EXPECT_EQ(1, EVP_DigestSign(ctx.get(), nullptr, &n, data.data(), data.size()));
    Bytes sig(n);
    EXPECT_EQ(1, EVP_DigestSign(ctx.get(), sig.data(), &n, data.data(), data.size()));
    sig.resize(n);
    return sig;
}

Bytes digestOf(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr));
    out.resize(n);
    return out;
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns a signature's byte order round, for the little-endian form that VerifySign takes for bare
// digests.
Bytes reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

// The record is zeroed first, so that members the conversion leaves alone read as zero and can be
// checked.
GoaRsaPublicKey goaOf(EVP_PKEY *key) {
    GoaRsaPublicKey goa;
    std::memset(&goa, 0, sizeof goa);
    Bytes der = publicDer(key);
    EXPECT_EQ(kOk, TEVO_Openssl_DER2GOA_RSAPubkey(der.data(), static_cast<uint32_t>(der.size()), &goa));
    return goa;
}

// A 1024-bit key with its certificate, generated once per test process.
struct Fixture1024 {
    // Members are initialised in the order they are declared, so the key must stay above the
    // certificate that is made from it.
    Key key = generate(1024);
    Bytes cert = certificate(key.get());
};

class Rsa : public ::testing::Test {
  protected:
    void SetUp() override { TEVO_Openssl_Initialize(); }
    void TearDown() override { TEVO_Openssl_Finalize(); }
    // Made at the first call, which comes from a test body and so after SetUp has started the
    // engine. The tests share it and must not change the key; those that need a different one
    // generate their own.
    static Fixture1024 &k1024() {
        static Fixture1024 f;
        return f;
    }
};

}  // namespace

TEST_F(Rsa, RawPublicOperationsAgreeWithOpenssl) {
    EVP_PKEY *key = k1024().key.get();
    GoaRsaPublicKey goa = goaOf(key);
    EXPECT_EQ(0u, goa.AlgID);
    EXPECT_EQ(1024u, goa.BitLen);
    // The record's number fields are 256 bytes, big-endian and right-aligned. A 128-byte modulus
    // fills bytes 128 to 255, and the exponent 65537 ends the field as 00 01 00 01.
    EXPECT_EQ(padded(param(key, OSSL_PKEY_PARAM_RSA_N).get(), 128), Bytes(goa.Modulus + 128, goa.Modulus + 256));
    EXPECT_EQ((Bytes{0, 1, 0, 1}), Bytes(goa.PublicExponent + 252, goa.PublicExponent + 256));

    Bytes m = tevo::test::randomBytes(128, 5);
    // A 1024-bit modulus has its top bit set, so its first byte is at least 80 and a block
    // starting with 3f is always smaller.
    m[0] = 0x3f;  // below the modulus
    Bytes c(128);
    uint32_t n = 0;
    ASSERT_EQ(kOk, TEVO_Openssl_RSAPublicEncrypt(&goa, m.data(), 128, c.data(), &n));
    EXPECT_EQ(128u, n);
    EXPECT_EQ(m, privateDecrypt(key, RSA_NO_PADDING, c));

    // The opposite direction: a block put through the private key must come back from the public
    // operation unchanged, with no padding taken off.
    Bytes s = privateSign(key, RSA_NO_PADDING, m);
    Bytes back(128);
    ASSERT_EQ(kOk, TEVO_Openssl_RSAPublicDecrypt(&goa, s.data(), 128, back.data(), &n));
    EXPECT_EQ(128u, n);
    EXPECT_EQ(m, back);

    // The input must be exactly as long as the modulus; one byte less or more is an argument
    // error.
    EXPECT_EQ(kErrArgument, TEVO_Openssl_RSAPublicEncrypt(&goa, m.data(), 127, c.data(), &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_RSAPublicDecrypt(&goa, m.data(), 129, c.data(), &n));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_RSAPublicEncrypt(nullptr, m.data(), 128, c.data(), &n));
    // The right length but a value not below the modulus, which RSA cannot process. Each direction
    // reports its own error code.
    Bytes above(128, 0xff);
    EXPECT_EQ(kErrRsaEncrypt, TEVO_Openssl_RSAPublicEncrypt(&goa, above.data(), 128, c.data(), &n));
    EXPECT_EQ(kErrRsaDecryptOrVerify, TEVO_Openssl_RSAPublicDecrypt(&goa, above.data(), 128, c.data(), &n));
    // 0 bits is no key, and 2056 bits would need 257 bytes in a 256-byte field. The input length
    // is matched to each size, so the refusal comes from BitLen and not from a length mismatch.
    for (uint32_t bitLen : {0u, 2056u}) {
        GoaRsaPublicKey bad = goa;
        bad.BitLen = bitLen;
        EXPECT_EQ(kErrArgument, TEVO_Openssl_RSAPublicEncrypt(&bad, m.data(), bitLen / 8, c.data(), &n));
    }
    // The sizes are all in order here, so the failure comes only when the key is loaded, with a
    // code of its own.
    GoaRsaPublicKey zeroExp = goa;
    std::memset(zeroExp.PublicExponent, 0, sizeof zeroExp.PublicExponent);
    EXPECT_EQ(kErrRsaKeyLoad, TEVO_Openssl_RSAPublicDecrypt(&zeroExp, s.data(), 128, back.data(), &n));

    RsaKeyPtr loaded;
    ASSERT_EQ(kOk, TEVO_Openssl_SetRSAPublicKey(&goa, &loaded));
    // EVP_PKEY_eq compares the public parts, so a public-only key equals the full pair it came
    // from.
    EXPECT_EQ(1, EVP_PKEY_eq(loaded.get(), key));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_SetRSAPublicKey(&goa, nullptr));
}

TEST_F(Rsa, EncryptionByCertificateLengths) {
    const Fixture1024 &f = k1024();
    Bytes out(128);
    uint32_t n = 0;
    // The most a 1024-bit key takes: PKCS#1 v1.5 encryption padding needs 11 bytes, and 128 - 11 =
    // 117.
    Bytes msg = tevo::test::randomBytes(117, 9);
    ASSERT_EQ(kOk, TEVO_Openssl_RSAPublicKeyEncByCert(f.cert.data(), static_cast<uint32_t>(f.cert.size()), msg.data(),
                                                      117, out.data(), &n));
    EXPECT_EQ(128u, n);
    EXPECT_EQ(msg, privateDecrypt(f.key.get(), RSA_PKCS1_PADDING, out));
    Bytes big(200, 1);
    // Too long for the padding but not longer than the modulus is an argument error. Beyond the
    // modulus length, from 129, the code changes to an encryption error, so callers cannot count
    // on one code for all long input.
    for (uint32_t len : {118u, 128u})
        EXPECT_EQ(kErrArgument, TEVO_Openssl_RSAPublicKeyEncByCert(f.cert.data(), static_cast<uint32_t>(f.cert.size()),
                                                                   big.data(), len, out.data(), &n));
    EXPECT_EQ(kErrRsaEncrypt, TEVO_Openssl_RSAPublicKeyEncByCert(f.cert.data(), static_cast<uint32_t>(f.cert.size()),
                                                                 big.data(), 129, out.data(), &n));
    // Truncated and over-long certificates are refused.
    for (size_t cut = 1; cut < f.cert.size(); cut += 9) {
        Bytes truncated(f.cert.begin(), f.cert.begin() + static_cast<long>(cut));
        EXPECT_EQ(kErrCertParse, TEVO_Openssl_RSAPublicKeyEncByCert(truncated.data(), static_cast<uint32_t>(cut),
                                                                    msg.data(), 10, out.data(), &n))
            << cut;
    }
    // A complete certificate followed by one byte: the given length must match the encoding
    // exactly.
    Bytes longer = concat(f.cert, {0x00});
    EXPECT_EQ(kErrCertParse, TEVO_Openssl_RSAPublicKeyEncByCert(longer.data(), static_cast<uint32_t>(longer.size()),
                                                                msg.data(), 10, out.data(), &n));
    // This certificate is well-formed but holds an EC key; it gets the same code as one that
    // cannot be parsed.
    Key ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Bytes ecCert = certificate(ec.get());
    EXPECT_EQ(kErrCertParse, TEVO_Openssl_RSAPublicKeyEncByCert(ecCert.data(), static_cast<uint32_t>(ecCert.size()),
                                                                msg.data(), 10, out.data(), &n));
}

TEST_F(Rsa, VerifySignOverData) {
    const Fixture1024 &f = k1024();
    EVP_PKEY *key = f.key.get();
    // Different seeds, so the two texts differ while their lengths are equal.
    Bytes data = tevo::test::randomBytes(300, 11), other = tevo::test::randomBytes(300, 12);
    Bytes sm3Info(kSm3DigestInfoPrefix, kSm3DigestInfoPrefix + sizeof kSm3DigestInfoPrefix);
    // Two signature forms pass for SHA-1: the standard one, and a bare digest in a padded block
    // with the signature's bytes reversed. MD5 is shown passing in the reversed form. The forms do
    // not mix, so a reversed standard signature fails. SM3 passes only with its DigestInfo in
    // front of the digest; without it the signature is refused.
    struct Case {
        const char *what;
        uint32_t type;
        Bytes sig;
        EngineResult rv;
    } cases[] = {
        {"standard SHA-1", kDigestSha1, standardSign(key, EVP_sha1(), data), kOk},
        {"standard SHA-256", kDigestSha256, standardSign(key, EVP_sha256(), data), kOk},
        {"SHA-256 over other data", kDigestSha256, standardSign(key, EVP_sha256(), other), kErrRsaDecryptOrVerify},
        {"reversed bare SHA-1", kDigestSha1, reversed(privateSign(key, RSA_PKCS1_PADDING, digestOf(EVP_sha1(), data))), kOk},
        {"reversed standard SHA-1", kDigestSha1, reversed(standardSign(key, EVP_sha1(), data)), kErrRsaDecryptOrVerify},
        {"reversed bare MD5", kDigestMd5, reversed(privateSign(key, RSA_PKCS1_PADDING, digestOf(EVP_md5(), data))), kOk},
        {"SM3 DigestInfo", kDigestSm3, privateSign(key, RSA_PKCS1_PADDING, concat(sm3Info, digestOf(EVP_sm3(), data))), kOk},
        {"SM3 over other data", kDigestSm3, privateSign(key, RSA_PKCS1_PADDING, concat(sm3Info, digestOf(EVP_sm3(), other))),
         kErrRsaDecryptOrVerify},
        {"SM3 bare digest", kDigestSm3, privateSign(key, RSA_PKCS1_PADDING, digestOf(EVP_sm3(), data)), kErrRsaDecryptOrVerify},
        {"unknown type", 9, standardSign(key, EVP_sha1(), data), kErrUnsupported},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rv, TEVO_Openssl_VerifySign(c.type, f.cert.data(), static_cast<uint32_t>(f.cert.size()),
                                                data.data(), static_cast<uint32_t>(data.size()), c.sig.data(),
                                                static_cast<uint32_t>(c.sig.size())))
            << c.what;
    // One byte over the longest signature allowed is an argument error and not a failed
    // verification.
    Bytes huge(kRsaMaxSignatureLen + 1, 1);
    EXPECT_EQ(kErrArgument, TEVO_Openssl_VerifySign(kDigestSha1, f.cert.data(), static_cast<uint32_t>(f.cert.size()),
                                                    data.data(), 300, huge.data(), static_cast<uint32_t>(huge.size())));
    // A null certificate is refused although its stated length is not zero.
    EXPECT_EQ(kErrArgument, TEVO_Openssl_VerifySign(kDigestSha1, nullptr, 10, data.data(), 300, huge.data(), 128));
}

TEST_F(Rsa, VerifySignOverDigest) {
    const Fixture1024 &f = k1024();
    EVP_PKEY *key = f.key.get();
    Bytes data = tevo::test::randomBytes(100, 13);
    Bytes sha256 = digestOf(EVP_sha256(), data), sm3 = digestOf(EVP_sm3(), data), md5 = digestOf(EVP_md5(), data);
    Bytes sm3Info(kSm3DigestInfoPrefix, kSm3DigestInfoPrefix + sizeof kSm3DigestInfoPrefix);
    // A SHA-256 DigestInfo prefix is 19 bytes long, so this junk makes a block of the standard
    // size, 19 + 32 = 51, with the wrong bytes in front.
    Bytes junk19 = tevo::test::randomBytes(19, 14);
    // The caller passes the digest itself here. For SHA-256 the block's size and its last 32 bytes
    // decide, and the prefix is not compared; SM3 needs its exact prefix. MD5 passes as 16 bare
    // bytes and also with a zero byte in front. The wrong-digest row passes an SM3 value because
    // it is 32 bytes too, so only its contents can make it fail.
    struct Case {
        const char *what;
        uint32_t type;
        Bytes digest, sig;
        EngineResult rv;
    } cases[] = {
        {"standard SHA-256", kDigestSha256, sha256, standardSign(key, EVP_sha256(), data), kOk},
        {"any 51-byte block ending in the digest", kDigestSha256, sha256,
         privateSign(key, RSA_PKCS1_PADDING, concat(junk19, sha256)), kOk},
        {"SHA-256 block checked as SHA-1", kDigestSha1, sha256, standardSign(key, EVP_sha256(), data),
         kErrRsaDecryptOrVerify},
        {"SM3 DigestInfo", kDigestSm3, sm3, privateSign(key, RSA_PKCS1_PADDING, concat(sm3Info, sm3)), kOk},
        {"SM3 with a foreign prefix", kDigestSm3, sm3, privateSign(key, RSA_PKCS1_PADDING, concat(junk19, sm3)),
         kErrRsaDecryptOrVerify},
        {"bare MD5", kDigestMd5, md5, privateSign(key, RSA_PKCS1_PADDING, md5), kOk},
        {"bare MD5 with a zero byte in front", kDigestMd5, md5, privateSign(key, RSA_PKCS1_PADDING, concat({0}, md5)), kOk},
        {"wrong digest", kDigestSha256, sm3, standardSign(key, EVP_sha256(), data), kErrRsaDecryptOrVerify},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rv, TEVO_Openssl_RSAVerifySignHashByCert(c.type, f.cert.data(), static_cast<uint32_t>(f.cert.size()),
                                                             c.digest.data(), static_cast<uint32_t>(c.digest.size()),
                                                             c.sig.data(), static_cast<uint32_t>(c.sig.size())))
            << c.what;
}

// Keys OpenSSL generated survive the trip through the records and back.
TEST_F(Rsa, KeyRecordsRoundTrip) {
    Key key = generate(2048);
    // Public key: record -> DER equals OpenSSL's own DER; DER -> record restores it.
    RSAPUBLICKEYBLOB blob;
    std::memset(&blob, 0, sizeof blob);
    blob.AlgID = 0x00010000;
    blob.BitLen = 2048;
    // At 2048 bits the modulus fills the whole field, so no alignment is involved. The exponent
    // has just 4 bytes in this record, against 256 in GoaRsaPublicKey.
    Bytes nBytes = padded(param(key.get(), OSSL_PKEY_PARAM_RSA_N).get(), 256);
    std::memcpy(blob.Modulus, nBytes.data(), 256);
    Bytes eBytes = padded(param(key.get(), OSSL_PKEY_PARAM_RSA_E).get(), 4);
    std::memcpy(blob.PublicExponent, eBytes.data(), 4);
    uint8_t der[kRsaPublicKeyDerMaxLen];
    uint32_t derLen = 0;
    ASSERT_EQ(kOk, TEVO_Openssl_GM_RSAPubkey2DER(&blob, der, &derLen));
    EXPECT_EQ(publicDer(key.get()), Bytes(der, der + derLen));
    GoaRsaPublicKey goa;
    std::memset(&goa, 0, sizeof goa);
    // The DER just written is read into the other record type, so the two conversions are checked
    // against each other as well as against OpenSSL.
    ASSERT_EQ(kOk, TEVO_Openssl_DER2GOA_RSAPubkey(der, derLen, &goa));
    EXPECT_EQ(2048u, goa.BitLen);
    EXPECT_EQ(nBytes, Bytes(goa.Modulus, goa.Modulus + 256));

    // Private key: DER -> record; the record's fields rebuild the same DER.
    Bytes priv = privateDer(key.get());
    RSAPRIVATEKEYBLOB rec;
    std::memset(&rec, 0, sizeof rec);
    // The key's DER does not hold this value. The caller sets it before the conversion, which must
    // leave it as it was.
    rec.AlgID = 0x00010000;
    ASSERT_EQ(kOk, TEVO_Openssl_DER2RSAPrivKeyBlob(priv.data(), static_cast<uint32_t>(priv.size()), &rec));
    EXPECT_EQ(0x00010000u, rec.AlgID);
    EXPECT_EQ(2048u, rec.BitLen);
    // Ties each OpenSSL component to its place and width in the record. For a 2048-bit key the
    // modulus and private exponent take 256 bytes, the primes and the values derived from them 128
    // each.
    struct Field {
        const char *name;
        const uint8_t *bytes;
        size_t len;
    } fields[] = {
        {OSSL_PKEY_PARAM_RSA_N, rec.Modulus, 256},          {OSSL_PKEY_PARAM_RSA_E, rec.PublicExponent, 4},
        {OSSL_PKEY_PARAM_RSA_D, rec.PrivateExponent, 256},  {OSSL_PKEY_PARAM_RSA_FACTOR1, rec.Prime1, 128},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, rec.Prime2, 128},     {OSSL_PKEY_PARAM_RSA_EXPONENT1, rec.Prime1Exponent, 128},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, rec.Prime2Exponent, 128}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, rec.Coefficient, 128},
    };
    // Owns the numbers while parts holds plain pointers to them. Growing this vector moves the
    // holders but not the BIGNUMs, so the pointers stay good until the key is built.
    std::vector<Bn> values;
    std::vector<std::pair<const char *, const BIGNUM *>> parts;
    for (const Field &fd : fields) {
        EXPECT_EQ(padded(param(key.get(), fd.name).get(), fd.len), Bytes(fd.bytes, fd.bytes + fd.len)) << fd.name;
        values.emplace_back(BN_bin2bn(fd.bytes, static_cast<int>(fd.len), nullptr));
        parts.emplace_back(fd.name, values.back().get());
    }
    // Equal DER shows that the record keeps all that the private key's encoding needs.
    Key rebuilt = fromComponents(parts, EVP_PKEY_KEYPAIR);
    EXPECT_EQ(priv, privateDer(rebuilt.get()));
}

// The exponent loses its low 8 bits and so has at most 127 bytes. The result no longer works as a
// key, but this conversion only moves the numbers and does not test them.
TEST_F(Rsa, ShortPrivateExponentIsRightAligned) {
    Key key = generate(1024);
    const char *names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    std::vector<Bn> values;
    std::vector<std::pair<const char *, const BIGNUM *>> parts;
    for (const char *name : names) {
        values.push_back(param(key.get(), name));
        if (std::strcmp(name, OSSL_PKEY_PARAM_RSA_D) == 0) BN_rshift(values.back().get(), values.back().get(), 8);
        parts.emplace_back(name, values.back().get());
    }
    Key shortD = fromComponents(parts, EVP_PKEY_KEYPAIR);
    Bytes der = privateDer(shortD.get());
    RSAPRIVATEKEYBLOB rec;
    std::memset(&rec, 0, sizeof rec);
    ASSERT_EQ(kOk, TEVO_Openssl_DER2RSAPrivKeyBlob(der.data(), static_cast<uint32_t>(der.size()), &rec));
    EXPECT_EQ(1024u, rec.BitLen);
    // Index 2 is the private exponent in the list of names above, so the order there matters. In
    // the 256-byte field a 1024-bit value starts at byte 128. That byte must now be zero, and the
    // 127 remaining bytes fill 129 to 255.
    Bytes d = padded(values[2].get(), 127);
    EXPECT_EQ(0, rec.PrivateExponent[128]);
    EXPECT_EQ(d, Bytes(rec.PrivateExponent + 129, rec.PrivateExponent + 256));
}

TEST_F(Rsa, MalformedKeysAreRefused) {
    EVP_PKEY *key = k1024().key.get();
    Bytes pub = publicDer(key), priv = privateDer(key);
    Bn e(BN_new()), n257(BN_new()), e5(BN_new());
    BN_set_word(e.get(), 65537);
    // Top and bottom bits are set, giving an odd number of exactly 257 bytes, one more than the
    // record's modulus field holds.
    BN_rand(n257.get(), 257 * 8, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_set_word(e5.get(), 0x10001);
    BN_lshift(e5.get(), e5.get(), 24);  // five bytes
    Bn n1024 = param(key, OSSL_PKEY_PARAM_RSA_N);
    Key wideModulus = fromComponents({{OSSL_PKEY_PARAM_RSA_N, n257.get()}, {OSSL_PKEY_PARAM_RSA_E, e.get()}},
                                     EVP_PKEY_PUBLIC_KEY);
    // The 17-bit value 65537 shifted by 24 comes to 41 bits. Only the exponent is unusual here, as
    // the modulus is that of a good key.
    Key wideExponent = fromComponents({{OSSL_PKEY_PARAM_RSA_N, n1024.get()}, {OSSL_PKEY_PARAM_RSA_E, e5.get()}},
                                      EVP_PKEY_PUBLIC_KEY);
    tevo::base::OsslPtr<X509_PUBKEY, X509_PUBKEY_free> spkiHolder;
    // i2d_PUBKEY wraps the key in a SubjectPublicKeyInfo with an algorithm identifier. The
    // conversion takes only the bare PKCS#1 form that publicDer gives, so this valid encoding
    // counts as malformed.
    int spkiLen = i2d_PUBKEY(key, nullptr);
    Bytes spki(static_cast<size_t>(spkiLen));
    unsigned char *sp = spki.data();
    i2d_PUBKEY(key, &sp);

    std::vector<Bytes> badPublic = {publicDer(wideModulus.get()), publicDer(wideExponent.get()), spki,
                                    concat(pub, {0x00}), Bytes{0x30, 0x00}, Bytes(64, 0xff)};
    // A public key is short enough to try every cut.
    for (size_t cut = 1; cut < pub.size(); ++cut) badPublic.emplace_back(pub.begin(), pub.begin() + cut);
    for (const Bytes &der : badPublic) {
        GoaRsaPublicKey goa;
        std::memset(&goa, 0, sizeof goa);
        EXPECT_EQ(kErrConvert, TEVO_Openssl_DER2GOA_RSAPubkey(der.data(), static_cast<uint32_t>(der.size()), &goa))
            << der.size();
        // A refused key must not leave a size behind that would make the record look filled.
        EXPECT_EQ(0u, goa.BitLen);
    }

    // The private key record has places for two primes, so a key with a third cannot be stored in
    // full.
    Key threePrimes = generate(1024, 3);
    // The public key is listed because it is valid DER of the wrong kind.
    std::vector<Bytes> badPrivate = {privateDer(threePrimes.get()), concat(priv, {0x00}), pub, Bytes{0x30, 0x00}};
    for (size_t cut = 1; cut < priv.size(); cut += 5) badPrivate.emplace_back(priv.begin(), priv.begin() + cut);
    for (const Bytes &der : badPrivate) {
        RSAPRIVATEKEYBLOB rec;
        std::memset(&rec, 0, sizeof rec);
        EXPECT_EQ(kErrRandomOrKey, TEVO_Openssl_DER2RSAPrivKeyBlob(der.data(), static_cast<uint32_t>(der.size()), &rec))
            << der.size();
        EXPECT_EQ(0u, rec.BitLen);
    }

    RSAPUBLICKEYBLOB blob;
    std::memset(&blob, 0, sizeof blob);
    uint8_t out[kRsaPublicKeyDerMaxLen];
    uint32_t outLen = 0;
    // The size is checked before the numbers: 2056 bits do not fit the field and give an argument
    // error. With a fitting size, the zero exponent then gives the key error.
    blob.BitLen = 2056;
    EXPECT_EQ(kErrArgument, TEVO_Openssl_GM_RSAPubkey2DER(&blob, out, &outLen));
    blob.BitLen = 1024;
    blob.Modulus[255] = 0x01;  // exponent still zero
    EXPECT_EQ(kErrRandomOrKey, TEVO_Openssl_GM_RSAPubkey2DER(&blob, out, &outLen));
}

TEST_F(Rsa, PublicKeyParseFailureIsLoggedWithDump) {
    std::string appData = tevo::test::freshCommonAppData();
    // Must follow the call that sets up the fresh folder, so that the log lands where this test
    // reads it.
    tevo::elog::resetPathForTest();
    // A SEQUENCE of one byte that holds an INTEGER tag with nothing after it. It is short, so the
    // whole dump can be compared.
    const uint8_t der[] = {0x30, 0x01, 0x02};
    GoaRsaPublicKey goa;
    std::memset(&goa, 0, sizeof goa);
    EXPECT_EQ(kErrConvert, TEVO_Openssl_DER2GOA_RSAPubkey(der, sizeof der, &goa));
    std::string log = tevo::test::readLog(appData + "/TEVO/log/tevo_openssl_api.log");
    std::smatch m;
    // regex_match has to cover the whole log, so a second entry or any stray text fails too. The
    // time, the path and the line numbers are matched by pattern only; the three groups take the
    // message, the dump and the result.
    ASSERT_TRUE(std::regex_match(log, m,
                                 std::regex("\\[ERR\\]\\[[-0-9 :]+\\]\\[rsa_keys\\.cpp\\]\\[[0-9]+\\] (.*\n)"
                                            "(pdata = .*\n)File [^;]*/rsa_keys\\.cpp; Line [0-9]+ # (.*\n)")))
        << log;
    EXPECT_EQ("TEVO_Openssl_DER2GOA_RSAPubkey, d2i_RSAPublicKey error \n", m[1].str());
    // The dump gives the input in hex, followed by its byte count in brackets.
    EXPECT_EQ("pdata = 30 01 02 [3]\n", m[2].str());
    // The result appears twice, in decimal and as its 32-bit pattern, so -1 is also FFFFFFFF.
    EXPECT_EQ("******>TEVO_Openssl_DER2GOA_RSAPubkey, rv = -1:0xFFFFFFFF\n", m[3].str());
}
