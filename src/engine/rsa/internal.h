// Helpers shared by the engine's RSA operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rsa/rsa.h"

namespace tevo::engine::rsa {

// Modulus bytes of a record's BitLen, or 0 when BitLen is 0 or above 2048.
size_t recordModulusLen(uint32_t bitLen);

// An RSA public key from big-endian n and e; null when either is zero or OpenSSL refuses.
RsaKeyPtr keyFromComponents(const uint8_t *n, size_t nLen, const uint8_t *e, size_t eLen);

// The key of a record whose BitLen is in range: n is the BitLen / 8 bytes
// ending at offset 264, e the 4 bytes at 516..519.
RsaKeyPtr keyFromRecord(const GoaRsaPublicKey &rec);

// The RSA key of a DER certificate: -27 when the certificate does not parse
// (or is followed by other bytes) or its key is not RSA, -48 when it has no
// usable key.
EngineResult certificateRsaKey(const uint8_t *cert, uint32_t certLen, RsaKeyPtr *key);

// The public-key operation with the given padding (RSA_NO_PADDING or
// RSA_PKCS1_PADDING, type 1 unpadding); false when OpenSSL refuses.
bool publicDecrypt(EVP_PKEY *key, int padding, const uint8_t *in, size_t inLen, std::vector<uint8_t> *out);

// The oldest queued OpenSSL error as text (empty when none); clears the queue.
std::string takeOpensslError();

}  // namespace tevo::engine::rsa
