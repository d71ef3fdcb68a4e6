/*
 * Runs OpenSSL's EVP ciphers and public key encryption directly for the symmetric tests. The calls
 * differ in how they fail: opensslWrap throws, opensslUnwrap gives an empty result, and
 * opensslCipher throws when setup fails but gives an empty result when the data is refused.
 * Contexts belong to a single call and are freed on each way out, while fetched ciphers stay in
 * one process-wide map.
 */
#include "symm_peer.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace symm_test {

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};

// The map owns the cipher and callers only borrow the pointer, so they must not free it. A failed
// fetch leaves the slot empty, and the next call with that name tries again. The map has no lock.
const EVP_CIPHER *fetched(const std::string &name) {
    static std::map<std::string, std::unique_ptr<EVP_CIPHER, CipherFree>> cache;
    auto &slot = cache[name];
    if (!slot) slot.reset(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    if (!slot) throw std::runtime_error("OpenSSL has no cipher " + name);
    return slot.get();
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

}  // namespace

Bytes opensslCipher(const std::string &name, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &in) {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    // An empty IV goes in as null, which suits ECB. The key length is not checked here, so the key
    // must be as long as the cipher needs.
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), fetched(name), key.data(), iv.empty() ? nullptr : iv.data(),
                                   encrypt ? 1 : 0, nullptr) != 1)
        throw std::runtime_error("OpenSSL cipher init " + name);
    // Padding adds at most one block. With a 16-byte block, 16 bytes in give n = 16 and m = 16, so
    // 32 of the 48 bytes are kept.
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1)
        return {};
    out.resize(static_cast<size_t>(n + m));
    return out;
}

Bytes opensslWrap(const tevo::pki::Key &key, const Bytes &plain) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t n = 0;
    // With a null output the call only reports an upper bound for the size in n.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        (key.type() == tevo::pki::KeyType::Rsa && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &n, plain.data(), plain.size()) != 1)
        throw std::runtime_error("OpenSSL wrap init");
    Bytes out(n);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &n, plain.data(), plain.size()) != 1)
        throw std::runtime_error("OpenSSL wrap");
    // The second call sets n to the real length, and a DER-encoded SM2 ciphertext can be shorter
    // than the bound.
    out.resize(n);
    return out;
}

Bytes opensslUnwrap(const tevo::pki::Key &key, const Bytes &wrapped) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t n = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        (key.type() == tevo::pki::KeyType::Rsa && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &n, wrapped.data(), wrapped.size()) != 1)
        return {};
    Bytes out(n);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &n, wrapped.data(), wrapped.size()) != 1) return {};
    // For RSA the bound is about the modulus size, so a 16-byte session key has to be cut out of a
    // much larger buffer.
    out.resize(n);
    return out;
}

Bytes publicBlob(const tevo::pki::Key &key) {
    if (key.type() == tevo::pki::KeyType::Rsa) {
        RSAPUBLICKEYBLOB b = key.rsaPublicBlob();
        const auto *p = reinterpret_cast<const uint8_t *>(&b);
        return Bytes(p, p + sizeof b);
    }
    ECCPUBLICKEYBLOB b = key.eccPublicBlob();
    const auto *p = reinterpret_cast<const uint8_t *>(&b);
    return Bytes(p, p + sizeof b);
}

}  // namespace symm_test
