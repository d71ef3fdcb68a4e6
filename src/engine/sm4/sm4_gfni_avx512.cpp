// SM4 kernel for AVX-512 with GFNI: 16 blocks per group of four vectors, the
// S-box as in sm4_gfni_avx2.cpp, rotations and three-way XORs in one
// instruction each.
#include "engine/sm4/sm4_simd.h"

#if defined(TEVO_SM4_X86_KERNELS)

// GCC 12's AVX-512 headers start some intrinsics from a self-initialised
// "undefined" vector, which its own uninitialised-use warnings then flag.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "engine/sm4/sm4_sbox_maps.h"

// The target attribute enables these instruction sets per function. Code using the intrinsics has
// to carry it, down to the exported functions at the end, and those may run only on a CPU that has
// all four sets. AVX512BW is there for the 512-bit byte shuffle, AVX512VL for the 128-bit forms in
// narrow.
#define TEVO_SM4_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,gfni")))

namespace tevo::engine::sm4::kernels {
namespace {

// 512-bit vectors for the block loops.
namespace wide {

using Vec = __m512i;
// Four 16-byte blocks fit in one vector, so a group of four vectors carries 16. The shared body is
// included as text in both namespaces, so an operation changed here needs the same meaning in
// narrow.
constexpr size_t kVecBytes = 64;

TEVO_SM4_TARGET inline Vec vLoad(const uint8_t *p) { return _mm512_loadu_si512(p); }
TEVO_SM4_TARGET inline void vStore(uint8_t *p, Vec v) { _mm512_storeu_si512(p, v); }
TEVO_SM4_TARGET inline Vec vXor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
// 0x96 is the truth table of a three-way XOR: bits 1, 2, 4 and 7 are set, the indexes with an odd
// number of one bits.
TEVO_SM4_TARGET inline Vec vXor3(Vec a, Vec b, Vec c) { return _mm512_ternarylogic_epi32(a, b, c, 0x96); }
TEVO_SM4_TARGET inline Vec vBcast32(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
TEVO_SM4_TARGET inline Vec vBytes16(const uint8_t *p) {
    // The byte shuffle looks up within each 128-bit lane, so the 16-byte table is repeated in all
    // four lanes.
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
TEVO_SM4_TARGET inline Vec vShuffle(Vec a, Vec m) { return _mm512_shuffle_epi8(a, m); }
// Unpacking stays inside each 128-bit lane: words a0 a1 a2 a3 and b0 b1 b2 b3 give a0 b0 a1 b1
// here and a2 b2 a3 b3 in vUnpackHi32.
TEVO_SM4_TARGET inline Vec vUnpackLo32(Vec a, Vec b) { return _mm512_unpacklo_epi32(a, b); }
TEVO_SM4_TARGET inline Vec vUnpackHi32(Vec a, Vec b) { return _mm512_unpackhi_epi32(a, b); }
TEVO_SM4_TARGET inline Vec vUnpackLo64(Vec a, Vec b) { return _mm512_unpacklo_epi64(a, b); }
TEVO_SM4_TARGET inline Vec vUnpackHi64(Vec a, Vec b) { return _mm512_unpackhi_epi64(a, b); }

// The linear transform L on each 32-bit word: s XORed with itself rotated left by 2, 10, 18 and
// 24. For example, s = 1 gives 0x01040405.
TEVO_SM4_TARGET inline Vec vLinear(Vec s) {
    return vXor(vXor3(s, _mm512_rol_epi32(s, 2), _mm512_rol_epi32(s, 10)),
                vXor(_mm512_rol_epi32(s, 18), _mm512_rol_epi32(s, 24)));
}

// L(s) ^ q with the XORs in two levels after the rotations.
TEVO_SM4_TARGET inline Vec vLinearXor(Vec s, Vec q) {
    // Taking q into the second three-way XOR costs no more instructions than vLinear alone.
    return vXor(vXor3(s, _mm512_rol_epi32(s, 2), _mm512_rol_epi32(s, 10)),
                vXor3(_mm512_rol_epi32(s, 18), _mm512_rol_epi32(s, 24), q));
}

TEVO_SM4_TARGET inline uint32_t vLow32(Vec v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(v)));
}

TEVO_SM4_TARGET inline Vec vSbox(Vec x) {
    // Each 64-bit element holds the same 8x8 bit matrix, applied to the eight bytes beside it. The
    // first map moves a byte into the AES field because the next instruction inverts only in that
    // field; it then applies the map out. Zero inverts to zero, so it needs no special case.
    const Vec in = _mm512_set1_epi64(static_cast<long long>(maps::kGfniIn));
    const Vec out = _mm512_set1_epi64(static_cast<long long>(maps::kGfniOut));
    return _mm512_gf2p8affineinv_epi64_epi8(_mm512_gf2p8affine_epi64_epi8(x, in, maps::kInConst), out,
                                            maps::kOutGfniConst);
}

constexpr int kWideGroups = 4;

#include "engine/sm4/sm4_simd_body.inc"

}  // namespace wide

// 128-bit vectors (AVX-512VL) for one block at a time.
namespace narrow {

using Vec = __m128i;
constexpr size_t kVecBytes = 16;

TEVO_SM4_TARGET inline Vec vLoad(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
TEVO_SM4_TARGET inline void vStore(uint8_t *p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
TEVO_SM4_TARGET inline Vec vXor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
TEVO_SM4_TARGET inline Vec vXor3(Vec a, Vec b, Vec c) { return _mm_ternarylogic_epi32(a, b, c, 0x96); }
TEVO_SM4_TARGET inline Vec vBcast32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
TEVO_SM4_TARGET inline Vec vBytes16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
TEVO_SM4_TARGET inline Vec vShuffle(Vec a, Vec m) { return _mm_shuffle_epi8(a, m); }
TEVO_SM4_TARGET inline Vec vUnpackLo32(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
TEVO_SM4_TARGET inline Vec vUnpackHi32(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
TEVO_SM4_TARGET inline Vec vUnpackLo64(Vec a, Vec b) { return _mm_unpacklo_epi64(a, b); }
TEVO_SM4_TARGET inline Vec vUnpackHi64(Vec a, Vec b) { return _mm_unpackhi_epi64(a, b); }

TEVO_SM4_TARGET inline Vec vLinear(Vec s) {
    return vXor(vXor3(s, _mm_rol_epi32(s, 2), _mm_rol_epi32(s, 10)),
                vXor(_mm_rol_epi32(s, 18), _mm_rol_epi32(s, 24)));
}

// L(s) ^ q with the XORs in two levels after the rotations.
TEVO_SM4_TARGET inline Vec vLinearXor(Vec s, Vec q) {
    return vXor(vXor3(s, _mm_rol_epi32(s, 2), _mm_rol_epi32(s, 10)),
                vXor3(_mm_rol_epi32(s, 18), _mm_rol_epi32(s, 24), q));
}

TEVO_SM4_TARGET inline uint32_t vLow32(Vec v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Must agree with the wide vSbox byte for byte, since round keys derived through this one are used
// by the wide block loop.
TEVO_SM4_TARGET inline Vec vSbox(Vec x) {
    const Vec in = _mm_set1_epi64x(static_cast<long long>(maps::kGfniIn));
    const Vec out = _mm_set1_epi64x(static_cast<long long>(maps::kGfniOut));
    return _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(x, in, maps::kInConst), out,
                                            maps::kOutGfniConst);
}

constexpr int kWideGroups = 1;

#include "engine/sm4/sm4_simd_body.inc"

}  // namespace narrow

}  // namespace

// Serves both directions: the order of the round keys in rk alone decides between encryption and
// decryption.
TEVO_SM4_TARGET void ecbGfniAvx512(const uint32_t *rk, const uint8_t *in, uint8_t *out, size_t blocks) {
    wide::cryptAll(rk, in, out, blocks);
}

// Each block is XORed with the ciphertext before it, so blocks cannot run side by side and the
// 128-bit vectors are enough. rk must be the encryption schedule.
TEVO_SM4_TARGET void cbcEncryptGfniAvx512(const uint32_t *rk, uint8_t chain[16], const uint8_t *in, uint8_t *out,
                                          size_t blocks) {
    narrow::cbcEncryptAll(rk, chain, in, out, blocks);
}

TEVO_SM4_TARGET uint32_t sboxGfniAvx512(uint32_t w) { return narrow::sboxWord(w); }

}  // namespace tevo::engine::sm4::kernels

#endif
