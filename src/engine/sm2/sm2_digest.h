// SM2 digests built on SM3: the signer identity digest ZA, the message
// digest e = SM3(ZA || M) of a signature, and the key derivation function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_result.h"
#include "engine/sm2/sm2_params.h"
#include "skf.h"

// The ID used by the engine itself when none is given (certificate checks).
inline constexpr char kSm2DefaultId[] = "1234567812345678";
inline constexpr uint32_t kSm2DefaultIdLen = 16;

// ZA = SM3(ENTL || ID || a || b || xG || yG || x || y), ENTL the ID's bit
// length as two big-endian bytes.  x and y are 32 bytes each; the ID may be
// empty but not missing, and at most 8191 bytes (ENTL has 16 bits).
// -501 for a missing or out-of-range argument.
EngineResult calculateZ_a(const uint8_t *pucID, uint32_t uiIDLen, const uint8_t *pucX, const uint8_t *pucY,
                          const Sm2EcParam *param, uint8_t pucZA[32]);

// ZA for the public key x || y, the first 64 bytes at pucPublicKey
// (uiPublicKeyLen below 64 is refused rather than read past).  Buffer
// contract: 32 bytes are written at pucZA; *puiZALen is set to 32.
EngineResult TEVO_Openssl_CalculateZA(const uint8_t *pucPublicKey, uint32_t uiPublicKeyLen, const uint8_t *pucID,
                                      uint32_t uiIDLen, uint8_t *pucZA, uint32_t *puiZALen);

// e = SM3(ZA || message) for an engine-form public key.  Writes 32 bytes at
// pucHash and sets *puiHashLen to 32.  The message must be non-empty.
EngineResult TEVO_Openssl_SM3_HashForSign(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucID, uint32_t uiIDLen,
                                          const uint8_t *pucMsg, uint32_t uiMsgLen, uint8_t *pucHash,
                                          uint32_t *puiHashLen);

// SM2 key derivation: SM3(Z || ct) for ct = 1, 2, ... as 32-bit big-endian
// counters, concatenated.  Buffer contract: pucKey receives whole 32-byte
// blocks, ceil(uiKeyBits / 256) * 32 bytes, of which the caller uses the
// first uiKeyBits / 8.  -501 for a missing argument or a zero length.
EngineResult KDF(const uint8_t *pucZ, uint32_t uiZLen, uint32_t uiKeyBits, uint8_t *pucKey);

namespace tevo::engine::sm2 {

// out = in XOR KDF(z, 8 * len bits), block by block without a scratch copy
// of the key stream (in and out may be the same buffer).  Returns false when
// the whole key stream is zero, which SM2 encryption must not use.
bool kdfXor(const uint8_t *z, size_t zLen, const uint8_t *in, uint8_t *out, size_t len);

}  // namespace tevo::engine::sm2
