// PKCS#1 v1.5 DigestInfo prefixes placed before a digest for RSA signing.
#pragma once

#include <cstdint>
#include <span>

namespace tevo::services::signing {

// The prefix of a hash identifier: 2 (SHA-1), 4 (SHA-256), and with
// `withMd5` also 64 (MD5).  Empty for anything else.
std::span<const uint8_t> digestInfoPrefix(uint32_t hashAlgId, bool withMd5);

}  // namespace tevo::services::signing
