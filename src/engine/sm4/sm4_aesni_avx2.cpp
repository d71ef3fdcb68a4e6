// SM4 kernel for AVX2 with AES-NI: the S-box through AESENCLAST between two
// affine maps done with nibble shuffles (sm4_sbox_maps.h).  AESENCLAST works
// on 128 bits here, so each 256-bit vector takes two.
#include "engine/sm4/sm4_simd.h"

#if defined(TEVO_SM4_X86_KERNELS)

#include <immintrin.h>

#include "engine/sm4/sm4_sbox_maps.h"

#define TEVO_SM4_TARGET __attribute__((target("avx2,aes")))

namespace tevo::engine::sm4::kernels {
namespace {

// 256-bit vectors for the block loops, AESENCLAST on each half.
namespace wide {

#include "engine/sm4/sm4_avx2_ops.inc"

// f(x) = lo[x & 15] ^ hi[x >> 4] on every byte.
TEVO_SM4_TARGET inline Vec affine(Vec x, const maps::NibbleTables &t) {
    const Vec mask = _mm256_set1_epi8(0x0f);
    const Vec lo = _mm256_and_si256(x, mask);
    const Vec hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), mask);
    return _mm256_xor_si256(vShuffle(vBytes16(t.lo), lo), vShuffle(vBytes16(t.hi), hi));
}

TEVO_SM4_TARGET inline Vec vSbox(Vec x) {
    const Vec y = vShuffle(affine(x, maps::kAesIn), vBytes16(maps::kInvShiftRows.data()));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(y), zero);
    const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(y, 1), zero);
    return affine(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), maps::kAesOut);
}

constexpr int kWideGroups = 4;

#include "engine/sm4/sm4_simd_body.inc"

}  // namespace wide

// 128-bit vectors for one word at a time (the key schedule's S-box).
namespace narrow {

#include "engine/sm4/sm4_sse_ops.inc"

TEVO_SM4_TARGET inline Vec affine(Vec x, const maps::NibbleTables &t) {
    const Vec mask = _mm_set1_epi8(0x0f);
    const Vec lo = _mm_and_si128(x, mask);
    const Vec hi = _mm_and_si128(_mm_srli_epi16(x, 4), mask);
    return _mm_xor_si128(vShuffle(vBytes16(t.lo), lo), vShuffle(vBytes16(t.hi), hi));
}

TEVO_SM4_TARGET inline Vec vSbox(Vec x) {
    const Vec y = vShuffle(affine(x, maps::kAesIn), vBytes16(maps::kInvShiftRows.data()));
    return affine(_mm_aesenclast_si128(y, _mm_setzero_si128()), maps::kAesOut);
}

constexpr int kWideGroups = 1;

#include "engine/sm4/sm4_simd_body.inc"

}  // namespace narrow

}  // namespace

TEVO_SM4_TARGET void ecbAesniAvx2(const uint32_t *rk, const uint8_t *in, uint8_t *out, size_t blocks) {
    wide::cryptAll(rk, in, out, blocks);
}

TEVO_SM4_TARGET uint32_t sboxAesniAvx2(uint32_t w) { return narrow::sboxWord(w); }

}  // namespace tevo::engine::sm4::kernels

#endif
