// SM2 public-key encryption (GB/T 32918.4).
//
// Output: 0x04 || x1 || y1 || C3 || C2, message length + 97 bytes.
// Buffer contract: there is no capacity argument; pucOut must hold
// uiMsgLen + 97 bytes, which the callers reserve before calling.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"
#include "skf.h"

inline constexpr uint32_t kSm2CipherOverhead = 97;   // 0x04, x1, y1, C3

// pubKey in engine form.  -501 for a missing argument, an empty message or
// one too long for its ciphertext length to fit in 32 bits; -10 when no
// random scalar can be drawn or the key is not a point of the curve; -502.
EngineResult TEVO_Openssl_SM2_PublicEncrypt(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucMsg, uint32_t uiMsgLen,
                                            uint8_t *pucOut, uint32_t *puiOutLen);

// As above with the key of a DER certificate; -27 when the certificate does
// not parse or its key is not an uncompressed point.
EngineResult TEVO_Openssl_SM2_EncryptByCert(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucMsg,
                                            uint32_t uiMsgLen, uint8_t *pucOut, uint32_t *puiOutLen);

namespace tevo::engine::sm2 {

// The encryption with the ephemeral scalar k given (32 big-endian bytes,
// 1 <= k < n) instead of drawn: for known-answer tests.  Writes
// uiMsgLen + 97 bytes at pucOut.
EngineResult encryptWithScalar(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *pucMsg, uint32_t uiMsgLen,
                               const uint8_t k[32], uint8_t *pucOut);

}  // namespace tevo::engine::sm2
