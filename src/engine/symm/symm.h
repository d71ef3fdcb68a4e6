// The engine's symmetric cipher contexts: OpenSSL's DES, triple DES, RC2, RC4
// and AES-128, and the engine's own SM4 (sm4_modes.h), behind one interface.
//
// Output capacity contract: the update, final and one-shot operations take no
// output capacity.  The caller's output buffer must hold the input length
// plus 16 bytes (one block of the largest cipher) for an update or a one-shot
// encryption, and 16 bytes for a final.  Streaming callers that feed pieces
// of 8192 bytes therefore need 8208 bytes per piece.  The IV is read without
// a length: 8 bytes for DES, triple DES and RC2, 16 for AES-128 and SM4.
//
// Input and output must not overlap: held bytes are written out before the
// rest of the input is read.
//
// Padding is PKCS#7 for every block mode: encryption always adds 1 .. block
// size bytes.  There is no one-shot decryption; decrypt with update + final.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/engine_result.h"

namespace tevo::engine {

// Algorithm types.
inline constexpr uint32_t kSymmDes = 100;
inline constexpr uint32_t kSymmTripleDes = 101;
inline constexpr uint32_t kSymmSsf33 = 102;  // device only
inline constexpr uint32_t kSymmSm1 = 103;    // device only
inline constexpr uint32_t kSymmRc2 = 104;
inline constexpr uint32_t kSymmRc4 = 105;
inline constexpr uint32_t kSymmAes128 = 107;
inline constexpr uint32_t kSymmSm4 = 108;

// Modes: 1 .. 4 for DES, triple DES and RC2; any for RC4; AES and SM4 have their own.
inline constexpr uint32_t kSymmModeEcb = 1;
inline constexpr uint32_t kSymmModeCbc = 2;
inline constexpr uint32_t kSymmModeCfb64 = 3;
inline constexpr uint32_t kSymmModeOfb64 = 4;
inline constexpr uint32_t kSymmModeAesEcb = 1071;
inline constexpr uint32_t kSymmModeAesCbc = 1072;
inline constexpr uint32_t kSymmModeSm4Ecb = 1081;
inline constexpr uint32_t kSymmModeSm4Cbc = 1082;

inline constexpr uint32_t kSymmDecrypt = 0;
inline constexpr uint32_t kSymmEncrypt = 1;

// Largest block of any cipher: the extra output an update or final may need.
inline constexpr uint32_t kSymmMaxBlockLen = 16;

}  // namespace tevo::engine

// Opaque context: an OpenSSL cipher context or an SM4 context.
struct EngineSymmCtx;
struct EngineSymmCtxDeleter {
    void operator()(EngineSymmCtx *ctx) const;
};
using EngineSymmCtxPtr = std::unique_ptr<EngineSymmCtx, EngineSymmCtxDeleter>;

// Creates a context for `uiAlgType` / `uiMode` and the direction (1 encrypt,
// 0 decrypt; an SM4 context serves either).  `uiKeyLen` must cover the key
// bytes of the cipher (8 DES, 24 triple DES, 16 otherwise); `pbIV` is
// required in modes 2 and 1082, read when present in the other modes that
// use one (3, 4, 1072; OpenSSL's zero IV otherwise), ignored in ECB and RC4.
// -501 bad argument, -502 / -105 no memory, -510 unsupported, -55 OpenSSL init failure.
EngineResult TEVO_Openssl_SymmAcquireContext(EngineSymmCtxPtr *ctx, uint32_t uiAlgType, uint32_t uiDirection,
                                             const uint8_t *pbKey, uint32_t uiKeyLen, const uint8_t *pbIV,
                                             uint32_t uiMode);

// Whole input encrypted and padded (update then final).
EngineResult TEVO_Openssl_Encrypt(EngineSymmCtx *ctx, const uint8_t *pbIn, uint32_t uiInLen, uint8_t *pbOut,
                                  uint32_t *puiOutLen);
EngineResult TEVO_Openssl_EncryptUpdate(EngineSymmCtx *ctx, const uint8_t *pbIn, uint32_t uiInLen, uint8_t *pbOut,
                                        uint32_t *puiOutLen);
EngineResult TEVO_Openssl_EncryptFinal(EngineSymmCtx *ctx, uint8_t *pbOut, uint32_t *puiOutLen);
EngineResult TEVO_Openssl_DecryptUpdate(EngineSymmCtx *ctx, const uint8_t *pbIn, uint32_t uiInLen, uint8_t *pbOut,
                                        uint32_t *puiOutLen);
// -57 (OpenSSL ciphers) or -160 / -164 (SM4) when the length or padding is wrong.
EngineResult TEVO_Openssl_DecryptFinal(EngineSymmCtx *ctx, uint8_t *pbOut, uint32_t *puiOutLen);

// Clears and frees the context (null is accepted); always 0.
EngineResult TEVO_Openssl_SymmReleaseCtx(EngineSymmCtx *ctx);
