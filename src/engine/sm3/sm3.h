// SM3 message digest (GB/T 32905), the engine's own implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::engine::sm3 {

inline constexpr size_t kDigestLen = 32;
inline constexpr size_t kBlockLen = 64;

struct Ctx {
    uint32_t state[8];
    uint64_t totalLen;       // bytes hashed so far
    uint8_t block[kBlockLen];
    size_t blockLen;         // bytes waiting in `block`
};

void init(Ctx *ctx);
void update(Ctx *ctx, const void *data, size_t len);
void final(Ctx *ctx, uint8_t out[kDigestLen]);   // also wipes the context
void digest(const void *data, size_t len, uint8_t out[kDigestLen]);

}  // namespace tevo::engine::sm3
