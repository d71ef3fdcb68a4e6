/*
 * Generates RSA keys, moves them between EVP_PKEY, PKCS#1 DER and the fixed-size key blobs, and
 * runs the padded and raw operations. Blob fields hold big-endian numbers right-aligned behind
 * zeros: putBn writes them that way, and the readers use BitLen to find where each one starts. The
 * sign, verify, encrypt and decrypt functions check lengths against the modulus and then share
 * run, which picks the OpenSSL operation from two flags. Failures come back as null, false or an
 * empty buffer.
 */
#include "core/rsa_keys.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

namespace softskf {

namespace {

BnPtr getBn(EVP_PKEY *key, const char *name) {
    BIGNUM *bn = nullptr;
    // OpenSSL allocates the number when bn is null, and the caller owns it; BnPtr clears it on
    // release, which matters for the private parts.
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return nullptr;
    return BnPtr(bn);
}

bool putBn(const BIGNUM *bn, uint8_t *field, size_t fieldLen) {
    int n = BN_num_bytes(bn);
    if (n < 0 || static_cast<size_t>(n) > fieldLen) return false;
    // Pads on the left, so the exponent 65537 in a 4-byte field becomes 00 01 00 01.
    return BN_bn2binpad(bn, field, static_cast<int>(fieldLen)) == static_cast<int>(fieldLen);
}

BnPtr fieldBn(const uint8_t *p, size_t n) { return BnPtr(BN_bin2bn(p, static_cast<int>(n), nullptr)); }

// selection tells OpenSSL which parts to import, the public ones or the whole pair. The builder
// stays with the caller, and the numbers pushed into it must live until this call has converted
// them.
PkeyPtr fromParams(OSSL_PARAM_BLD *bld, int selection) {
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *pk = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pk, selection, params.get()) != 1)
        return nullptr;
    return PkeyPtr(pk);
}

// The flags select the operation: encrypt without priv is public encryption, priv without encrypt
// is decryption, both together sign, and neither recovers the signed data. outLen holds the
// capacity of out on entry and the bytes written on return.
bool run(EVP_PKEY *key, int padding, bool encrypt, bool priv, const uint8_t *in, size_t n, uint8_t *out,
         size_t &outLen) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) return false;
    int ok;
    if (encrypt && !priv) {
        ok = EVP_PKEY_encrypt_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) == 1 &&
             EVP_PKEY_encrypt(ctx.get(), out, &outLen, in, n) == 1;
    } else if (!encrypt && priv) {
        ok = EVP_PKEY_decrypt_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) == 1 &&
             EVP_PKEY_decrypt(ctx.get(), out, &outLen, in, n) == 1;
    } else if (encrypt && priv) {  // signature with the private key
        ok = EVP_PKEY_sign_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) == 1 &&
             EVP_PKEY_sign(ctx.get(), out, &outLen, in, n) == 1;
    } else {
        // Recovery hands back the data under the padding instead of a yes or no, which lets
        // rsaVerify compare it with its input.
        ok = EVP_PKEY_verify_recover_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) == 1 &&
             EVP_PKEY_verify_recover(ctx.get(), out, &outLen, in, n) == 1;
    }
    return ok;
}

}  // namespace

PkeyPtr rsaGenerate(uint32_t bits) { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{bits})); }

uint32_t rsaBits(EVP_PKEY *key) { return static_cast<uint32_t>(EVP_PKEY_get_bits(key)); }

Secret rsaPrivateDer(EVP_PKEY *key) {
    uint8_t *p = nullptr;
    int n = i2d_PrivateKey(key, &p);
    // i2d_PrivateKey allocates p itself and returns zero or less on failure; an empty Secret
    // therefore means the export failed.
    if (n <= 0) return Secret();
    Secret out(p, static_cast<size_t>(n));
    // Clears OpenSSL's own copy before freeing it, since a plain free would leave the private key
    // in the heap.
    OPENSSL_clear_free(p, static_cast<size_t>(n));
    return out;
}

Bytes rsaPublicDer(EVP_PKEY *key) {
    uint8_t *p = nullptr;
    int n = i2d_PublicKey(key, &p);
    if (n <= 0) return Bytes();
    // Takes ownership before the copy, so the buffer is released even if allocating the vector
    // throws.
    OsslBytesPtr own(p);
    return Bytes(p, p + n);
}

PkeyPtr rsaFromPrivateDer(const Secret &der) {
    // d2i advances the pointer it is given, so it gets a local copy rather than the start of the
    // buffer.
    const uint8_t *p = der.data();
    return PkeyPtr(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
}

PkeyPtr rsaFromPublicDer(const Bytes &der) {
    const uint8_t *p = der.data();
    return PkeyPtr(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
}

bool rsaToPublicBlob(EVP_PKEY *key, RSAPUBLICKEYBLOB &blob) {
    std::memset(&blob, 0, sizeof blob);
    BnPtr n = getBn(key, OSSL_PKEY_PARAM_RSA_N), e = getBn(key, OSSL_PKEY_PARAM_RSA_E);
    if (!n || !e) return false;
    blob.AlgID = SGD_RSA;
    // Rounded up to whole bytes: a 2047-bit modulus is recorded as 2048, which the readers need
    // because they reject a BitLen that is not a multiple of 8.
    blob.BitLen = static_cast<ULONG>(BN_num_bytes(n.get()) * 8);
    return putBn(n.get(), blob.Modulus, sizeof blob.Modulus) &&
           putBn(e.get(), blob.PublicExponent, sizeof blob.PublicExponent);
}

bool rsaToPrivateBlob(EVP_PKEY *key, RSAPRIVATEKEYBLOB &blob) {
    std::memset(&blob, 0, sizeof blob);
    // Runs parallel to fields below: entry i names the number that goes into field i, so reorder
    // both together.
    const char *names[] = {OSSL_PKEY_PARAM_RSA_N,        OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1,  OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    struct Field { uint8_t *p; size_t n; } fields[] = {
        {blob.Modulus, sizeof blob.Modulus},           {blob.PublicExponent, sizeof blob.PublicExponent},
        {blob.PrivateExponent, sizeof blob.PrivateExponent}, {blob.Prime1, sizeof blob.Prime1},
        {blob.Prime2, sizeof blob.Prime2},             {blob.Prime1Exponent, sizeof blob.Prime1Exponent},
        {blob.Prime2Exponent, sizeof blob.Prime2Exponent}, {blob.Coefficient, sizeof blob.Coefficient}};
    for (size_t i = 0; i < 8; ++i) {
        BnPtr v = getBn(key, names[i]);
        if (!v || !putBn(v.get(), fields[i].p, fields[i].n)) {
            // Some private numbers may already be in place when a later one is missing or too
            // long, so the whole blob is wiped before failing.
            OPENSSL_cleanse(&blob, sizeof blob);
            return false;
        }
        // Entry 0 is the modulus, whose byte length sets BitLen.
        if (i == 0) blob.BitLen = static_cast<ULONG>(BN_num_bytes(v.get()) * 8);
    }
    blob.AlgID = SGD_RSA;
    return true;
}

PkeyPtr rsaFromPublicBlob(const RSAPUBLICKEYBLOB &blob) {
    size_t nLen = blob.BitLen / 8;
    // Accepts 512 bits up to the size of the Modulus field. The upper bound also keeps the offset
    // below from wrapping.
    if (blob.BitLen % 8 || nLen < 64 || nLen > sizeof blob.Modulus) return nullptr;
    // For BitLen 1024, nLen is 128 and the number is the last 128 bytes of the field.
    BnPtr n = fieldBn(blob.Modulus + sizeof blob.Modulus - nLen, nLen);
    // Read over its full width, since leading zeros do not change the value.
    BnPtr e = fieldBn(blob.PublicExponent, sizeof blob.PublicExponent);
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!n || !e || BN_is_zero(e.get()) || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    return fromParams(bld.get(), EVP_PKEY_PUBLIC_KEY);
}

PkeyPtr rsaFromPrivateBlob(const RSAPRIVATEKEYBLOB &blob) {
    size_t nLen = blob.BitLen / 8;
    if (blob.BitLen % 8 || nLen < 64 || nLen > sizeof blob.Modulus) return nullptr;
    // The primes, their exponents and the coefficient are taken as half the modulus length: BitLen
    // 2048 gives nLen 256 and half 128.
    size_t half = nLen / 2;
    // Same order as names below. The array stays alive past fromParams, which the builder needs
    // because it refers to these numbers.
    BnPtr v[8] = {fieldBn(blob.Modulus + sizeof blob.Modulus - nLen, nLen),
                  fieldBn(blob.PublicExponent, sizeof blob.PublicExponent),
                  fieldBn(blob.PrivateExponent + sizeof blob.PrivateExponent - nLen, nLen),
                  fieldBn(blob.Prime1 + sizeof blob.Prime1 - half, half),
                  fieldBn(blob.Prime2 + sizeof blob.Prime2 - half, half),
                  fieldBn(blob.Prime1Exponent + sizeof blob.Prime1Exponent - half, half),
                  fieldBn(blob.Prime2Exponent + sizeof blob.Prime2Exponent - half, half),
                  fieldBn(blob.Coefficient + sizeof blob.Coefficient - half, half)};
    const char *names[] = {OSSL_PKEY_PARAM_RSA_N,        OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1,  OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld) return nullptr;
    // None of the eight numbers may be zero, so a blob with an unfilled component is refused
    // before OpenSSL sees it.
    for (size_t i = 0; i < 8; ++i)
        if (!v[i] || BN_is_zero(v[i].get()) || !OSSL_PARAM_BLD_push_BN(bld.get(), names[i], v[i].get())) return nullptr;
    PkeyPtr key = fromParams(bld.get(), EVP_PKEY_KEYPAIR);
    if (!key) return nullptr;
    // Refuse inconsistent records rather than compute with them.
    PkeyCtxPtr chk(EVP_PKEY_CTX_new(key.get(), nullptr));
    // Checks that the private and public halves belong together, which importing the numbers does
    // not prove.
    if (!chk || EVP_PKEY_pairwise_check(chk.get()) != 1) return nullptr;
    return key;
}

bool rsaSign(EVP_PKEY *key, const uint8_t *in, size_t n, Bytes &sig) {
    size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
    // Type 1 padding costs at least 11 bytes: 00 01, eight FF and a 00. A 2048-bit key therefore
    // signs at most 245 bytes.
    if (n + 11 > len) return false;
    sig.resize(len);
    if (!run(key, RSA_PKCS1_PADDING, true, true, in, n, sig.data(), len)) return false;
    // run has replaced len with the bytes written, so the buffer is trimmed to that.
    sig.resize(len);
    return true;
}

// Recovers the data from the signature and compares it with in, which must be the very bytes given
// to rsaSign, including any DigestInfo wrapper.
bool rsaVerify(EVP_PKEY *key, const uint8_t *in, size_t n, const uint8_t *sig, size_t sigLen) {
    size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
    if (sigLen != len) return false;
    Bytes out(len);
    if (!run(key, RSA_PKCS1_PADDING, false, false, sig, sigLen, out.data(), len)) return false;
    // len is now the recovered length, so a signature over shorter or longer data fails before the
    // bytes are compared.
    return len == n && CRYPTO_memcmp(out.data(), in, n) == 0;
}

bool rsaEncrypt(EVP_PKEY *key, const uint8_t *in, size_t n, Bytes &out) {
    size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
    // Type 2 padding has the same 11-byte minimum, with eight random nonzero bytes in place of the
    // FF run.
    if (n + 11 > len) return false;
    out.resize(len);
    if (!run(key, RSA_PKCS1_PADDING, true, false, in, n, out.data(), len)) return false;
    out.resize(len);
    return true;
}

bool rsaDecrypt(EVP_PKEY *key, const uint8_t *in, size_t n, Secret &out) {
    size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
    if (n != len) return false;
    // Decrypts into a local buffer as long as the modulus, so out changes on success alone and the
    // rest is wiped when the buffer shrinks.
    Secret buf(len);
    if (!run(key, RSA_PKCS1_PADDING, false, true, in, n, buf.data(), len)) return false;
    buf.resize(len);
    out = std::move(buf);
    return true;
}

bool rsaRawPublic(EVP_PKEY *key, const uint8_t *in, size_t n, Bytes &out) {
    size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
    // Without padding the input must fill the modulus exactly; shorter values have to be
    // zero-padded on the left by the caller.
    if (n != len) return false;
    out.resize(len);
    return run(key, RSA_NO_PADDING, true, false, in, n, out.data(), len);
}

bool rsaRawPrivate(EVP_PKEY *key, const uint8_t *in, size_t n, Secret &out) {
    size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
    if (n != len) return false;
    Secret buf(len);
    // The decrypt operation without padding is the bare private-key exponentiation, so it serves
    // for raw signing as well.
    if (!run(key, RSA_NO_PADDING, false, true, in, n, buf.data(), len)) return false;
    out = std::move(buf);
    return true;
}

}  // namespace softskf
