/*
 * Draws random bytes, turns PINs into a verifier and a wrapping key, and encrypts small records
 * with AES-256-GCM. derivePin runs PBKDF2 once and splits or expands the result, and
 * verifierMatches then compares the verifier half with a stored one. Library failures while
 * drawing, deriving or sealing throw, whereas unseal returns false, so a wrong key is an ordinary
 * result for its caller. No state is kept between calls.
 */
#include "core/protect.h"

#include "core/ossl.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace softskf {

void randomBytes(uint8_t *p, size_t n) {
    // Throwing keeps a caller from going on with a buffer that was not filled; a length of zero
    // succeeds without touching p.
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

namespace {

Secret pbkdf2(const std::string &pin, const Bytes &salt, uint32_t iterations, size_t n) {
    // The count comes from the caller's record and OpenSSL takes it as an int, so a larger value
    // would turn negative in the cast below.
    if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX))
        throw std::runtime_error("PIN record with " + std::to_string(iterations) + " iterations");
    Secret out(n);
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(n), out.data()) != 1)
        throw std::runtime_error("PBKDF2");
    return out;
}

Secret hmacSha256(const Secret &key, const std::string &label) {
    Secret out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char *>(label.data()), label.size(), out.data(), &n))
        throw std::runtime_error("HMAC-SHA256");
    // The buffer is sized for the longest digest, 64 bytes; SHA-256 fills 32 and the rest is cut
    // off.
    out.resize(n);
    return out;
}

}  // namespace

PinDerivation derivePin(const std::string &pin, const Bytes &salt, uint32_t iterations, PinKdf kdf) {
    PinDerivation d;
    switch (kdf) {
    case PinKdf::Pbkdf2Wide: {
        Secret out = pbkdf2(pin, salt, iterations, 64);
        d.verifier.assign(out.data(), out.data() + 32);
        d.kek = Secret(out.data() + 32, 32);
        return d;
    }
    case PinKdf::Pbkdf2Hmac: {
        Secret master = pbkdf2(pin, salt, iterations, 32);
        d.verifier = hmacSha256(master, "softskf-pin-verifier").bytes();
        d.kek = hmacSha256(master, "softskf-pin-wrapping-key");
        return d;
    }
    }
    // Reached when kdf holds a number outside the enumerators, which a cast from a stored integer
    // can produce.
    throw std::runtime_error("PIN record with unknown derivation " + std::to_string(static_cast<uint32_t>(kdf)));
}

bool verifierMatches(const PinDerivation &d, const Bytes &stored) {
    // Lengths are compared first because CRYPTO_memcmp reads stored.size() bytes from both sides.
    return d.verifier.size() == stored.size() && CRYPTO_memcmp(d.verifier.data(), stored.data(), stored.size()) == 0;
}

namespace {
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
}  // namespace

Bytes seal(const Secret &key, const uint8_t *plain, size_t n, const std::string &aad) {
    if (key.size() != 32) throw std::runtime_error("seal key");
    // A 32-byte plaintext gives 12 + 32 + 16 = 60 bytes.
    Bytes out(kNonce + n + kTag);
    // Each call needs a fresh nonce: repeating one under the same key breaks both the secrecy and
    // the authentication of GCM.
    randomBytes(out.data(), kNonce);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The update with a null output feeds the aad, which is authenticated but not stored, so
    // unseal must be given the same string.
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
    // Exactly 28 bytes is valid and holds an empty plaintext; anything shorter would make the
    // subtraction below wrap.
    if (key.size() != 32 || sealed.size() < kNonce + kTag) return false;
    size_t n = sealed.size() - kNonce - kTag;
    Secret out(n);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // Copied because the ctrl call takes a non-const pointer and sealed is const.
    Bytes tag(sealed.end() - kTag, sealed.end());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t *>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data() + kNonce, static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1)
        return false;
    int fin = 0;
    // The tag is checked here. Until then out holds unauthenticated data, so plain is assigned
    // afterwards and keeps its old value on failure.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1) return false;
    plain = std::move(out);
    return true;
}

}  // namespace softskf
