// PKCS#1 v1.5 DigestInfo prefixes placed before a digest for RSA signing.
#pragma once

#include <cstdint>
#include <span>

namespace tevo::services::signing {

// The prefix of a hash identifier: 2 (SHA-1), 4 (SHA-256), and with
// `withMd5` also 64 (MD5).  Empty for anything else.
std::span<const uint8_t> digestInfoPrefix(uint32_t hashAlgId, bool withMd5);

// What an RSA signature signs: prefix ‖ digest, in room for any of them.
struct DigestInfoBlock {
    uint8_t bytes[1024];
    uint32_t prefixLen = 0;
    uint32_t digestLen = 0;
    std::span<const uint8_t> whole() const { return {bytes, prefixLen + digestLen}; }
    std::span<const uint8_t> digest() const { return {bytes + prefixLen, digestLen}; }
};

// The DigestInfo of hash identifier 2 or 4 over `in`: hashed when `hashIt`,
// otherwise `in` is the digest.  Failures are logged with `routine`:
// SAR_NotSupportYetErr ("<routine>, uiTempHashAlgorithmID not support ..."),
// the digest's codes ("<routine>, S_SAF_Hash rv = ..."), SAR_IndataErr for a
// digest too long ("<routine>, digest too long, uiInDataLen = %u\n").
uint32_t makeDigestInfo(const char *routine, uint32_t hashAlgId, bool hashIt, const uint8_t *in, uint32_t inLen,
                        DigestInfoBlock *out);

}  // namespace tevo::services::signing
