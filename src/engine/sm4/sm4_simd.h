// SM4 many-block kernels on the vector unit: blocks are transposed so that
// each vector holds one state word of 8 (AVX2) or 16 (AVX-512) blocks, and
// the S-box is computed, not looked up (AES-NI or GFNI; sm4_sbox_maps.h), so
// the kernels take the same time whatever the key and data.
//
// Each block kernel runs the 32 rounds with the round keys in the order given
// (the encryption schedule encrypts, the reversed one decrypts) over `blocks`
// blocks, a multiple of its lane count; in and out may be the same buffer.
// The key schedule's S-box and (AVX-512) CBC encryption, serial by nature,
// use the same computed S-box one word at a time.
// Only call a kernel when the CPU has its features (sm4.cpp chooses).
#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TEVO_SM4_X86_KERNELS 1
#endif

namespace tevo::engine::sm4::kernels {

#if defined(TEVO_SM4_X86_KERNELS)
inline constexpr size_t kAvx2Lanes = 8;
inline constexpr size_t kAvx512Lanes = 16;

void ecbAesniAvx2(const uint32_t *rk, const uint8_t *in, uint8_t *out, size_t blocks);
void ecbGfniAvx2(const uint32_t *rk, const uint8_t *in, uint8_t *out, size_t blocks);
void ecbGfniAvx512(const uint32_t *rk, const uint8_t *in, uint8_t *out, size_t blocks);

// CBC encryption of any number of blocks, one after the other (`chain` as
// in sm4.h's cbcEncrypt).  Only with AVX-512: one block at a time is bound by
// the latency of a round, and the AVX2 kernels' (pshufb rotations, AESENCLAST
// between two shuffle maps) measured at less than half the speed of the
// tables, which CBC encryption therefore keeps there (sm4.h).
void cbcEncryptGfniAvx512(const uint32_t *rk, uint8_t chain[16], const uint8_t *in, uint8_t *out, size_t blocks);

// The S-box on each byte of a word (for the key schedule).
uint32_t sboxAesniAvx2(uint32_t w);
uint32_t sboxGfniAvx2(uint32_t w);
uint32_t sboxGfniAvx512(uint32_t w);
#endif

}  // namespace tevo::engine::sm4::kernels
