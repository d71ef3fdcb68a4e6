// Protection at rest: random bytes, PIN hashing and key wrapping.
#pragma once

#include "core/bytes.h"

#include <string>

namespace softskf {

void randomBytes(uint8_t *p, size_t n);
Secret randomSecret(size_t n);
Bytes randomBytes(size_t n);

// PBKDF2-HMAC-SHA256 of a PIN: the first 32 bytes are the stored verifier,
// the last 32 the key that wraps the application key.  Neither alone gives
// the other.
struct PinDerivation {
    Bytes verifier;
    Secret kek;
};
PinDerivation derivePin(const std::string &pin, const Bytes &salt, uint32_t iterations);

// AES-256-GCM: nonce(12) ‖ ciphertext ‖ tag(16), authenticated with `aad`.
Bytes seal(const Secret &key, const uint8_t *plain, size_t n, const std::string &aad);
inline Bytes seal(const Secret &key, const Secret &plain, const std::string &aad) {
    return seal(key, plain.data(), plain.size(), aad);
}
// False when the data was not sealed under this key and aad.
bool unseal(const Secret &key, const Bytes &sealed, const std::string &aad, Secret &plain);

}  // namespace softskf
