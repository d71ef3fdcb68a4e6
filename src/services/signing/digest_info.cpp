/*
 * Builds the block an RSA signature covers: a fixed prefix chosen by hash identifier, followed
 * directly by the digest. The digest is either computed in place or copied from the caller, and
 * the two lengths recorded beside the bytes let the block be viewed whole or as the digest alone.
 * An empty prefix is the sign of an unsupported hash.
 */
#include "services/signing/digest_info.h"

#include <cstring>

#include "base/log.h"
#include "saf.h"
#include "services/hash/hash.h"
#include "services/signing/signing.h"

namespace tevo::services::signing {

namespace {

constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                   0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                  0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

}  // namespace

std::span<const uint8_t> digestInfoPrefix(uint32_t hashAlgId, bool withMd5) {
    switch (hashAlgId) {
        case kHashSha1: return kSha1Prefix;
        case kHashSha256: return kSha256Prefix;
        // MD5 is given out only on request: makeDigestInfo passes false and so refuses it, while
        // S_SAF_SignHash passes true.
        case kHashMd5: return withMd5 ? std::span<const uint8_t>(kMd5Prefix) : std::span<const uint8_t>();
        default: return {};
    }
}

uint32_t makeDigestInfo(const char *routine, uint32_t hashAlgId, bool hashIt, const uint8_t *in, uint32_t inLen,
                        DigestInfoBlock *out) {
    const std::span<const uint8_t> prefix = digestInfoPrefix(hashAlgId, false);
    if (prefix.empty()) {
        TEVO_LOG_ERR("%s, uiTempHashAlgorithmID not support , uiTempHashAlgorithmID = %d\n", routine,
                     static_cast<int>(hashAlgId));
        return SAR_NotSupportYetErr;
    }
    std::memcpy(out->bytes, prefix.data(), prefix.size());
    out->prefixLen = static_cast<uint32_t>(prefix.size());
    // The digest goes right behind the prefix, because whole() returns both as one contiguous
    // range.
    uint8_t *digest = out->bytes + prefix.size();
    if (hashIt) {
        // Set before the call, as the same field carries the room offered to S_SAF_Hash and then
        // the digest's length.
        out->digestLen = kSafMaxDigestLen;
        if (uint32_t rv = S_SAF_Hash(hashAlgId, in, inLen, nullptr, 0, nullptr, 0, digest, &out->digestLen)) {
            TEVO_LOG_ERR("%s, S_SAF_Hash rv = 0x%08X\n", routine, rv);
            return rv;
        }
        return SAR_Ok;
    }
    // Subtracting from the buffer size avoids the overflow that adding to inLen could cause. The
    // 19-byte SHA-256 prefix leaves 1024 - 19 = 1005 bytes.
    if (inLen > sizeof out->bytes - prefix.size()) {
        TEVO_LOG_ERR("%s, digest too long, uiInDataLen = %u\n", routine, inLen);
        return SAR_IndataErr;
    }
    std::memcpy(digest, in, inLen);
    out->digestLen = inLen;
    return SAR_Ok;
}

}  // namespace tevo::services::signing
