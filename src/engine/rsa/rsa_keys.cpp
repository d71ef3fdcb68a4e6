// RSA key records: loading them into OpenSSL keys and converting DER keys.
#include <cstring>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include "base/engine_log.h"
#include "engine/rsa/internal.h"

using namespace tevo::engine;

namespace {

// Decodes a DER RSA key in its PKCS#1 form (RSAPublicKey or RSAPrivateKey).
// The input must be exactly the key's DER: OpenSSL's decoders also take
// other structures (SubjectPublicKeyInfo, PKCS#8) and lax encodings, so the
// key is encoded again and must give back the input byte for byte.
RsaKeyPtr decodePkcs1(const uint8_t *der, size_t len, int selection) {
    // The decoder stores the key through this pointer when it runs, so ownership passes to a smart
    // pointer only after decoding, which also frees a key that a later check rejects.
    EVP_PKEY *raw = nullptr;
    DecoderCtxPtr dctx(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA", selection, nullptr, nullptr));
    if (!dctx) return nullptr;
    const unsigned char *p = der;
    size_t left = len;
    int ok = OSSL_DECODER_from_data(dctx.get(), &p, &left);
    RsaKeyPtr key(raw);
    if (ok != 1 || left != 0 || !key) return nullptr;
    const bool isPrivate = selection == EVP_PKEY_KEYPAIR;
    // A null output pointer asks only for the length, so a re-encoding of another size is refused
    // before the buffer is allocated.
    int n = isPrivate ? i2d_PrivateKey(key.get(), nullptr) : i2d_PublicKey(key.get(), nullptr);
    if (n <= 0 || static_cast<size_t>(n) != len) return nullptr;
    std::vector<uint8_t> again(len);
    // The encoder advances the pointer it is given, so it gets a copy and the buffer's start stays
    // available for the comparison.
    unsigned char *q = again.data();
    int m = isPrivate ? i2d_PrivateKey(key.get(), &q) : i2d_PublicKey(key.get(), &q);
    bool same = m == n && std::memcmp(again.data(), der, len) == 0;
    // For a private key this buffer holds the whole secret encoding, so it is wiped whether or not
    // the bytes matched.
    OPENSSL_cleanse(again.data(), again.size());
    return same ? std::move(key) : nullptr;
}

// Returns a newly allocated number that the caller owns, or null when the key lacks the named
// component; the private-key conversion relies on that null to detect a missing third prime.
SecretBnPtr getBn(const EVP_PKEY *key, const char *name) {
    BIGNUM *b = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &b) != 1) return nullptr;
    return SecretBnPtr(b);
}

// Writes b right-aligned into a field of `cap` bytes ending at `fieldEnd`;
// false when it does not fit.
bool putRightAligned(const BIGNUM *b, uint8_t *fieldEnd, size_t cap) {
    // Leading bytes of the field are left untouched, so callers zero the record first. A 128-byte
    // number in a 256-byte field fills offsets 128..255. Zero takes no bytes and counts as
    // fitting, so callers that must refuse it test for it themselves.
    int n = BN_num_bytes(b);
    if (n < 0 || static_cast<size_t>(n) > cap) return false;
    return BN_bn2bin(b, fieldEnd - n) == n;
}

}  // namespace

size_t rsa::recordModulusLen(uint32_t bitLen) {
    // The division drops bits beyond a whole byte: 2048 gives 256 and 1024 gives 128, while
    // anything below 8 gives 0 and is refused like an oversized length.
    size_t k = bitLen / 8;
    return k > 256 ? 0 : k;
}

RsaKeyPtr rsa::keyFromComponents(const uint8_t *n, size_t nLen, const uint8_t *e, size_t eLen) {
    SecretBnPtr bn(BN_bin2bn(n, static_cast<int>(nLen), nullptr));
    SecretBnPtr be(BN_bin2bn(e, static_cast<int>(eLen), nullptr));
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    // BN_bin2bn accepts all-zero bytes and yields zero, so zero components have to be refused
    // explicitly here.
    if (!bn || !be || !bld || BN_is_zero(bn.get()) || BN_is_zero(be.get())) return nullptr;
    if (OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) != 1)
        return nullptr;
    // The builder refers to the pushed numbers until this conversion, so bn and be must stay alive
    // up to here.
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    EvpPkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !pctx || EVP_PKEY_fromdata_init(pctx.get()) != 1) return nullptr;
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_fromdata(pctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
    return RsaKeyPtr(raw);
}

RsaKeyPtr rsa::keyFromRecord(const GoaRsaPublicKey &rec) {
    size_t k = recordModulusLen(rec.BitLen);
    const uint8_t *modulusEnd = rec.Modulus + sizeof rec.Modulus;
    // For a BitLen of 1024, k is 128 and the modulus is read from offset 128 of its field; bytes
    // before that are ignored, as are the first 252 of the exponent field.
    const uint8_t *exponent = rec.PublicExponent + sizeof rec.PublicExponent - 4;
    return k ? keyFromComponents(modulusEnd - k, k, exponent, 4) : nullptr;
}

EngineResult rsa::certificateRsaKey(const uint8_t *cert, uint32_t certLen, RsaKeyPtr *key) {
    // d2i_X509 moves p past what it parsed, which is how the next check finds trailing bytes.
    const unsigned char *p = cert;
    X509Ptr x509(d2i_X509(nullptr, &p, certLen));
    if (!x509 || p != cert + certLen) return kErrCertParse;  // trailing bytes are not a certificate either
    EVP_PKEY *pub = X509_get_pubkey(x509.get());
    if (!pub) return kErrNoPublicKey;
    // X509_get_pubkey hands over its own reference, so it is wrapped before the type check to be
    // released on the early return too.
    RsaKeyPtr owned(pub);
    if (EVP_PKEY_get_base_id(pub) != EVP_PKEY_RSA) return kErrCertParse;
    *key = std::move(owned);
    return kOk;
}

std::string rsa::takeOpensslError() {
    char text[256] = "";
    // The entry has to be taken before the queue is cleared; without one, the text stays empty.
    unsigned long e = ERR_get_error();
    if (e) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

EngineResult TEVO_Openssl_SetRSAPublicKey(const GoaRsaPublicKey *pubKey, RsaKeyPtr *rsa) {
    EngineResult rv = kOk;
    if (!rsa || !pubKey || rsa::recordModulusLen(pubKey->BitLen) == 0) {
        rv = kErrArgument;
    } else {
        // The new key is built completely before the caller's pointer is replaced, so a failure
        // leaves the old key in place.
        RsaKeyPtr key = rsa::keyFromRecord(*pubKey);
        if (key) {
            *rsa = std::move(key);
        } else {
            ERR_clear_error();
            rv = kErrRsaKeyLoad;
        }
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_SetRSAPublicKey", rv);
    return rv;
}

EngineResult TEVO_Openssl_GM_RSAPubkey2DER(const RSAPUBLICKEYBLOB *pBlob, uint8_t *pbDer, uint32_t *puiDerLen) {
    EngineResult rv = kOk;
    // A null blob becomes length 0 here, so the single check on k below covers both a missing blob
    // and a bad BitLen.
    size_t k = pBlob ? rsa::recordModulusLen(pBlob->BitLen) : 0;
    if (!pbDer || !puiDerLen || k == 0) {
        rv = kErrArgument;
    } else {
        RsaKeyPtr key = rsa::keyFromComponents(pBlob->Modulus + sizeof pBlob->Modulus - k, k, pBlob->PublicExponent,
                                               sizeof pBlob->PublicExponent);
        int len = key ? i2d_PublicKey(key.get(), nullptr) : 0;
        // The limit is checked before anything is written because the caller passes no capacity.
        // The largest case is 261 bytes for a 2048-bit modulus with its sign byte, 7 for the
        // exponent and 4 of outer header, 272 in all.
        if (len <= 0 || static_cast<uint32_t>(len) > kRsaPublicKeyDerMaxLen) {
            rv = kErrRandomOrKey;
        } else {
            unsigned char *p = pbDer;
            if (i2d_PublicKey(key.get(), &p) != len)
                rv = kErrRandomOrKey;
            else
                *puiDerLen = static_cast<uint32_t>(len);
        }
        ERR_clear_error();
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_GM_RSAPubkey2DER", rv);
    return rv;
}

EngineResult TEVO_Openssl_DER2GOA_RSAPubkey(const uint8_t *pbDer, uint32_t uiDerLen, GoaRsaPublicKey *pubKey) {
    EngineResult rv = kOk;
    if (!pbDer || !uiDerLen || !pubKey) {
        rv = kErrArgument;
    } else {
        RsaKeyPtr key = decodePkcs1(pbDer, uiDerLen, EVP_PKEY_PUBLIC_KEY);
        SecretBnPtr n = key ? getBn(key.get(), OSSL_PKEY_PARAM_RSA_N) : nullptr;
        SecretBnPtr e = key ? getBn(key.get(), OSSL_PKEY_PARAM_RSA_E) : nullptr;
        ERR_clear_error();
        GoaRsaPublicKey rec;
        std::memset(&rec, 0, sizeof rec);
        // A zero modulus would pass putRightAligned as zero bytes, so it is refused separately.
        // The exponent is held to 4 bytes although its field has 256, because keyFromRecord reads
        // only the last 4 and would drop the rest.
        if (!n || !e || BN_is_zero(n.get()) || BN_num_bytes(e.get()) > 4 ||
            !putRightAligned(n.get(), rec.Modulus + sizeof rec.Modulus, sizeof rec.Modulus) ||
            !putRightAligned(e.get(), rec.PublicExponent + sizeof rec.PublicExponent, sizeof rec.PublicExponent)) {
            TEVO_ELOG_MSG("TEVO_Openssl_DER2GOA_RSAPubkey, d2i_RSAPublicKey error \n");
            tevo::elog::hexDump("pdata", pbDer, uiDerLen);
            rv = kErrConvert;
        } else {
            rec.AlgID = 0;
            // The length is rounded up to whole bytes, so a 1023-bit modulus is recorded as 1024,
            // which makes recordModulusLen return the number of bytes stored.
            rec.BitLen = static_cast<uint32_t>(8 * BN_num_bytes(n.get()));
            // Only the fields the record defines are written; the rest of the caller's zeroed record stays.
            pubKey->AlgID = rec.AlgID;
            pubKey->BitLen = rec.BitLen;
            std::memcpy(pubKey->Modulus, rec.Modulus, sizeof rec.Modulus);
            std::memcpy(pubKey->PublicExponent, rec.PublicExponent, sizeof rec.PublicExponent);
        }
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_DER2GOA_RSAPubkey", rv);
    return rv;
}

EngineResult TEVO_Openssl_DER2RSAPrivKeyBlob(const uint8_t *pbDer, uint32_t uiDerLen, RSAPRIVATEKEYBLOB *pBlob) {
    EngineResult rv = kOk;
    if (!pbDer || !uiDerLen || !pBlob) {
        rv = kErrArgument;
    } else {
        RsaKeyPtr key = decodePkcs1(pbDer, uiDerLen, EVP_PKEY_KEYPAIR);
        // Components are collected in a local record, so a failure halfway leaves the caller's
        // blob unchanged.
        RSAPRIVATEKEYBLOB rec;
        std::memset(&rec, 0, sizeof rec);
        struct Field {
            const char *name;
            uint8_t *field;
            size_t cap;
        } fields[] = {
            {OSSL_PKEY_PARAM_RSA_N, rec.Modulus, sizeof rec.Modulus},
            {OSSL_PKEY_PARAM_RSA_E, rec.PublicExponent, sizeof rec.PublicExponent},
            {OSSL_PKEY_PARAM_RSA_D, rec.PrivateExponent, sizeof rec.PrivateExponent},
            {OSSL_PKEY_PARAM_RSA_FACTOR1, rec.Prime1, sizeof rec.Prime1},
            {OSSL_PKEY_PARAM_RSA_FACTOR2, rec.Prime2, sizeof rec.Prime2},
            {OSSL_PKEY_PARAM_RSA_EXPONENT1, rec.Prime1Exponent, sizeof rec.Prime1Exponent},
            {OSSL_PKEY_PARAM_RSA_EXPONENT2, rec.Prime2Exponent, sizeof rec.Prime2Exponent},
            {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, rec.Coefficient, sizeof rec.Coefficient},
        };
        bool ok = key != nullptr;
        // Keys with more than two primes do not fit the record.
        if (ok) {
            SecretBnPtr third = getBn(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR3);
            if (third) ok = false;
        }
        SecretBnPtr n;
        for (const Field &f : fields) {
            if (!ok) break;
            SecretBnPtr b = getBn(key.get(), f.name);
            // Each component must be present, non-zero and within its field's capacity; the first
            // failure ends the loop at its next pass.
            ok = b && !BN_is_zero(b.get()) && putRightAligned(b.get(), f.field + f.cap, f.cap);
            // The modulus is kept past the loop because BitLen is derived from it afterwards.
            if (ok && f.field == rec.Modulus) n = std::move(b);
        }
        ERR_clear_error();
        if (!ok) {
            TEVO_ELOG_MSG("TEVO_Openssl_DER2RSAPrivKeyBlob->d2i_RSAPrivateKey\n");
            rv = kErrRandomOrKey;
        } else {
            // The copy below overwrites the whole blob, so the caller's AlgID is carried over
            // first.
            rec.AlgID = pBlob->AlgID;
            rec.BitLen = static_cast<uint32_t>(8 * BN_num_bytes(n.get()));
            std::memcpy(pBlob, &rec, sizeof rec);
        }
        // The local record holds the private exponent and primes, possibly only some of them after
        // a failure, so it is wiped on both paths.
        OPENSSL_cleanse(&rec, sizeof rec);
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_DER2RSAPrivKeyBlob", rv);
    return rv;
}
