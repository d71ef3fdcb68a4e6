// MDC-2 (ISO/IEC 10118-2) over DES, with zero padding of the last partial
// block and no length block, as OpenSSL's MDC2 computed it.  This OpenSSL
// build has no MDC2 of its own; DES comes from OpenSSL's legacy provider.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::engine::mdc2 {

inline constexpr size_t kDigestLen = 16;
inline constexpr size_t kBlockLen = 8;

struct Ctx {
    uint8_t h[kBlockLen];
    uint8_t hh[kBlockLen];
    uint8_t block[kBlockLen];
    size_t blockLen;  // bytes waiting in `block`
};

void init(Ctx *ctx);
// false when DES is not available.
bool update(Ctx *ctx, const uint8_t *data, size_t len);
bool final(Ctx *ctx, uint8_t out[kDigestLen]);  // also wipes the context

}  // namespace tevo::engine::mdc2
