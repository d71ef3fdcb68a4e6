// SM4 block cipher (GB/T 32907): key schedule, single blocks, and the ECB and
// CBC block loops used by the engine's SM4 contexts.
//
// The round function uses four precomputed tables that combine the S-box with
// the linear transform L, so a round costs four table look-ups and XORs.
// Independent blocks (ECB, CBC decryption) are processed four at a time to
// keep several look-up chains in flight.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::engine::sm4 {

inline constexpr size_t kBlockLen = 16;
inline constexpr size_t kKeyLen = 16;
inline constexpr size_t kRounds = 32;

// Round keys in the order they are applied: the encryption schedule for
// encryption, the same keys reversed for decryption.
struct RoundKeys {
    uint32_t rk[kRounds];
};

void expandEncryptKey(const uint8_t key[kKeyLen], RoundKeys *enc);
void expandDecryptKey(const uint8_t key[kKeyLen], RoundKeys *dec);

// One block through the 32 rounds with the given schedule (in and out may alias).
void cryptBlock(const RoundKeys &keys, const uint8_t in[kBlockLen], uint8_t out[kBlockLen]);

// `blocks` independent blocks (ECB); in and out may be the same buffer.
void cryptBlocks(const RoundKeys &keys, const uint8_t *in, uint8_t *out, size_t blocks);

// CBC over `blocks` blocks; `chain` holds the IV (or the previous ciphertext
// block) on entry and the last ciphertext block on return.  in and out may be
// the same buffer.
void cbcEncrypt(const RoundKeys &enc, uint8_t chain[kBlockLen], const uint8_t *in, uint8_t *out, size_t blocks);
void cbcDecrypt(const RoundKeys &dec, uint8_t chain[kBlockLen], const uint8_t *in, uint8_t *out, size_t blocks);

}  // namespace tevo::engine::sm4
