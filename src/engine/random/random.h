// Random bytes from OpenSSL's generator.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"

// Most bytes one call serves.
inline constexpr uint32_t kEngineMaxRandomLen = 0xEFFFF;

// Writes `uiLen` random bytes to `pbOut` (which must hold them).  0 bytes
// succeed with nothing written.  -501 when the buffer is missing or the
// length exceeds kEngineMaxRandomLen; -10 when the generator cannot supply.
EngineResult TEVO_Openssl_GenRandom(uint32_t uiLen, uint8_t *pbOut);
