// SM4 block cipher (GB/T 32907): key schedule, single blocks, and the ECB and
// CBC block loops used by the engine's SM4 contexts.
//
// The block loops go through the fastest kernel the CPU has, chosen once at
// run time: GFNI with AVX-512 (16 blocks at a time), GFNI with AVX2 or AES-NI
// with AVX2 (8 blocks) for independent blocks (ECB both ways, CBC
// decryption), and the kernel's S-box for the key schedule; all of them
// compute the S-box, in constant time (sm4_simd.h).  CBC encryption, serial
// by nature, runs one block after the other through the GFNI/AVX-512 kernel
// too; with AVX2 only, a block at a time through the vector unit measured at
// less than half the tables' speed, so there (and on the portable path, and
// in cryptBlock() everywhere) it uses four precomputed tables that combine
// the S-box with the linear transform L: a round costs four table look-ups
// and XORs, indexed by key- and data-dependent bytes.  The portable block
// loops run four blocks side by side to keep several look-up chains in
// flight.  A constant-time portable S-box (inversion in GF(2^8) on the four
// bytes of a word at once) measured about 150 times slower than the tables
// (bench/bench_sm4.cpp), so the portable path keeps the tables.
//
// The kernel can be forced, for tests and measurements: forcePath() in the
// process, or the environment variable TEVO_SM4_PATH (portable, aesni-avx2,
// gfni-avx2, gfni-avx512), read once at the first automatic choice; a path
// the CPU lacks is never taken (forcePath() refuses it, the variable falls
// back to the automatic choice).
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

enum class Path : int { Auto = 0, Portable, AesniAvx2, GfniAvx2, GfniAvx512 };

// Compiled in and usable on this CPU (Auto and Portable always are).
bool pathAvailable(Path path);
// Makes the block loops use `path` from now on, process-wide (Auto: back to
// the automatic choice); false, and nothing changed, when it is unavailable.
bool forcePath(Path path);
// The path in use (never Auto).
Path activePath();
const char *pathName(Path path);

// CBC over `blocks` blocks; `chain` holds the IV (or the previous ciphertext
// block) on entry and the last ciphertext block on return.  in and out may be
// the same buffer.
void cbcEncrypt(const RoundKeys &enc, uint8_t chain[kBlockLen], const uint8_t *in, uint8_t *out, size_t blocks);
void cbcDecrypt(const RoundKeys &dec, uint8_t chain[kBlockLen], const uint8_t *in, uint8_t *out, size_t blocks);

}  // namespace tevo::engine::sm4
