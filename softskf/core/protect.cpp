#include "core/protect.h"

#include "core/ossl.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace softskf {

void randomBytes(uint8_t *p, size_t n) {
    if (n && RAND_bytes(p, static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes");
}

Secret randomSecret(size_t n) {
    Secret s(n);
    randomBytes(s.data(), n);
    return s;
}

Bytes randomBytes(size_t n) {
    Bytes b(n);
    randomBytes(b.data(), n);
    return b;
}

PinDerivation derivePin(const std::string &pin, const Bytes &salt, uint32_t iterations) {
    Secret out(64);
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), 64, out.data()) != 1)
        throw std::runtime_error("PBKDF2");
    PinDerivation d;
    d.verifier.assign(out.data(), out.data() + 32);
    d.kek = Secret(out.data() + 32, 32);
    return d;
}

namespace {
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
}  // namespace

Bytes seal(const Secret &key, const uint8_t *plain, size_t n, const std::string &aad) {
    if (key.size() != 32) throw std::runtime_error("seal key");
    Bytes out(kNonce + n + kTag);
    randomBytes(out.data(), kNonce);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t *>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonce, &len, plain, static_cast<int>(n)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out.data() + kNonce + n) != 1)
        throw std::runtime_error("AES-GCM seal");
    return out;
}

bool unseal(const Secret &key, const Bytes &sealed, const std::string &aad, Secret &plain) {
    if (key.size() != 32 || sealed.size() < kNonce + kTag) return false;
    size_t n = sealed.size() - kNonce - kTag;
    Secret out(n);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    Bytes tag(sealed.end() - kTag, sealed.end());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t *>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data() + kNonce, static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1)
        return false;
    int fin = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1) return false;
    plain = std::move(out);
    return true;
}

}  // namespace softskf
