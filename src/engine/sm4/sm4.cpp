/*
 * Encrypts and decrypts 16-byte blocks with SM4, singly, in bulk or in CBC mode, using either
 * scalar table look-ups or a vector kernel chosen at run time. The choice is one process-wide
 * atomic, resolved from the environment and the CPU's features. Bulk, CBC and key-expansion calls
 * turn it into a set of function pointers, where a null pointer means the table code does that
 * job. Encryption and decryption share the same rounds and differ only in the order of the round
 * keys, so callers must expand the key for the direction they want before processing data.
 */
#include "engine/sm4/sm4.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "engine/sm4/sm4_sbox_maps.h"
#include "engine/sm4/sm4_simd.h"

namespace tevo::engine::sm4 {

namespace {

constexpr uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

// The kernels' computed S-box equals the table on every byte.
constexpr bool mapsMatchTable() {
    for (int x = 0; x < 256; ++x) {
        const uint8_t b = static_cast<uint8_t>(x);
        if (maps::sboxAlgebraic(b) != kSbox[x] || maps::sboxViaGfni(b) != kSbox[x] || maps::sboxViaAes(b) != kSbox[x])
            return false;
    }
    return true;
}
// Evaluated by the compiler, so a map that disagrees with the table on even one byte stops the
// build instead of making kernel and table paths produce different ciphertext.
static_assert(mapsMatchTable(), "SM4 S-box maps");

constexpr uint32_t kFk[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// CK[i] has bytes (4i + j) * 7 mod 256, j = 0..3, most significant first.
constexpr std::array<uint32_t, kRounds> makeCk() {
    // For i = 9 the products are 252, 259, 266 and 273, which reduce to fc, 03, 0a and 11, so
    // ck[9] is 0xfc030a11.
    std::array<uint32_t, kRounds> ck{};
    for (uint32_t i = 0; i < kRounds; ++i) {
        uint32_t v = 0;
        for (uint32_t j = 0; j < 4; ++j) v = (v << 8) | (((4 * i + j) * 7) & 0xff);
        ck[i] = v;
    }
    return ck;
}
constexpr std::array<uint32_t, kRounds> kCk = makeCk();

// L of the data rounds. It uses only rotations and XOR, so L(a ^ b) = L(a) ^ L(b), which is what
// lets makeTables() apply it to each byte separately.
constexpr uint32_t linear(uint32_t b) {
    return b ^ std::rotl(b, 2) ^ std::rotl(b, 10) ^ std::rotl(b, 18) ^ std::rotl(b, 24);
}
// The key schedule has its own linear step, so the kT tables, which have linear() built in, can't
// serve there; expandEncryptKey() applies this to the plain S-box output.
constexpr uint32_t linearKey(uint32_t b) { return b ^ std::rotl(b, 13) ^ std::rotl(b, 23); }

// kT[k][x] = L(S(x) placed in byte k, counted from the most significant).
using Tables = std::array<std::array<uint32_t, 256>, 4>;
// Worked entry: S(0) is 0xd6, so t[0][0] = linear(0xd6000000) = 0x8ed55b5b.
constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t x = 0; x < 256; ++x)
        for (uint32_t k = 0; k < 4; ++k) t[k][x] = linear(uint32_t{kSbox[x]} << (24 - 8 * k));
    return t;
}
alignas(64) constexpr Tables kT = makeTables();

// Applies the S-box to the four bytes without any linear step, for key expansion when the active
// path has no S-box function of its own.
inline uint32_t tau(uint32_t a) {
    return (uint32_t{kSbox[a >> 24]} << 24) | (uint32_t{kSbox[(a >> 16) & 0xff]} << 16) |
           (uint32_t{kSbox[(a >> 8) & 0xff]} << 8) | kSbox[a & 0xff];
}

// Balanced so that the look-ups are combined in two levels of XOR.
inline uint32_t roundT(uint32_t a) {
    return (kT[0][a >> 24] ^ kT[1][(a >> 16) & 0xff]) ^ (kT[2][(a >> 8) & 0xff] ^ kT[3][a & 0xff]);
}

inline uint32_t load32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void store32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The 32 rounds over N blocks side by side; x[b][0..3] is block b's state.
// In each round the word written by the previous round is XORed in last, so
// that it passes through a single XOR before the look-ups.
template <size_t N>
inline void rounds(const uint32_t *rk, uint32_t (&x)[N][4]) {
    // The word to be replaced moves from x[b][0] to x[b][3] instead of the state being shifted.
    // After four rounds the roles are back where they began, so the step of 4 relies on kRounds
    // being a multiple of 4.
    for (size_t r = 0; r < kRounds; r += 4) {
        for (size_t b = 0; b < N; ++b) x[b][0] ^= roundT((x[b][1] ^ x[b][2] ^ rk[r]) ^ x[b][3]);
        for (size_t b = 0; b < N; ++b) x[b][1] ^= roundT((x[b][2] ^ x[b][3] ^ rk[r + 1]) ^ x[b][0]);
        for (size_t b = 0; b < N; ++b) x[b][2] ^= roundT((x[b][3] ^ x[b][0] ^ rk[r + 2]) ^ x[b][1]);
        for (size_t b = 0; b < N; ++b) x[b][3] ^= roundT((x[b][0] ^ x[b][1] ^ rk[r + 3]) ^ x[b][2]);
    }
}

template <size_t N>
inline void loadBlocks(const uint8_t *in, uint32_t (&x)[N][4]) {
    for (size_t b = 0; b < N; ++b)
        for (size_t i = 0; i < 4; ++i) x[b][i] = load32(in + 16 * b + 4 * i);
}

// Output is the reversed word order (X35, X34, X33, X32).
template <size_t N>
inline void storeBlocks(const uint32_t (&x)[N][4], uint8_t *out) {
    // This reversal is part of the cipher: with it, running the same rounds under reversed round
    // keys undoes an encryption.
    for (size_t b = 0; b < N; ++b)
        for (size_t i = 0; i < 4; ++i) store32(out + 16 * b + 4 * i, x[b][3 - i]);
}

inline void xorBlock(uint8_t *dst, const uint8_t *a, const uint8_t *b) {
    for (size_t i = 0; i < kBlockLen; ++i) dst[i] = a[i] ^ b[i];
}

constexpr size_t kLanes = 4;

}  // namespace

namespace {
// Declared ahead because expandEncryptKey() needs it, while its definition has to follow the
// Kernel type and path selection further down.
uint32_t (*activeSbox())(uint32_t);
}  // namespace

void expandEncryptKey(const uint8_t key[kKeyLen], RoundKeys *enc) {
    // The kernel's computed S-box when there is one, else the table.
    uint32_t (*const sbox)(uint32_t) = activeSbox();
    uint32_t k[4];
    for (size_t i = 0; i < 4; ++i) k[i] = load32(key + 4 * i) ^ kFk[i];
    // k is a sliding window over the last four schedule words. Each pass derives a word from the
    // oldest one and the other three, emits it as the round key, then drops the oldest.
    for (size_t i = 0; i < kRounds; ++i) {
        const uint32_t in = k[1] ^ k[2] ^ k[3] ^ kCk[i];
        uint32_t next = k[0] ^ linearKey(sbox ? sbox(in) : tau(in));
        enc->rk[i] = next;
        k[0] = k[1];
        k[1] = k[2];
        k[2] = k[3];
        k[3] = next;
    }
}

// Same schedule in reverse order: dec->rk[0] is the last encryption round key. The result must not
// be passed where an encryption schedule is expected, as both have the same type.
void expandDecryptKey(const uint8_t key[kKeyLen], RoundKeys *dec) {
    RoundKeys enc;
    expandEncryptKey(key, &enc);
    for (size_t i = 0; i < kRounds; ++i) dec->rk[i] = enc.rk[kRounds - 1 - i];
    std::memset(&enc, 0, sizeof enc);
}

// Uses the tables whatever path is active.
void cryptBlock(const RoundKeys &keys, const uint8_t in[kBlockLen], uint8_t out[kBlockLen]) {
    uint32_t x[1][4];
    loadBlocks(in, x);
    rounds(keys.rk, x);
    storeBlocks(x, out);
}

namespace {

void portableBlocks(const RoundKeys &keys, const uint8_t *in, uint8_t *out, size_t blocks) {
    // Eleven blocks run as two groups of four and then three single blocks. A group is loaded
    // completely before any of it is stored, so in and out may be the same buffer.
    for (; blocks >= kLanes; blocks -= kLanes, in += kLanes * kBlockLen, out += kLanes * kBlockLen) {
        uint32_t x[kLanes][4];
        loadBlocks(in, x);
        rounds(keys.rk, x);
        storeBlocks(x, out);
    }
    for (; blocks > 0; --blocks, in += kBlockLen, out += kBlockLen) cryptBlock(keys, in, out);
}

using KernelFn = void (*)(const uint32_t *, const uint8_t *, uint8_t *, size_t);
using CbcFn = void (*)(const uint32_t *, uint8_t *, const uint8_t *, uint8_t *, size_t);
using SboxFn = uint32_t (*)(uint32_t);

struct Kernel {
    KernelFn fn;   // null: portable
    size_t lanes;  // blocks per call unit
    CbcFn cbcEncrypt;  // null: the tables (see sm4.h)
    SboxFn sbox;
};

// Does no CPU check itself; it relies on g_path holding only paths that passed cpuHas(). The
// default also takes the kernel paths in builds without kernels.
Kernel kernelOf(Path path) {
    switch (path) {
#if defined(TEVO_SM4_X86_KERNELS)
        case Path::AesniAvx2:
            return {kernels::ecbAesniAvx2, kernels::kAvx2Lanes, nullptr, kernels::sboxAesniAvx2};
        case Path::GfniAvx2:
            return {kernels::ecbGfniAvx2, kernels::kAvx2Lanes, nullptr, kernels::sboxGfniAvx2};
        case Path::GfniAvx512:
            return {kernels::ecbGfniAvx512, kernels::kAvx512Lanes, kernels::cbcEncryptGfniAvx512,
                    kernels::sboxGfniAvx512};
#endif
        default: return {nullptr, 1, nullptr, nullptr};
    }
}

bool cpuHas(Path path) {
#if defined(TEVO_SM4_X86_KERNELS)
    __builtin_cpu_init();
    switch (path) {
        case Path::AesniAvx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("aes");
        case Path::GfniAvx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
        case Path::GfniAvx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("gfni");
        default: break;
    }
#endif
    // Reached by a kernel path only when the build has no kernels, and then the answer is false.
    return path == Path::Portable || path == Path::Auto;
}

constexpr Path kAllPaths[] = {Path::Portable, Path::AesniAvx2, Path::GfniAvx2, Path::GfniAvx512};

// An unknown name, "auto", or a path this CPU lacks is ignored without an error, and selection
// goes on to the preference order below.
Path automaticPath() {
    if (const char *want = std::getenv("TEVO_SM4_PATH")) {
        for (Path p : kAllPaths)
            if (std::strcmp(want, pathName(p)) == 0 && cpuHas(p)) return p;
    }
    for (Path p : {Path::GfniAvx512, Path::GfniAvx2, Path::AesniAvx2})
        if (cpuHas(p)) return p;
    return Path::Portable;
}

// Resolved on first use; Auto until then.
std::atomic<int> g_path{static_cast<int>(Path::Auto)};

Kernel activeKernel() { return kernelOf(activePath()); }

uint32_t (*activeSbox())(uint32_t) { return activeKernel().sbox; }

}  // namespace

bool pathAvailable(Path path) { return cpuHas(path); }

// Auto is resolved at once, reading the environment again. A refused path leaves the current
// choice as it was. Round keys expanded earlier stay usable after a switch, since all paths take
// the same rk array.
bool forcePath(Path path) {
    if (!cpuHas(path)) return false;
    g_path.store(static_cast<int>(path == Path::Auto ? automaticPath() : path), std::memory_order_relaxed);
    return true;
}

// Relaxed ordering is enough because the integer is the whole message; no other data is published
// through it.
Path activePath() {
    int p = g_path.load(std::memory_order_relaxed);
    if (p == static_cast<int>(Path::Auto)) {
        p = static_cast<int>(automaticPath());
        g_path.store(p, std::memory_order_relaxed);
    }
    return static_cast<Path>(p);
}

// These strings are also the values automaticPath() compares with TEVO_SM4_PATH, so renaming one
// changes what users can set.
const char *pathName(Path path) {
    switch (path) {
        case Path::Auto: return "auto";
        case Path::Portable: return "portable";
        case Path::AesniAvx2: return "aesni-avx2";
        case Path::GfniAvx2: return "gfni-avx2";
        case Path::GfniAvx512: return "gfni-avx512";
    }
    return "?";
}

void cryptBlocks(const RoundKeys &keys, const uint8_t *in, uint8_t *out, size_t blocks) {
    const Kernel k = activeKernel();
    if (!k.fn) {
        portableBlocks(keys, in, out, blocks);
        return;
    }
    // The kernel gets only multiples of its lane count: with 16 lanes, 37 blocks split into 32
    // directly and 5 through the padded group.
    const size_t whole = blocks - blocks % k.lanes;
    if (whole) k.fn(keys.rk, in, out, whole);
    if (const size_t rest = blocks - whole) {
        // The last blocks through the kernel as well, in a padded group.
        constexpr size_t kMaxLanes = 16;  // the widest kernel's group
        // Must be at least as large as any kernel's group, because the call below processes
        // k.lanes blocks whatever rest is. Unused lanes hold zeros and their output is discarded.
        alignas(64) uint8_t group[kMaxLanes * kBlockLen] = {};
        std::memcpy(group, in + whole * kBlockLen, rest * kBlockLen);
        k.fn(keys.rk, group, group, k.lanes);
        std::memcpy(out + whole * kBlockLen, group, rest * kBlockLen);
        OPENSSL_cleanse(group, sizeof group);
    }
}

// Each block needs the ciphertext before it, so blocks can't run side by side here. chain is
// updated on return, letting a message continue in a further call.
void cbcEncrypt(const RoundKeys &enc, uint8_t chain[kBlockLen], const uint8_t *in, uint8_t *out, size_t blocks) {
    if (const Kernel k = activeKernel(); k.cbcEncrypt) {
        k.cbcEncrypt(enc.rk, chain, in, out, blocks);
        return;
    }
    uint32_t x[1][4];
    loadBlocks(chain, x);
    // The state after storeBlocks is reversed; keep the chaining value as words.
    uint32_t c[4] = {x[0][0], x[0][1], x[0][2], x[0][3]};
    for (; blocks > 0; --blocks, in += kBlockLen, out += kBlockLen) {
        for (size_t i = 0; i < 4; ++i) x[0][i] = load32(in + 4 * i) ^ c[i];
        rounds(enc.rk, x);
        // Undoes the word reversal, so c holds the ciphertext words both for output and for the
        // next block's XOR.
        for (size_t i = 0; i < 4; ++i) c[i] = x[0][3 - i];
        for (size_t i = 0; i < 4; ++i) store32(out + 4 * i, c[i]);
    }
    for (size_t i = 0; i < 4; ++i) store32(chain + 4 * i, c[i]);
}

// Takes keys from expandDecryptKey(). Every ciphertext block is already known, so the block cipher
// work can go through cryptBlocks() in bulk; 130 blocks become pieces of 64, 64 and 2.
void cbcDecrypt(const RoundKeys &dec, uint8_t chain[kBlockLen], const uint8_t *in, uint8_t *out, size_t blocks) {
    // Pieces of up to kPiece blocks: the ciphertext is kept (in and out may
    // alias), the piece decrypted as ECB, then each block XORed with the
    // ciphertext block before it.
    constexpr size_t kPiece = 64;
    uint8_t prev[kBlockLen];
    uint8_t saved[kPiece * kBlockLen];
    std::memcpy(prev, chain, kBlockLen);
    while (blocks > 0) {
        const size_t n = blocks < kPiece ? blocks : kPiece;
        std::memcpy(saved, in, n * kBlockLen);
        cryptBlocks(dec, saved, out, n);
        // Only the first block of a piece needs the value carried over; the loop below pairs
        // out[16] with saved[0] and so on.
        xorBlock(out, out, prev);
        for (size_t i = kBlockLen; i < n * kBlockLen; ++i) out[i] ^= saved[i - kBlockLen];
        // Taken from saved, since in may already have been overwritten with plaintext.
        std::memcpy(prev, saved + (n - 1) * kBlockLen, kBlockLen);
        in += n * kBlockLen;
        out += n * kBlockLen;
        blocks -= n;
    }
    std::memcpy(chain, prev, kBlockLen);
}

}  // namespace tevo::engine::sm4
