// SM4 ECB and CBC streaming with PKCS#7 padding: the engine's SM4 context
// (`Sms4Ctx`) and its update / final operations.
//
// Output capacity contract (no capacity argument): an update writes at most
// the held bytes plus the input length rounded down to whole blocks, that is
// never more than input length + 16; a final writes at most 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_result.h"
#include "engine/sm4/sm4.h"

inline constexpr uint32_t kSms4Marker0 = 0x932765F1;
inline constexpr uint32_t kSms4Marker1 = 0xF90EB6A8;
inline constexpr uint32_t kSms4ModeEcb = 1;
inline constexpr uint32_t kSms4ModeCbc = 2;
inline constexpr uint32_t kSms4PadPkcs7 = 2;

struct Sms4Ctx {
    uint32_t marker[2];                         // kSms4Marker0, kSms4Marker1
    uint8_t key[tevo::engine::sm4::kKeyLen];
    uint8_t chain[tevo::engine::sm4::kBlockLen];  // IV, then the last ciphertext block (CBC)
    uint32_t mode;                              // kSms4ModeEcb or kSms4ModeCbc
    uint32_t padding;                           // always kSms4PadPkcs7
    uint8_t partial[tevo::engine::sm4::kBlockLen];
    uint32_t partialLen;                        // 0 .. 16 bytes held in `partial`
    uint8_t spare[20];
};
static_assert(sizeof(Sms4Ctx) == 88, "Sms4Ctx layout");

// The round keys of a context's key, both directions, expanded once when the
// context is filled and kept beside it for every later call.
struct Sms4Keys {
    tevo::engine::sm4::RoundKeys enc;
    tevo::engine::sm4::RoundKeys dec;
};

// Fills a context: markers, key, the IV as chaining value in CBC mode (zero in
// ECB; `iv` is then not read and may be null), mode and padding scheme; and
// its round keys.
void sms4InitContext(Sms4Ctx *ctx, Sms4Keys *keys, const uint8_t key[16], const uint8_t *iv, uint32_t mode);
bool sms4IsContext(const Sms4Ctx *ctx);
// Zeroes the whole context (key included) and its round keys.
void sms4WipeContext(Sms4Ctx *ctx, Sms4Keys *keys);

// Encryption: complete blocks out, the rest held (0 .. 15 bytes); the final
// pads the held bytes to one block.  -163 for a bad mode; the final gives
// -160 when more than 15 bytes are held.
EngineResult sms4EncryptUpdate(Sms4Ctx *ctx, const Sms4Keys &keys, const uint8_t *in, uint32_t inLen, uint8_t *out,
                               uint32_t *outLen);
EngineResult sms4EncryptFinal(Sms4Ctx *ctx, const Sms4Keys &keys, uint8_t *out, uint32_t *outLen);
// Update then final in one call; output capacity input length + 16.
EngineResult sms4Encrypt(Sms4Ctx *ctx, const Sms4Keys &keys, const uint8_t *in, uint32_t inLen, uint8_t *out,
                         uint32_t *outLen);

// Decryption: the last block is always held back (1 .. 16 bytes) for the
// final, which needs exactly 16 held bytes (-160) and a last plaintext byte
// of 1 .. 16 (-164).
EngineResult sms4DecryptUpdate(Sms4Ctx *ctx, const Sms4Keys &keys, const uint8_t *in, uint32_t inLen, uint8_t *out,
                               uint32_t *outLen);
EngineResult sms4DecryptFinal(Sms4Ctx *ctx, const Sms4Keys &keys, uint8_t *out, uint32_t *outLen);
