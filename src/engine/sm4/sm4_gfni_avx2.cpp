// SM4 kernel for AVX2 with GFNI: the S-box as GF2P8AFFINEQB into the AES
// field, then GF2P8AFFINEINVQB (inversion and the map out) (sm4_sbox_maps.h).
#include "engine/sm4/sm4_simd.h"

#if defined(TEVO_SM4_X86_KERNELS)

#include <immintrin.h>

#include "engine/sm4/sm4_sbox_maps.h"

#define TEVO_SM4_TARGET __attribute__((target("avx2,gfni")))

namespace tevo::engine::sm4::kernels {
namespace {

// 256-bit vectors for the block loops.
namespace wide {

#include "engine/sm4/sm4_avx2_ops.inc"

TEVO_SM4_TARGET inline Vec vSbox(Vec x) {
    const Vec in = _mm256_set1_epi64x(static_cast<long long>(maps::kGfniIn));
    const Vec out = _mm256_set1_epi64x(static_cast<long long>(maps::kGfniOut));
    return _mm256_gf2p8affineinv_epi64_epi8(_mm256_gf2p8affine_epi64_epi8(x, in, maps::kInConst), out,
                                            maps::kOutGfniConst);
}

constexpr int kWideGroups = 4;

#include "engine/sm4/sm4_simd_body.inc"

}  // namespace wide

// 128-bit vectors for one word at a time (the key schedule's S-box).
namespace narrow {

#include "engine/sm4/sm4_sse_ops.inc"

TEVO_SM4_TARGET inline Vec vSbox(Vec x) {
    const Vec in = _mm_set1_epi64x(static_cast<long long>(maps::kGfniIn));
    const Vec out = _mm_set1_epi64x(static_cast<long long>(maps::kGfniOut));
    return _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(x, in, maps::kInConst), out, maps::kOutGfniConst);
}

constexpr int kWideGroups = 1;

#include "engine/sm4/sm4_simd_body.inc"

}  // namespace narrow

}  // namespace

TEVO_SM4_TARGET void ecbGfniAvx2(const uint32_t *rk, const uint8_t *in, uint8_t *out, size_t blocks) {
    wide::cryptAll(rk, in, out, blocks);
}

TEVO_SM4_TARGET uint32_t sboxGfniAvx2(uint32_t w) { return narrow::sboxWord(w); }

}  // namespace tevo::engine::sm4::kernels

#endif
