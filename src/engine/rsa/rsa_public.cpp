// RSA public-key operations: raw encryption and decryption with a key
// record, PKCS#1 v1.5 encryption with a certificate's key.
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "base/engine_log.h"
#include "engine/rsa/internal.h"

using namespace tevo::engine;

namespace {

// RSA encryption with the given padding into exactly `cap` bytes; false when OpenSSL refuses.
bool publicEncrypt(EVP_PKEY *key, int padding, const uint8_t *in, size_t inLen, uint8_t *out, size_t cap,
                   size_t *outLen) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1)
        return false;
    // On entry n tells OpenSSL the room in the output buffer, and on return it holds the bytes
    // written; the caller's length is set only on success.
    size_t n = cap;
    if (EVP_PKEY_encrypt(ctx.get(), out, &n, in, inLen) != 1) return false;
    *outLen = n;
    return true;
}

// The shared front of the two raw operations: checks and the key.
EngineResult rawKey(const GoaRsaPublicKey *pubKey, const uint8_t *in, uint32_t inLen, const uint8_t *out,
                    const uint32_t *outLen, RsaKeyPtr *key) {
    if (!pubKey || !in || !out || !outLen) return kErrArgument;
    size_t k = rsa::recordModulusLen(pubKey->BitLen);
    // Unpadded RSA works on a block of exactly the modulus length, so a 2048-bit record takes 256
    // input bytes, neither more nor fewer.
    if (k == 0 || inLen != k) return kErrArgument;
    *key = rsa::keyFromRecord(*pubKey);
    if (!*key) {
        ERR_clear_error();
        return kErrRsaKeyLoad;
    }
    return kOk;
}

}  // namespace

// Uses OpenSSL's verify-recover operation, which applies the public key to a signature and returns
// the recovered block, with the padding removed if one was chosen.
bool rsa::publicDecrypt(EVP_PKEY *key, int padding, const uint8_t *in, size_t inLen, std::vector<uint8_t> *out) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1)
        return false;
    // The first call only reports an upper bound for the output size.
    size_t n = 0;
    if (EVP_PKEY_verify_recover(ctx.get(), nullptr, &n, in, inLen) != 1) return false;
    out->assign(n, 0);
    if (EVP_PKEY_verify_recover(ctx.get(), out->data(), &n, in, inLen) != 1) return false;
    // Unpadding can return fewer bytes than that bound, so the vector is cut to the real length.
    out->resize(n);
    return true;
}

EngineResult TEVO_Openssl_RSAPublicEncrypt(const GoaRsaPublicKey *pubKey, const uint8_t *pbIn, uint32_t uiInLen,
                                           uint8_t *pbOut, uint32_t *puiOutLen) {
    RsaKeyPtr key;
    EngineResult rv = rawKey(pubKey, pbIn, uiInLen, pbOut, puiOutLen, &key);
    if (rv == kOk) {
        size_t n = 0;
        // The input length doubles as the output capacity, since rawKey has already matched it to
        // the record's modulus length.
        if (publicEncrypt(key.get(), RSA_NO_PADDING, pbIn, uiInLen, pbOut, uiInLen, &n))
            *puiOutLen = static_cast<uint32_t>(n);
        else
            rv = kErrRsaEncrypt;
        ERR_clear_error();
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_RSAPublicEncrypt", rv);
    return rv;
}

EngineResult TEVO_Openssl_RSAPublicDecrypt(const GoaRsaPublicKey *pubKey, const uint8_t *pbIn, uint32_t uiInLen,
                                           uint8_t *pbOut, uint32_t *puiOutLen) {
    RsaKeyPtr key;
    EngineResult rv = rawKey(pubKey, pbIn, uiInLen, pbOut, puiOutLen, &key);
    if (rv == kErrRsaKeyLoad) return rv;  // not logged
    if (rv == kOk) {
        std::vector<uint8_t> block;
        // The result goes through a local block, so the caller's buffer, which is only promised to
        // hold the input length, is written only after the size is checked.
        if (rsa::publicDecrypt(key.get(), RSA_NO_PADDING, pbIn, uiInLen, &block) && block.size() <= uiInLen) {
            std::memcpy(pbOut, block.data(), block.size());
            *puiOutLen = static_cast<uint32_t>(block.size());
        } else {
            rv = kErrRsaDecryptOrVerify;
        }
        ERR_clear_error();
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_RSAPublicDecrypt", rv);
    return rv;
}

EngineResult TEVO_Openssl_RSAPublicKeyEncByCert(const uint8_t *pbCert, uint32_t uiCertLen, const uint8_t *pbIn,
                                                uint32_t uiInLen, uint8_t *pbOut, uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    RsaKeyPtr key;
    if (!pbCert || !uiCertLen || !pbIn || !pbOut || !puiOutLen) {
        rv = kErrArgument;
    } else if ((rv = rsa::certificateRsaKey(pbCert, uiCertLen, &key)) == kOk) {
        // The output capacity is taken from the certificate's key, so the caller's buffer must
        // hold that many bytes.
        size_t k = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
        size_t n = 0;
        // PKCS#1 v1.5 padding needs at least 11 bytes. With k of 256, 245 bytes is the longest
        // input accepted, 246 to 256 stop here, and longer input is left for OpenSSL to refuse.
        // Widening to size_t comes before the addition so that, where size_t is 64 bits, a huge
        // length cannot wrap.
        if (size_t{uiInLen} + 10 >= k && uiInLen <= k)
            rv = kErrArgument;
        else if (publicEncrypt(key.get(), RSA_PKCS1_PADDING, pbIn, uiInLen, pbOut, k, &n))
            *puiOutLen = static_cast<uint32_t>(n);
        else
            rv = kErrRsaEncrypt;
    }
    // Certificate parsing can also leave errors queued, so the queue is cleared on every path and
    // later calls do not see them.
    ERR_clear_error();
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_RSAPublicKeyEncByCert", rv);
    return rv;
}
