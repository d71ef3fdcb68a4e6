// Protection at rest: random bytes, PIN hashing and key wrapping.
#pragma once

#include "core/bytes.h"

#include <string>

namespace softskf {

void randomBytes(uint8_t *p, size_t n);
Secret randomSecret(size_t n);
Bytes randomBytes(size_t n);

// How a PIN record turns its PIN into a verifier (stored) and a key that
// wraps the application key (never stored).  Neither gives the other.  The
// record names its derivation and its iteration count, so records made
// under an older rule keep working.
enum class PinKdf : uint32_t {
    // 64 bytes of PBKDF2-HMAC-SHA256: verifier the first 32, key the last
    // 32.  Stores made before records named their derivation hold these; a
    // login costs two PBKDF2 blocks while a guess at the verifier costs one.
    Pbkdf2Wide = 1,
    // One 32-byte PBKDF2-HMAC-SHA256 block, then verifier and key as HMACs
    // of it under two labels: a login costs what a guess costs.
    Pbkdf2Hmac = 2,
};
struct PinDerivation {
    Bytes verifier;
    Secret kek;
};
// Throws for an unknown derivation or an iteration count PBKDF2 cannot take.
PinDerivation derivePin(const std::string &pin, const Bytes &salt, uint32_t iterations, PinKdf kdf);
// Compares a derived verifier with a stored one in constant time.
bool verifierMatches(const PinDerivation &d, const Bytes &stored);

// AES-256-GCM: nonce(12) ‖ ciphertext ‖ tag(16), authenticated with `aad`.
Bytes seal(const Secret &key, const uint8_t *plain, size_t n, const std::string &aad);
inline Bytes seal(const Secret &key, const Secret &plain, const std::string &aad) {
    return seal(key, plain.data(), plain.size(), aad);
}
// False when the data was not sealed under this key and aad.
bool unseal(const Secret &key, const Bytes &sealed, const std::string &aad, Secret &plain);

}  // namespace softskf
