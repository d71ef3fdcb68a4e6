// The engine's message digests: MD5, SHA-1 and SHA-256 through OpenSSL, SM3
// through the engine's own implementation (sm3.h), MDC2 over OpenSSL's DES
// (digest_mdc2.h); one-shot and streaming.
//
// Output capacity contract: HashFinal and Hash take no output capacity; the
// caller's buffer must hold the type's digest length (at most 32 bytes,
// kEngineMaxDigestLen).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/engine_result.h"

namespace tevo::engine {

// Engine digest types (the SAF layer maps SGD_SM3 1 -> 4, SGD_SHA1 2 -> 3, SGD_SHA256 4 -> 5).
inline constexpr uint32_t kDigestMdc2 = 1;  // needs DES from the legacy provider, else -510
inline constexpr uint32_t kDigestMd5 = 2;
inline constexpr uint32_t kDigestSha1 = 3;
inline constexpr uint32_t kDigestSm3 = 4;
inline constexpr uint32_t kDigestSha256 = 5;

inline constexpr uint32_t kEngineMaxDigestLen = 32;

// Digest length of a type (16, 16, 20, 32, 32), 0 for an unknown type.
uint32_t digestLength(uint32_t type);

}  // namespace tevo::engine

// The engine type and that digest's running state.
struct EngineHashCtx;
struct EngineHashCtxDeleter {
    void operator()(EngineHashCtx *ctx) const;
};
using EngineHashCtxPtr = std::unique_ptr<EngineHashCtx, EngineHashCtxDeleter>;

// -501 for a type outside 1..5, -502 no memory, -510 when the digest is not
// available (MDC2 without OpenSSL's legacy provider).
EngineResult TEVO_Openssl_HashAcquireContext(EngineHashCtxPtr *ctx, uint32_t uiType);
// -501 when the context or the data pointer is missing.
EngineResult TEVO_Openssl_HashUpdate(EngineHashCtx *ctx, const uint8_t *pbData, uint32_t uiDataLen);
// Writes the digest (see the capacity contract) and its length; afterwards the
// context can only be released.
EngineResult TEVO_Openssl_HashFinal(EngineHashCtx *ctx, uint8_t *pbOut, uint32_t *puiOutLen);
// Frees the state and the record (null is accepted); always 0.
EngineResult TEVO_Openssl_HashReleaseCtx(EngineHashCtx *ctx);

// One-shot digest; -501 when the data, the buffer or the length is missing,
// -510 for an unknown or unavailable type.
EngineResult TEVO_Openssl_Hash(uint32_t uiType, const uint8_t *pbData, uint32_t uiDataLen, uint8_t *pbOut,
                               uint32_t *puiOutLen);
