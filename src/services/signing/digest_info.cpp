#include "services/signing/digest_info.h"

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
        case kHashMd5: return withMd5 ? std::span<const uint8_t>(kMd5Prefix) : std::span<const uint8_t>();
        default: return {};
    }
}

}  // namespace tevo::services::signing
