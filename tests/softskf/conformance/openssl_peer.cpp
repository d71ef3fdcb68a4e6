/*
 * Performs with OpenSSL the cryptographic operations that a driver's results can be compared with,
 * and converts keys, signatures and ciphertexts between OpenSSL's forms and the SKF blob
 * structures. Blob numbers are big-endian and right-aligned in fixed fields, so most conversions
 * come down to an offset plus bn or putBn. Keys are built through fromData, and public-key
 * operations go through a context from keyCtx, often by way of run. Failures throw through must
 * and fail, while the verify and decrypt functions report a rejected input as false.
 */
#include "openssl_peer.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>
#include <stdexcept>

namespace skfconf {
namespace {

// One deleter with an overload for each OpenSSL type, so that Own picks the matching free function
// from the pointer type. A new type needs its overload here before Own can hold it.
struct Free {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_CIPHER *p) const { EVP_CIPHER_free(p); }
    void operator()(EVP_MD *p) const { EVP_MD_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(BN_CTX *p) const { BN_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
    void operator()(ECDSA_SIG *p) const { ECDSA_SIG_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(ASN1_TYPE *p) const { ASN1_TYPE_free(p); }
    // Frees the elements together with the stack, so whatever has been pushed onto a sequence
    // belongs to it.
    void operator()(ASN1_SEQUENCE_ANY *p) const { sk_ASN1_TYPE_pop_free(p, ASN1_TYPE_free); }
};
template <class T>
using Own = std::unique_ptr<T, Free>;

// Reports the newest entry of OpenSSL's error queue and then empties the queue, so that a later
// failure does not show an old reason.
[[noreturn]] void fail(const char *what) {
    char err[256] = "";
    ERR_error_string_n(ERR_peek_last_error(), err, sizeof err);
    ERR_clear_error();
    throw std::runtime_error(std::string("OpenSSL peer: ") + what + " (" + err + ")");
}

template <class T>
T *must(T *p, const char *what) {
    if (!p) fail(what);
    return p;
}
// OpenSSL signals failure with zero in some functions and with a negative value in others; both
// throw here. The template above covers the functions that return a pointer.
void must(int ok, const char *what) {
    if (ok <= 0) fail(what);
}

Own<BIGNUM> bn(const uint8_t *p, size_t n) { return Own<BIGNUM>(must(BN_bin2bn(p, static_cast<int>(n), nullptr), "BN_bin2bn")); }

// Writes `v` big-endian right-aligned into `out[0..n)`.
void putBn(const BIGNUM *v, uint8_t *out, size_t n) { must(BN_bn2binpad(v, out, static_cast<int>(n)), "BN_bn2binpad"); }

// v starts as null, which makes OpenSSL allocate the number; the caller becomes its owner.
Own<BIGNUM> getBn(EVP_PKEY *key, const char *name) {
    BIGNUM *v = nullptr;
    must(EVP_PKEY_get_bn_param(key, name, &v), name);
    return Own<BIGNUM>(v);
}

// Turns the builder's content into a parameter array and imports it as a key of the given type.
// The selection says whether only the public part or the whole pair is taken, and must fit what
// was pushed.
Pkey fromData(const char *type, OSSL_PARAM_BLD *bld, int selection) {
    Own<OSSL_PARAM> params(must(OSSL_PARAM_BLD_to_param(bld), "OSSL_PARAM_BLD_to_param"));
    Own<EVP_PKEY_CTX> ctx(must(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), "EVP_PKEY_CTX_new_from_name"));
    must(EVP_PKEY_fromdata_init(ctx.get()), "EVP_PKEY_fromdata_init");
    EVP_PKEY *key = nullptr;
    must(EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()), "EVP_PKEY_fromdata");
    return Pkey(key);
}

// Builds the key from 32-byte coordinates; a null d gives a key with the public half only.
Pkey sm2Key(const uint8_t *x, const uint8_t *y, const uint8_t *d) {
    uint8_t point[65];
    // 0x04 marks an uncompressed point, followed by x and y: 1 + 32 + 32 = 65 bytes.
    point[0] = 0x04;
    std::memcpy(point + 1, x, 32);
    std::memcpy(point + 33, y, 32);
    Own<OSSL_PARAM_BLD> bld(must(OSSL_PARAM_BLD_new(), "OSSL_PARAM_BLD_new"));
    must(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0), "group");
    must(OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point), "pub");
    // Declared outside the if because the builder keeps only a pointer to the number until
    // fromData converts it. Inside the block it would be freed too early.
    Own<BIGNUM> priv;
    if (d) {
        priv = bn(d, 32);
        must(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()), "priv");
    }
    return fromData("SM2", bld.get(), d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// r and s are read from offset 32 of their blob fields, behind the leading zero bytes, and encoded
// as the DER signature that OpenSSL's verify functions take.
Bytes sm2SigDer(const ECCSIGNATUREBLOB &sig) {
    Own<ECDSA_SIG> s(must(ECDSA_SIG_new(), "ECDSA_SIG_new"));
    BIGNUM *r = BN_bin2bn(sig.r + 32, 32, nullptr);
    BIGNUM *sv = BN_bin2bn(sig.s + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of both numbers only when it succeeds, so on failure they are
    // still freed here. BN_free accepts null, which covers the case where just one was allocated.
    if (!r || !sv || !ECDSA_SIG_set0(s.get(), r, sv)) {
        BN_free(r);
        BN_free(sv);
        fail("ECDSA_SIG_set0");
    }
    int n = i2d_ECDSA_SIG(s.get(), nullptr);
    if (n <= 0) fail("i2d_ECDSA_SIG");
    Bytes der(static_cast<size_t>(n));
    // The encoder moves the pointer it is given past the written bytes, hence a separate p. The
    // earlier call with null only measured the length.
    uint8_t *p = der.data();
    i2d_ECDSA_SIG(s.get(), &p);
    return der;
}

ECCSIGNATUREBLOB sm2SigFromDer(const Bytes &der) {
    const uint8_t *p = der.data();
    Own<ECDSA_SIG> s(must(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())), "d2i_ECDSA_SIG"));
    ECCSIGNATUREBLOB out{};
    // The getter returns a borrowed pointer that stays with s. putBn pads on the left, so an r
    // that happens to need only 31 bytes still fills the 32-byte slot with one leading zero.
    putBn(ECDSA_SIG_get0_r(s.get()), out.r + 32, 32);
    putBn(ECDSA_SIG_get0_s(s.get()), out.s + 32, 32);
    return out;
}

Own<EVP_PKEY_CTX> keyCtx(EVP_PKEY *key) { return Own<EVP_PKEY_CTX>(must(EVP_PKEY_CTX_new(key, nullptr), "EVP_PKEY_CTX_new")); }

void setRsaPadding(EVP_PKEY_CTX *ctx, int pad) { must(EVP_PKEY_CTX_set_rsa_padding(ctx, pad), "set_rsa_padding"); }

// Calls the operation twice, first with no output to learn the size, then for the result. With ok
// given, a failure sets it to false and returns an empty buffer; without it, a failure throws.
// Callers use ok where a rejected input is a valid outcome.
Bytes run(int (*op)(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t), EVP_PKEY_CTX *ctx,
          const Bytes &in, bool *ok = nullptr) {
    size_t n = 0;
    if (op(ctx, nullptr, &n, in.data(), in.size()) <= 0) {
        if (ok) { *ok = false; return {}; }
        fail("pkey operation size");
    }
    Bytes out(n);
    if (op(ctx, out.data(), &n, in.data(), in.size()) <= 0) {
        if (ok) { *ok = false; return {}; }
        fail("pkey operation");
    }
    // The first call may report an upper bound, as RSA decryption does with the modulus length, so
    // the buffer is cut to the length really written.
    out.resize(n);
    if (ok) *ok = true;
    return out;
}

ASN1_TYPE *asn1Integer(const uint8_t *p, size_t n) {
    Own<BIGNUM> v = bn(p, n);
    ASN1_INTEGER *i = must(BN_to_ASN1_INTEGER(v.get(), nullptr), "BN_to_ASN1_INTEGER");
    ASN1_TYPE *t = ASN1_TYPE_new();
    // i passes to t only with ASN1_TYPE_set below, so until then it has to be freed by hand before
    // throwing.
    if (!t) { ASN1_INTEGER_free(i); fail("ASN1_TYPE_new"); }
    ASN1_TYPE_set(t, V_ASN1_INTEGER, i);
    return t;
}

// Copies the n bytes into a new octet string and wraps it. As in asn1Integer, the string is freed
// by hand on each failure before t takes it over, and the caller owns the result.
ASN1_TYPE *asn1Octets(const uint8_t *p, size_t n) {
    ASN1_OCTET_STRING *o = must(ASN1_OCTET_STRING_new(), "ASN1_OCTET_STRING_new");
    if (!ASN1_OCTET_STRING_set(o, p, static_cast<int>(n))) { ASN1_OCTET_STRING_free(o); fail("ASN1_OCTET_STRING_set"); }
    ASN1_TYPE *t = ASN1_TYPE_new();
    if (!t) { ASN1_OCTET_STRING_free(o); fail("ASN1_TYPE_new"); }
    ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, o);
    return t;
}

}  // namespace

Bytes toBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

std::string hex(const Bytes &b) {
    static const char *d = "0123456789abcdef";
    std::string s;
    // The high half of the byte comes first: 0xA5 gives "a5".
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

Bytes fromHex(const std::string &h) {
    Bytes out;
    // Reads two digits at a time and ignores an odd last one: "abc" gives the single byte 0xab.
    // Writing the test as i + 1 < size also avoids the wrap that size - 1 would have on an empty
    // string.
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

// ---------------------------------------------------------------- SM2

Pkey newSm2Key() { return Pkey(must(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), "SM2 keygen")); }

Pkey sm2KeyFromBlob(const ECCPUBLICKEYBLOB &blob) { return sm2Key(blob.XCoordinate + 32, blob.YCoordinate + 32, nullptr); }

// The zero-initialised blob keeps the first 32 bytes of each coordinate at zero, which is the form
// sm2BlobIsDeviceForm tests for. A 256-bit value takes the last 32.
ECCPUBLICKEYBLOB sm2PublicBlob(EVP_PKEY *key) {
    ECCPUBLICKEYBLOB b{};
    b.BitLen = 256;
    putBn(getBn(key, OSSL_PKEY_PARAM_EC_PUB_X).get(), b.XCoordinate + 32, 32);
    putBn(getBn(key, OSSL_PKEY_PARAM_EC_PUB_Y).get(), b.YCoordinate + 32, 32);
    return b;
}

ECCPRIVATEKEYBLOB sm2PrivateBlob(EVP_PKEY *key) {
    ECCPRIVATEKEYBLOB b{};
    b.BitLen = 256;
    putBn(getBn(key, OSSL_PKEY_PARAM_PRIV_KEY).get(), b.PrivateKey + 32, 32);
    return b;
}

// Looks at the first 32 bytes of a field, the part in front of a right-aligned 256-bit value.
static bool zero32(const uint8_t *p) {
    for (int i = 0; i < 32; ++i)
        if (p[i]) return false;
    return true;
}

bool sm2BlobIsDeviceForm(const ECCPUBLICKEYBLOB &blob) { return zero32(blob.XCoordinate) && zero32(blob.YCoordinate); }

bool sm2SignatureIsDeviceForm(const ECCSIGNATUREBLOB &sig) { return zero32(sig.r) && zero32(sig.s); }

// The signer id is set on the key context before the verification starts, because SM2 hashes it,
// together with the curve and the public key, ahead of the message. A different id makes a valid
// signature fail.
bool sm2VerifyMessage(EVP_PKEY *key, const Bytes &msg, const ECCSIGNATUREBLOB &sig, const std::string &id) {
    Bytes der = sm2SigDer(sig);
    Own<EVP_MD_CTX> md(must(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    Own<EVP_PKEY_CTX> pctx = keyCtx(key);
    must(EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), id.size()), "set1_id");
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    must(EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key), "DigestVerifyInit");
    int ok = EVP_DigestVerify(md.get(), der.data(), der.size(), msg.data(), msg.size());
    // Detaches the key context, which md does not own. Locals are destroyed in reverse order, so
    // pctx goes first and md would otherwise be left pointing at freed memory.
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    // Zero and negative results both become false, so a malformed signature is not told apart from
    // a wrong one.
    return ok == 1;
}

// e is used as the finished hash value: neither the message nor an id is hashed here, so the
// caller must already have included them.
bool sm2VerifyDigest(EVP_PKEY *key, const Bytes &e, const ECCSIGNATUREBLOB &sig) {
    Bytes der = sm2SigDer(sig);
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_verify_init(ctx.get()), "verify_init");
    return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), e.data(), e.size()) == 1;
}

// The signing side of sm2VerifyMessage, with the same order of steps: id, attach, init. The result
// passes only if both are given the same id.
ECCSIGNATUREBLOB sm2SignMessage(EVP_PKEY *key, const Bytes &msg, const std::string &id) {
    Own<EVP_MD_CTX> md(must(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    Own<EVP_PKEY_CTX> pctx = keyCtx(key);
    must(EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), id.size()), "set1_id");
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    must(EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key), "DigestSignInit");
    size_t n = 0;
    must(EVP_DigestSign(md.get(), nullptr, &n, msg.data(), msg.size()), "DigestSign size");
    Bytes der(n);
    must(EVP_DigestSign(md.get(), der.data(), &n, msg.data(), msg.size()), "DigestSign");
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    // A DER signature varies in length with the leading bytes of r and s, so the size asked for
    // beforehand can be larger than the one produced.
    der.resize(n);
    return sm2SigFromDer(der);
}

// Rebuilds the DER sequence that OpenSSL expects from the blob: x and y as integers, then the hash
// and the ciphertext as octet strings. A ciphertext that OpenSSL rejects returns false with *plain
// empty, while a failure to build the sequence throws.
bool sm2Decrypt(EVP_PKEY *key, const ECCCIPHERBLOB *blob, Bytes *plain) {
    Own<ASN1_SEQUENCE_ANY> seq(must(sk_ASN1_TYPE_new_null(), "sk_ASN1_TYPE_new_null"));
    ASN1_TYPE *items[4] = {asn1Integer(blob->XCoordinate + 32, 32), asn1Integer(blob->YCoordinate + 32, 32),
                           asn1Octets(blob->HASH, 32), asn1Octets(blob->Cipher, blob->CipherLen)};
    // The order of the items is the order in the encoding. Once pushed, they are freed with seq.
    for (ASN1_TYPE *t : items) sk_ASN1_TYPE_push(seq.get(), t);
    // A null pointer makes the encoder allocate the buffer, which has to be released with
    // OPENSSL_free after the copy.
    unsigned char *der = nullptr;
    int n = i2d_ASN1_SEQUENCE_ANY(seq.get(), &der);
    if (n <= 0) fail("i2d_ASN1_SEQUENCE_ANY");
    Bytes in(der, der + n);
    OPENSSL_free(der);
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_decrypt_init(ctx.get()), "decrypt_init");
    bool ok = false;
    *plain = run(EVP_PKEY_decrypt, ctx.get(), in, &ok);
    return ok;
}

// The reverse of sm2Decrypt: encrypts, takes OpenSSL's DER apart and lays the four items out as a
// blob. The blob has a variable length and is therefore returned as bytes.
Bytes sm2EncryptToBlob(EVP_PKEY *key, const Bytes &plain) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_encrypt_init(ctx.get()), "encrypt_init");
    Bytes der = run(EVP_PKEY_encrypt, ctx.get(), plain);
    const uint8_t *p = der.data();
    Own<ASN1_SEQUENCE_ANY> seq(must(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())), "SM2 DER"));
    if (sk_ASN1_TYPE_num(seq.get()) != 4) fail("SM2 DER items");
    ASN1_TYPE *x = sk_ASN1_TYPE_value(seq.get(), 0), *y = sk_ASN1_TYPE_value(seq.get(), 1);
    ASN1_TYPE *h = sk_ASN1_TYPE_value(seq.get(), 2), *c = sk_ASN1_TYPE_value(seq.get(), 3);
    // The value member is a union, so the types are checked before the integer or string in it is
    // used. The hash length is checked because exactly 32 bytes are copied below.
    if (x->type != V_ASN1_INTEGER || y->type != V_ASN1_INTEGER || h->type != V_ASN1_OCTET_STRING ||
        c->type != V_ASN1_OCTET_STRING || ASN1_STRING_length(h->value.octet_string) != 32)
        fail("SM2 DER shape");
    size_t clen = static_cast<size_t>(ASN1_STRING_length(c->value.octet_string));
    // SM2 ciphertext is as long as the plaintext, so a 16-byte session key gives the header plus
    // 16 bytes.
    Bytes out(ECCCIPHERBLOB_HEADER_LEN + clen, 0);
    auto *blob = reinterpret_cast<ECCCIPHERBLOB *>(out.data());
    Own<BIGNUM> xb(must(ASN1_INTEGER_to_BN(x->value.integer, nullptr), "x"));
    Own<BIGNUM> yb(must(ASN1_INTEGER_to_BN(y->value.integer, nullptr), "y"));
    putBn(xb.get(), blob->XCoordinate + 32, 32);
    putBn(yb.get(), blob->YCoordinate + 32, 32);
    std::memcpy(blob->HASH, ASN1_STRING_get0_data(h->value.octet_string), 32);
    blob->CipherLen = static_cast<ULONG>(clen);
    // The header length has to equal the offset of the Cipher field, since sm2Decrypt reads these
    // bytes through that field.
    std::memcpy(out.data() + ECCCIPHERBLOB_HEADER_LEN, ASN1_STRING_get0_data(c->value.octet_string), clen);
    return out;
}

// Packs keyPair for the holder of wrapTo. A fresh 16-byte session key encrypts the private key
// with SM4-ECB, and that session key is itself encrypted to wrapTo with SM2. The public key
// travels in the clear.
Bytes sm2EnvelopedKeyBlob(EVP_PKEY *wrapTo, EVP_PKEY *keyPair) {
    Bytes sessionKey(16);
    must(RAND_bytes(sessionKey.data(), 16), "RAND_bytes");
    Bytes wrapped = sm2EncryptToBlob(wrapTo, sessionKey);
    Bytes privField(64, 0);
    ECCPRIVATEKEYBLOB priv = sm2PrivateBlob(keyPair);
    // The field is 32 zero bytes followed by the 32 bytes of the key. Its 64 bytes are four SM4
    // blocks, so encryption without padding gives exactly the 64 bytes copied into the envelope.
    std::memcpy(privField.data() + 32, priv.PrivateKey + 32, 32);
    // The plain private key is wiped as soon as it has been copied; privField follows after the
    // encryption.
    OPENSSL_cleanse(priv.PrivateKey, sizeof priv.PrivateKey);
    Bytes encPriv = sm4("ECB", true, sessionKey, {}, privField, false);
    OPENSSL_cleanse(privField.data(), privField.size());

    // The struct already contains an ECCCipherBlob, so adding the whole wrapped size reserves more
    // than is needed and the envelope ends in some zero bytes.
    Bytes env(sizeof(ENVELOPEDKEYBLOB) + wrapped.size(), 0);
    auto *blob = reinterpret_cast<ENVELOPEDKEYBLOB *>(env.data());
    blob->Version = 1;
    blob->ulSymmAlgID = SGD_SM4_ECB;
    blob->ulBits = 256;
    std::memcpy(blob->cbEncryptedPriKey, encPriv.data(), 64);
    blob->PubKey = sm2PublicBlob(keyPair);
    std::memcpy(&blob->ECCCipherBlob, wrapped.data(), wrapped.size());
    return env;
}

// ---------------------------------------------------------------- RSA

Pkey newRsaKey(int bits) {
    return Pkey(must(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)), "RSA keygen"));
}

Pkey rsaKeyFromBlob(const RSAPUBLICKEYBLOB &blob) {
    size_t n = blob.BitLen / 8;
    // The upper limit also keeps MAX_RSA_MODULUS_LEN - n from wrapping in the offset below.
    if (n == 0 || n > MAX_RSA_MODULUS_LEN) fail("RSA blob bit length");
    // The modulus sits at the end of its field: with a BitLen of 1024, n is 128 and the last 128
    // bytes are read.
    Own<BIGNUM> nn = bn(blob.Modulus + MAX_RSA_MODULUS_LEN - n, n);
    Own<BIGNUM> e = bn(blob.PublicExponent, MAX_RSA_EXPONENT_LEN);
    Own<OSSL_PARAM_BLD> bld(must(OSSL_PARAM_BLD_new(), "OSSL_PARAM_BLD_new"));
    must(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, nn.get()), "n");
    must(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()), "e");
    return fromData("RSA", bld.get(), EVP_PKEY_PUBLIC_KEY);
}

// Imports the full key with its primes and CRT values. Values of modulus length are right-aligned
// in full fields and the others in fields of half that size: for 2048 bits n is 256 and h is 128.
Pkey rsaKeyFromPrivateBlob(const RSAPRIVATEKEYBLOB &blob) {
    size_t n = blob.BitLen / 8, h = n / 2;
    if (n == 0 || n > MAX_RSA_MODULUS_LEN) fail("RSA blob bit length");
    const size_t half = MAX_RSA_MODULUS_LEN / 2;
    // v and names are matched by index, so both lists must keep the same order. The numbers must
    // also live until fromData, because the builder stores only pointers to them.
    Own<BIGNUM> v[8] = {bn(blob.Modulus + MAX_RSA_MODULUS_LEN - n, n),
                        bn(blob.PublicExponent, MAX_RSA_EXPONENT_LEN),
                        bn(blob.PrivateExponent + MAX_RSA_MODULUS_LEN - n, n),
                        bn(blob.Prime1 + half - h, h),
                        bn(blob.Prime2 + half - h, h),
                        bn(blob.Prime1Exponent + half - h, h),
                        bn(blob.Prime2Exponent + half - h, h),
                        bn(blob.Coefficient + half - h, h)};
    const char *names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                            OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                            OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    Own<OSSL_PARAM_BLD> bld(must(OSSL_PARAM_BLD_new(), "OSSL_PARAM_BLD_new"));
    for (int i = 0; i < 8; ++i) must(OSSL_PARAM_BLD_push_BN(bld.get(), names[i], v[i].get()), names[i]);
    return fromData("RSA", bld.get(), EVP_PKEY_KEYPAIR);
}

RSAPUBLICKEYBLOB rsaPublicBlob(EVP_PKEY *key) {
    RSAPUBLICKEYBLOB b{};
    b.AlgID = SGD_RSA;
    b.BitLen = static_cast<ULONG>(EVP_PKEY_get_bits(key));
    size_t n = b.BitLen / 8;
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_N).get(), b.Modulus + MAX_RSA_MODULUS_LEN - n, n);
    // The exponent fills its whole field with leading zeros; one too large for the field makes
    // putBn throw.
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_E).get(), b.PublicExponent, MAX_RSA_EXPONENT_LEN);
    return b;
}

// Writes the layout that rsaKeyFromPrivateBlob reads, so a change of offset in one needs the same
// change in the other.
RSAPRIVATEKEYBLOB rsaPrivateBlob(EVP_PKEY *key) {
    RSAPRIVATEKEYBLOB b{};
    b.AlgID = SGD_RSA;
    b.BitLen = static_cast<ULONG>(EVP_PKEY_get_bits(key));
    size_t n = b.BitLen / 8, h = n / 2;
    const size_t half = MAX_RSA_MODULUS_LEN / 2;
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_N).get(), b.Modulus + MAX_RSA_MODULUS_LEN - n, n);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_E).get(), b.PublicExponent, MAX_RSA_EXPONENT_LEN);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_D).get(), b.PrivateExponent + MAX_RSA_MODULUS_LEN - n, n);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_FACTOR1).get(), b.Prime1 + half - h, h);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_FACTOR2).get(), b.Prime2 + half - h, h);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_EXPONENT1).get(), b.Prime1Exponent + half - h, h);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_EXPONENT2).get(), b.Prime2Exponent + half - h, h);
    putBn(getBn(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1).get(), b.Coefficient + half - h, h);
    return b;
}

Bytes rsaPrivateKeyDer(EVP_PKEY *key) {
    unsigned char *der = nullptr;
    int n = i2d_PrivateKey(key, &der);
    if (n <= 0) fail("i2d_PrivateKey");
    Bytes out(der, der + n);
    // The temporary encoding holds the private key, so it is overwritten before it is freed. The
    // returned copy is left to the caller.
    OPENSSL_clear_free(der, static_cast<size_t>(n));
    return out;
}

// digestInfo must be the complete structure, as sha256DigestInfo builds it. No digest is set on
// the context, so OpenSSL compares the bytes under the padding as they are.
bool rsaVerifyPkcs1(EVP_PKEY *key, const Bytes &digestInfo, const Bytes &sig) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_verify_init(ctx.get()), "verify_init");
    setRsaPadding(ctx.get(), RSA_PKCS1_PADDING);
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digestInfo.data(), digestInfo.size()) == 1;
}

Bytes rsaSignPkcs1(EVP_PKEY *key, const Bytes &digestInfo) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_sign_init(ctx.get()), "sign_init");
    // The padding belongs to the operation that has been started, so it is set after the init
    // call.
    setRsaPadding(ctx.get(), RSA_PKCS1_PADDING);
    return run(EVP_PKEY_sign, ctx.get(), digestInfo);
}

Bytes rsaEncryptPkcs1(EVP_PKEY *key, const Bytes &plain) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_encrypt_init(ctx.get()), "encrypt_init");
    setRsaPadding(ctx.get(), RSA_PKCS1_PADDING);
    return run(EVP_PKEY_encrypt, ctx.get(), plain);
}

// A decryption that OpenSSL refuses returns false and leaves *plain empty, but a failure to set up
// the context throws.
bool rsaDecryptPkcs1(EVP_PKEY *key, const Bytes &cipher, Bytes *plain) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_decrypt_init(ctx.get()), "decrypt_init");
    setRsaPadding(ctx.get(), RSA_PKCS1_PADDING);
    bool ok = false;
    *plain = run(EVP_PKEY_decrypt, ctx.get(), cipher, &ok);
    return ok;
}

// The bare public operation, in to the power e modulo n. Without padding the input must be as long
// as the modulus, 256 bytes for a 2048-bit key, and smaller than it in value; otherwise this
// throws.
Bytes rsaRawPublic(EVP_PKEY *key, const Bytes &in) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_encrypt_init(ctx.get()), "encrypt_init");
    setRsaPadding(ctx.get(), RSA_NO_PADDING);
    return run(EVP_PKEY_encrypt, ctx.get(), in);
}

// The bare private operation, which undoes rsaRawPublic. It goes through decrypt, and the same
// limits on length and value apply.
Bytes rsaRawPrivate(EVP_PKEY *key, const Bytes &in) {
    Own<EVP_PKEY_CTX> ctx = keyCtx(key);
    must(EVP_PKEY_decrypt_init(ctx.get()), "decrypt_init");
    setRsaPadding(ctx.get(), RSA_NO_PADDING);
    return run(EVP_PKEY_decrypt, ctx.get(), in);
}

// Puts the fixed 19-byte prefix in front of the 32-byte hash, giving the 51 bytes that the PKCS #1
// sign and verify functions take.
Bytes sha256DigestInfo(const Bytes &msg) {
    static const uint8_t prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    Bytes out(prefix, prefix + sizeof prefix);
    Bytes h = digest("SHA256", msg);
    out.insert(out.end(), h.begin(), h.end());
    return out;
}

// ---------------------------------------------------------------- digests, SM4, triple DES

Bytes digest(const char *name, const Bytes &data) {
    // The name serves as the error text too, so an algorithm the loaded providers lack is named in
    // the exception.
    Own<EVP_MD> md(must(EVP_MD_fetch(nullptr, name, nullptr), name));
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    must(EVP_Digest(data.data(), data.size(), out.data(), &n, md.get(), nullptr), "EVP_Digest");
    out.resize(n);
    return out;
}

namespace {
Bytes runCipher(const EVP_CIPHER *cipher, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data,
                bool pad) {
    // OpenSSL receives the key as a bare pointer and reads as many bytes as the cipher needs, so a
    // shorter key must be stopped here.
    if (key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher))) fail("key length");
    Own<EVP_CIPHER_CTX> ctx(must(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
    // An empty iv is passed as null, for modes such as ECB that take none.
    must(EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                            nullptr),
         "CipherInit");
    EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
    // Padding adds at most one block, 16 bytes for SM4 and 8 for triple DES, so 32 spare bytes are
    // enough.
    Bytes out(data.size() + 32);
    int n1 = 0, n2 = 0;
    must(EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())), "CipherUpdate");
    // The final block goes right behind the n1 bytes already written. In ECB and CBC this step
    // fails, and so throws, when unpadded data is not a whole number of blocks or when the padding
    // is wrong on decryption.
    must(EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2), "CipherFinal");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}
}  // namespace

// The mode completes OpenSSL's cipher name, so "CBC" fetches "SM4-CBC" and a mode OpenSSL does not
// know throws.
Bytes sm4(const std::string &mode, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data, bool pad) {
    std::string name = "SM4-" + mode;
    Own<EVP_CIPHER> cipher(must(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr), name.c_str()));
    return runCipher(cipher.get(), encrypt, key, iv, data, pad);
}

Bytes des3(const std::string &mode, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data, bool pad) {
    static const EVP_CIPHER *const ecb = EVP_des_ede3_ecb(), *const cbc = EVP_des_ede3_cbc();
    // Any other mode has to be refused here, because the choice below would treat it as CBC. The
    // key must be the full 24 bytes, which runCipher checks.
    if (mode != "ECB" && mode != "CBC") fail("triple DES mode");
    return runCipher(mode == "ECB" ? ecb : cbc, encrypt, key, iv, data, pad);
}

// ---------------------------------------------------------------- certificates

Bytes certificateDer(EVP_PKEY *subject, EVP_PKEY *issuer, const std::string &cn, long serial) {
    // Errors other code left on this thread's queue can make the signing
    // step report failure.
    ERR_clear_error();
    // Without an issuer the certificate is signed with the subject's own key, and cn then appears
    // as the issuer name as well.
    EVP_PKEY *key = issuer ? issuer : subject;
    Own<X509> x(must(X509_new(), "X509_new"));
    // The version field counts from zero, so 2 means X.509 v3.
    must(X509_set_version(x.get(), 2), "version");
    must(ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial), "serial");
    auto addCn = [](X509_NAME *name, const std::string &text) {
        must(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char *>(text.c_str()), -1, -1, 0),
             "CN");
    };
    addCn(X509_get_subject_name(x.get()), cn);
    addCn(X509_get_issuer_name(x.get()), issuer ? "conformance issuer" : cn);
    must(X509_gmtime_adj(X509_getm_notBefore(x.get()), 0) ? 1 : 0, "notBefore");
    // Valid for 365 days of 86400 seconds, starting at the moment of the call.
    must(X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400L * 365) ? 1 : 0, "notAfter");
    must(X509_set_pubkey(x.get(), subject), "pubkey");
    Own<EVP_MD_CTX> md(must(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    Own<EVP_PKEY_CTX> pctx = keyCtx(key);
    bool sm2 = EVP_PKEY_is_a(key, "SM2");
    // The signing key, not the subject's, decides the id and the digest: SM3 for SM2, SHA-256
    // otherwise. The - 1 drops the string's terminating zero, which would change the hash.
    if (sm2) must(EVP_PKEY_CTX_set1_id(pctx.get(), kDefaultSm2Id, sizeof kDefaultSm2Id - 1), "set1_id");
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    must(EVP_DigestSignInit(md.get(), nullptr, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key), "DigestSignInit");
    int signedLen = X509_sign_ctx(x.get(), md.get());
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    // The result is checked only after the detach, so that an exception does not destroy pctx
    // while md still points to it.
    must(signedLen, "X509_sign_ctx");
    unsigned char *der = nullptr;
    int n = i2d_X509(x.get(), &der);
    if (n <= 0) fail("i2d_X509");
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

Pkey certificatePublicKey(const Bytes &der) {
    const unsigned char *p = der.data();
    Own<X509> cert(must(d2i_X509(nullptr, &p, static_cast<long>(der.size())), "d2i_X509"));
    // X509_get_pubkey returns a reference of its own, so the key stays valid after cert is freed.
    return Pkey(must(X509_get_pubkey(cert.get()), "X509_get_pubkey"));
}

}  // namespace skfconf
