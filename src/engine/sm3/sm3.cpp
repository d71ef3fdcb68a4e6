// SM3 message digest (GB/T 32905).
//
// The compression function is fully unrolled: the 64 rounds are written out
// with the eight working variables renamed from round to round instead of
// shifted.  With SSE2 the message schedule is computed four words at a time
// on the vector unit, one group ahead of the rounds (computing all of a
// block's W and W' before its rounds measured slower here: the rounds then
// wait for the whole schedule); without SSE2, on the fly in a ring of 16
// words.  On x86 the same code
// is also compiled for BMI/BMI2 (three-operand rotate and and-not) and picked
// at run time (sm3.h: forcePath, TEVO_SM3_PATH).  On x86-64 outside Windows
// a hand-scheduled assembly version (sm3_x86_64.S) is the third path.  No
// allocation anywhere.
#include "engine/sm3/sm3.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevo::engine::sm3 {
namespace {

constexpr uint32_t rotl(uint32_t x, unsigned n) {
    n &= 31u;
    return n == 0 ? x : (x << n) | (x >> (32u - n));
}

// T_j rotated left by j (mod 32), the per-round constant of the standard.
struct RoundConstants {
    uint32_t t[64];
};

constexpr RoundConstants makeRoundConstants() {
    RoundConstants c{};
    for (unsigned j = 0; j < 64; ++j) {
        const uint32_t tj = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
        c.t[j] = rotl(tj, j);
    }
    return c;
}

constexpr RoundConstants kT = makeRoundConstants();

[[maybe_unused]] inline uint32_t load32be(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32be(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
[[maybe_unused]] inline uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

inline uint32_t ff0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t ff1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (z & (x ^ y)); }
inline uint32_t gg0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t gg1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }

// One round.  After it, the caller's next round passes (D, A, B, C, H, E, F, G):
// D receives TT1 (the new A), H receives P0(TT2) (the new E), and B and F are
// rotated in place to become the new C and G.  wj is W[j], wpj is
// W'[j] = W[j] ^ W[j+4].
//
// The chain from one round to the next runs through the new A and E; the
// order below keeps everything else off it: T_j is added to rotl(A, 12)
// before E arrives, and D + W'[j] and H + W[j] are summed while SS1 is being
// computed.
#define SM3_ROUND(A, B, C, D, E, F, G, H, FF, GG, j, wj, wpj)             \
    do {                                                                   \
        const uint32_t a12 = rotl(A, 12);                                  \
        const uint32_t ss1 = rotl((a12 + kT.t[j]) + E, 7);                 \
        const uint32_t ss2 = ss1 ^ a12;                                    \
        const uint32_t dw = D + (wpj);                                     \
        const uint32_t hw = H + (wj);                                      \
        const uint32_t tt1 = (FF(A, B, C) + dw) + ss2;                     \
        const uint32_t tt2 = (GG(E, F, G) + hw) + ss1;                     \
        B = rotl(B, 9);                                                    \
        F = rotl(F, 19);                                                   \
        D = tt1;                                                           \
        H = p0(tt2);                                                       \
    } while (0)

#if defined(__SSE2__)
// The schedule runs on the vector unit, four words (one group) at a time,
// one group ahead of the rounds, so that it overlaps with the scalar rounds
// instead of lengthening them.

inline __m128i rotl4(__m128i x, int n) { return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n)); }

inline __m128i p1x4(__m128i x) { return _mm_xor_si128(x, _mm_xor_si128(rotl4(x, 15), rotl4(x, 23))); }

// Words n .. n+3 of the eight words lo || hi.
template <int n>
inline __m128i words(__m128i lo, __m128i hi) {
    return _mm_or_si128(_mm_srli_si128(lo, 4 * n), _mm_slli_si128(hi, 16 - 4 * n));
}

// Four big-endian message words.
inline __m128i loadBe4(const uint8_t *p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}

// W[j .. j+3] from the four groups before it, W[j-16 .. j-1] = g0 .. g3.
// W[j+3] needs W[j] from the same group, so that lane is computed first
// without its rotl(W[j], 15) term; P1 is linear over XOR, so the missing
// P1(rotl(W[j], 15)) is XORed in afterwards.
inline __m128i nextGroup(__m128i g0, __m128i g1, __m128i g2, __m128i g3) {
    const __m128i m13 = words<3>(g0, g1);   // W[j-13 .. j-10]
    const __m128i m9 = words<3>(g1, g2);    // W[j-9 .. j-6]
    const __m128i m6 = words<2>(g2, g3);    // W[j-6 .. j-3]
    const __m128i m3 = _mm_srli_si128(g3, 4);   // W[j-3 .. j-1], 0
    __m128i x = p1x4(_mm_xor_si128(_mm_xor_si128(g0, m9), rotl4(m3, 15)));
    x = _mm_xor_si128(x, _mm_xor_si128(rotl4(m13, 7), m6));
    return _mm_xor_si128(x, p1x4(rotl4(_mm_slli_si128(x, 12), 15)));
}

// Rounds 4g .. 4g+3 with W from group `cur` and W' = cur ^ next, handed to
// the scalar rounds through two small aligned arrays.
#define SM3_GROUP(FF, GG, g, cur, next)                                                  \
    _mm_store_si128(reinterpret_cast<__m128i *>(w), cur);                                \
    _mm_store_si128(reinterpret_cast<__m128i *>(wp), _mm_xor_si128(cur, next));          \
    SM3_ROUND(a, b, c, d, e, f, g_, h, FF, GG, 4 * (g) + 0, w[0], wp[0]);                \
    SM3_ROUND(d, a, b, c, h, e, f, g_, FF, GG, 4 * (g) + 1, w[1], wp[1]);                \
    SM3_ROUND(c, d, a, b, g_, h, e, f, FF, GG, 4 * (g) + 2, w[2], wp[2]);                \
    SM3_ROUND(b, c, d, a, f, g_, h, e, FF, GG, 4 * (g) + 3, w[3], wp[3])

[[gnu::always_inline]] inline void compressBlocks(uint32_t state[8], const uint8_t *data, size_t blocks) {
    alignas(16) uint32_t w[4];
    alignas(16) uint32_t wp[4];
    while (blocks-- > 0) {
        // q0 .. q4: a sliding window over the 17 groups of W[0..67].
        __m128i q0 = loadBe4(data), q1 = loadBe4(data + 16), q2 = loadBe4(data + 32), q3 = loadBe4(data + 48);
        __m128i q4;
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g_ = state[6], h = state[7];
        SM3_GROUP(ff0, gg0, 0, q0, q1);
        SM3_GROUP(ff0, gg0, 1, q1, q2);
        SM3_GROUP(ff0, gg0, 2, q2, q3);
        q4 = nextGroup(q0, q1, q2, q3);
        SM3_GROUP(ff0, gg0, 3, q3, q4);
        q0 = nextGroup(q1, q2, q3, q4);
        SM3_GROUP(ff1, gg1, 4, q4, q0);
        q1 = nextGroup(q2, q3, q4, q0);
        SM3_GROUP(ff1, gg1, 5, q0, q1);
        q2 = nextGroup(q3, q4, q0, q1);
        SM3_GROUP(ff1, gg1, 6, q1, q2);
        q3 = nextGroup(q4, q0, q1, q2);
        SM3_GROUP(ff1, gg1, 7, q2, q3);
        q4 = nextGroup(q0, q1, q2, q3);
        SM3_GROUP(ff1, gg1, 8, q3, q4);
        q0 = nextGroup(q1, q2, q3, q4);
        SM3_GROUP(ff1, gg1, 9, q4, q0);
        q1 = nextGroup(q2, q3, q4, q0);
        SM3_GROUP(ff1, gg1, 10, q0, q1);
        q2 = nextGroup(q3, q4, q0, q1);
        SM3_GROUP(ff1, gg1, 11, q1, q2);
        q3 = nextGroup(q4, q0, q1, q2);
        SM3_GROUP(ff1, gg1, 12, q2, q3);
        q4 = nextGroup(q0, q1, q2, q3);
        SM3_GROUP(ff1, gg1, 13, q3, q4);
        q0 = nextGroup(q1, q2, q3, q4);
        SM3_GROUP(ff1, gg1, 14, q4, q0);
        q1 = nextGroup(q2, q3, q4, q0);
        SM3_GROUP(ff1, gg1, 15, q0, q1);
        state[0] ^= a;
        state[1] ^= b;
        state[2] ^= c;
        state[3] ^= d;
        state[4] ^= e;
        state[5] ^= f;
        state[6] ^= g_;
        state[7] ^= h;
        data += kBlockLen;
    }
    OPENSSL_cleanse(w, sizeof w);
    OPENSSL_cleanse(wp, sizeof wp);
}

#undef SM3_GROUP

#else   // no SSE2: the schedule in a ring of 16 words, interleaved with the rounds

// Schedule word W[j] for j >= 16, kept in the ring at w[j & 15].
#define SM3_EXPAND(w, j)                                                                     \
    (w[(j) & 15] = p1(w[((j) - 16) & 15] ^ w[((j) - 9) & 15] ^ rotl(w[((j) - 3) & 15], 15)) ^ \
                   rotl(w[((j) - 13) & 15], 7) ^ w[((j) - 6) & 15])

#define SM3_W(j) w[(j) & 15]
#define SM3_WP(j) (w[(j) & 15] ^ w[((j) + 4) & 15])

// Rounds j .. j+3.  The first twelve rounds find W[j+4] in the message
// words; from round 12 on, each round first produces W[j+4] in the ring.
#define SM3_R4_LOAD(FF, GG, j)                                                              \
    SM3_ROUND(a, b, c, d, e, f, g, h, FF, GG, (j) + 0, SM3_W((j) + 0), SM3_WP((j) + 0));    \
    SM3_ROUND(d, a, b, c, h, e, f, g, FF, GG, (j) + 1, SM3_W((j) + 1), SM3_WP((j) + 1));    \
    SM3_ROUND(c, d, a, b, g, h, e, f, FF, GG, (j) + 2, SM3_W((j) + 2), SM3_WP((j) + 2));    \
    SM3_ROUND(b, c, d, a, f, g, h, e, FF, GG, (j) + 3, SM3_W((j) + 3), SM3_WP((j) + 3))

#define SM3_R4_EXPAND(FF, GG, j)                                                            \
    SM3_EXPAND(w, (j) + 4);                                                                 \
    SM3_ROUND(a, b, c, d, e, f, g, h, FF, GG, (j) + 0, SM3_W((j) + 0), SM3_WP((j) + 0));    \
    SM3_EXPAND(w, (j) + 5);                                                                 \
    SM3_ROUND(d, a, b, c, h, e, f, g, FF, GG, (j) + 1, SM3_W((j) + 1), SM3_WP((j) + 1));    \
    SM3_EXPAND(w, (j) + 6);                                                                 \
    SM3_ROUND(c, d, a, b, g, h, e, f, FF, GG, (j) + 2, SM3_W((j) + 2), SM3_WP((j) + 2));    \
    SM3_EXPAND(w, (j) + 7);                                                                 \
    SM3_ROUND(b, c, d, a, f, g, h, e, FF, GG, (j) + 3, SM3_W((j) + 3), SM3_WP((j) + 3))

[[gnu::always_inline]] inline void compressBlocks(uint32_t state[8], const uint8_t *data, size_t blocks) {
    uint32_t w[16];
    while (blocks-- > 0) {
        for (int i = 0; i < 16; ++i) {
            w[i] = load32be(data + 4 * i);
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SM3_R4_LOAD(ff0, gg0, 0);
        SM3_R4_LOAD(ff0, gg0, 4);
        SM3_R4_LOAD(ff0, gg0, 8);
        SM3_R4_EXPAND(ff0, gg0, 12);
        SM3_R4_EXPAND(ff1, gg1, 16);
        SM3_R4_EXPAND(ff1, gg1, 20);
        SM3_R4_EXPAND(ff1, gg1, 24);
        SM3_R4_EXPAND(ff1, gg1, 28);
        SM3_R4_EXPAND(ff1, gg1, 32);
        SM3_R4_EXPAND(ff1, gg1, 36);
        SM3_R4_EXPAND(ff1, gg1, 40);
        SM3_R4_EXPAND(ff1, gg1, 44);
        SM3_R4_EXPAND(ff1, gg1, 48);
        SM3_R4_EXPAND(ff1, gg1, 52);
        SM3_R4_EXPAND(ff1, gg1, 56);
        SM3_R4_EXPAND(ff1, gg1, 60);
        state[0] ^= a;
        state[1] ^= b;
        state[2] ^= c;
        state[3] ^= d;
        state[4] ^= e;
        state[5] ^= f;
        state[6] ^= g;
        state[7] ^= h;
        data += kBlockLen;
    }
    OPENSSL_cleanse(w, sizeof w);
}

#undef SM3_R4_EXPAND
#undef SM3_R4_LOAD
#undef SM3_WP
#undef SM3_W
#undef SM3_EXPAND

#endif   // __SSE2__

#undef SM3_ROUND

void compressPortable(uint32_t state[8], const uint8_t *data, size_t blocks) {
    compressBlocks(state, data, blocks);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code compiled for CPUs with BMI2, whose three-operand rotate
// (rorx) saves a register copy for nearly every rotation in the rounds, and
// BMI's and-not for GG1.
[[gnu::target("bmi,bmi2")]] void compressBmi2(uint32_t state[8], const uint8_t *data, size_t blocks) {
    compressBlocks(state, data, blocks);
}
#endif

#if defined(TEVO_SM3_ASM)
extern "C" void tevo_sm3_compress_asm(uint32_t state[8], const uint8_t *data, size_t blocks);
#endif

using CompressFn = void (*)(uint32_t *, const uint8_t *, size_t);

bool cpuHas(Path path) {
    if (path == Path::Auto || path == Path::Portable) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (path == Path::Bmi2) return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
#if defined(TEVO_SM3_ASM)
    // The assembly takes rorx/andn, and its message schedule VEX-coded
    // 128-bit vector code (AVX, which the check also requires the OS to
    // save).
    if (path == Path::Asm)
        return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx");
#endif
    return false;
}

Path automaticPath() {
    if (const char *want = std::getenv("TEVO_SM3_PATH")) {
        for (Path p : {Path::Portable, Path::Bmi2, Path::Asm})
            if (std::strcmp(want, pathName(p)) == 0 && cpuHas(p)) return p;
    }
    for (Path p : {Path::Asm, Path::Bmi2})
        if (cpuHas(p)) return p;
    return Path::Portable;
}

CompressFn compressOf(Path path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == Path::Bmi2) return compressBmi2;
#endif
#if defined(TEVO_SM3_ASM)
    if (path == Path::Asm) return tevo_sm3_compress_asm;
#endif
    (void)path;
    return compressPortable;
}

// Resolved on first use.
std::atomic<CompressFn> g_compress{nullptr};
std::atomic<int> g_path{static_cast<int>(Path::Auto)};

void compress(uint32_t state[8], const uint8_t *data, size_t blocks) {
    CompressFn fn = g_compress.load(std::memory_order_relaxed);
    if (!fn) {
        forcePath(Path::Auto);
        fn = g_compress.load(std::memory_order_relaxed);
    }
    fn(state, data, blocks);
}

constexpr uint32_t kIv[8] = {0x7380166Fu, 0x4914B2B9u, 0x172442D7u, 0xDA8A0600u,
                             0xA96F30BCu, 0x163138AAu, 0xE38DEE4Du, 0xB0FB0E4Eu};

}  // namespace

bool pathAvailable(Path path) { return cpuHas(path); }

bool forcePath(Path path) {
    if (!cpuHas(path)) return false;
    const Path p = path == Path::Auto ? automaticPath() : path;
    g_path.store(static_cast<int>(p), std::memory_order_relaxed);
    g_compress.store(compressOf(p), std::memory_order_relaxed);
    return true;
}

Path activePath() {
    if (!g_compress.load(std::memory_order_relaxed)) forcePath(Path::Auto);
    return static_cast<Path>(g_path.load(std::memory_order_relaxed));
}

const char *pathName(Path path) {
    switch (path) {
        case Path::Auto: return "auto";
        case Path::Portable: return "portable";
        case Path::Bmi2: return "bmi2";
        case Path::Asm: return "asm";
    }
    return "?";
}

void init(Ctx *ctx) {
    std::memcpy(ctx->state, kIv, sizeof kIv);
    ctx->totalLen = 0;
    ctx->blockLen = 0;
}

void update(Ctx *ctx, const void *data, size_t len) {
    if (len == 0) {
        return;
    }
    const auto *p = static_cast<const uint8_t *>(data);
    ctx->totalLen += len;
    if (ctx->blockLen > 0) {
        const size_t take = len < kBlockLen - ctx->blockLen ? len : kBlockLen - ctx->blockLen;
        std::memcpy(ctx->block + ctx->blockLen, p, take);
        ctx->blockLen += take;
        p += take;
        len -= take;
        if (ctx->blockLen < kBlockLen) {
            return;
        }
        compress(ctx->state, ctx->block, 1);
        ctx->blockLen = 0;
    }
    const size_t whole = len / kBlockLen;
    if (whole > 0) {
        compress(ctx->state, p, whole);
        p += whole * kBlockLen;
        len -= whole * kBlockLen;
    }
    if (len > 0) {
        std::memcpy(ctx->block, p, len);
        ctx->blockLen = len;
    }
}

void final(Ctx *ctx, uint8_t out[kDigestLen]) {
    const uint64_t bits = ctx->totalLen * 8u;
    size_t n = ctx->blockLen;
    ctx->block[n++] = 0x80;
    if (n > kBlockLen - 8) {
        std::memset(ctx->block + n, 0, kBlockLen - n);
        compress(ctx->state, ctx->block, 1);
        n = 0;
    }
    std::memset(ctx->block + n, 0, kBlockLen - 8 - n);
    for (int i = 0; i < 8; ++i) {
        ctx->block[kBlockLen - 1 - i] = uint8_t(bits >> (8 * i));
    }
    compress(ctx->state, ctx->block, 1);
    for (int i = 0; i < 8; ++i) {
        store32be(out + 4 * i, ctx->state[i]);
    }
    OPENSSL_cleanse(ctx, sizeof *ctx);
}

void digest(const void *data, size_t len, uint8_t out[kDigestLen]) {
    Ctx ctx;
    init(&ctx);
    update(&ctx, data, len);
    final(&ctx, out);
}

}  // namespace tevo::engine::sm3
