// SM3 message digest (GB/T 32905).
//
// The compression function is fully unrolled: the 64 rounds are written out
// with the eight working variables renamed from round to round instead of
// shifted, and the message schedule is expanded on the fly in a ring of 16
// words interleaved with the rounds.  On x86 the same code is also compiled
// for BMI/BMI2 (three-operand rotate and and-not) and picked at run time.
// No allocation anywhere.
#include "engine/sm3.h"

#include <openssl/crypto.h>

#include <cstring>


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

inline uint32_t load32be(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32be(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
inline uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

inline uint32_t ff0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t ff1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (z & (x ^ y)); }
inline uint32_t gg0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t gg1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }

// One round.  After it, the caller's next round passes (D, A, B, C, H, E, F, G):
// D receives TT1 (the new A), H receives P0(TT2) (the new E), and B and F are
// rotated in place to become the new C and G.  wj4 is W[j+4], so that
// W'[j] = W[j] ^ W[j+4].
#define SM3_ROUND(A, B, C, D, E, F, G, H, FF, GG, j, wj, wj4)             \
    do {                                                                   \
        const uint32_t a12 = rotl(A, 12);                                  \
        const uint32_t ss1 = rotl(a12 + E + kT.t[j], 7);                   \
        const uint32_t ss2 = ss1 ^ a12;                                    \
        const uint32_t tt1 = FF(A, B, C) + D + ss2 + ((wj) ^ (wj4));       \
        const uint32_t tt2 = GG(E, F, G) + H + ss1 + (wj);                 \
        B = rotl(B, 9);                                                    \
        F = rotl(F, 19);                                                   \
        D = tt1;                                                           \
        H = p0(tt2);                                                       \
    } while (0)

// Schedule word W[j] for j >= 16, kept in the ring at w[j & 15].
#define SM3_EXPAND(w, j)                                                                 \
    (w[(j) & 15] = p1(w[((j) - 16) & 15] ^ w[((j) - 9) & 15] ^ rotl(w[((j) - 3) & 15], 15)) ^ \
                   rotl(w[((j) - 13) & 15], 7) ^ w[((j) - 6) & 15])

// Rounds j .. j+3.  The first twelve rounds find W[j+4] in the message
// words; from round 12 on, each round first produces W[j+4] in the ring.
#define SM3_R4_LOAD(FF, GG, j)                                                   \
    SM3_ROUND(a, b, c, d, e, f, g, h, FF, GG, (j) + 0, w[(j) + 0], w[(j) + 4]); \
    SM3_ROUND(d, a, b, c, h, e, f, g, FF, GG, (j) + 1, w[(j) + 1], w[(j) + 5]); \
    SM3_ROUND(c, d, a, b, g, h, e, f, FF, GG, (j) + 2, w[(j) + 2], w[(j) + 6]); \
    SM3_ROUND(b, c, d, a, f, g, h, e, FF, GG, (j) + 3, w[(j) + 3], w[(j) + 7])

#define SM3_R4_EXPAND(FF, GG, j)                                                            \
    SM3_EXPAND(w, (j) + 4);                                                                 \
    SM3_ROUND(a, b, c, d, e, f, g, h, FF, GG, (j) + 0, w[((j) + 0) & 15], w[((j) + 4) & 15]); \
    SM3_EXPAND(w, (j) + 5);                                                                 \
    SM3_ROUND(d, a, b, c, h, e, f, g, FF, GG, (j) + 1, w[((j) + 1) & 15], w[((j) + 5) & 15]); \
    SM3_EXPAND(w, (j) + 6);                                                                 \
    SM3_ROUND(c, d, a, b, g, h, e, f, FF, GG, (j) + 2, w[((j) + 2) & 15], w[((j) + 6) & 15]); \
    SM3_EXPAND(w, (j) + 7);                                                                 \
    SM3_ROUND(b, c, d, a, f, g, h, e, FF, GG, (j) + 3, w[((j) + 3) & 15], w[((j) + 7) & 15])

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
#undef SM3_EXPAND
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

using CompressFn = void (*)(uint32_t *, const uint8_t *, size_t);

CompressFn pickCompress() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
        return compressBmi2;
    }
#endif
    return compressPortable;
}

void compress(uint32_t state[8], const uint8_t *data, size_t blocks) {
    static const CompressFn fn = pickCompress();
    fn(state, data, blocks);
}

constexpr uint32_t kIv[8] = {0x7380166Fu, 0x4914B2B9u, 0x172442D7u, 0xDA8A0600u,
                             0xA96F30BCu, 0x163138AAu, 0xE38DEE4Du, 0xB0FB0E4Eu};

}  // namespace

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
