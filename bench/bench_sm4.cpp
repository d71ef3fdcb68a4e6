// SM4 ECB and CBC at 8 KiB: the engine's context interface beside OpenSSL's
// EVP SM4 in the same loop, in alternating batches, on every kernel of the
// block loops (auto, then each one forced; a kernel this CPU lacks is
// skipped).  OpenSSL's ciphers are fetched once.  Counters: ours_MBps,
// openssl_MBps, ours_cpb / openssl_cpb (cycles per byte at the calibrated
// core clock, bench_clock.h), ratio = our throughput / OpenSSL's.
//
// BM_Sm4PortableConstantTime compares the portable table path with a
// portable constant-time alternative (S-box computed by inversion in
// GF(2^8) on the four bytes of a word at once, no table).
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "bench_clock.h"
#include "engine/core/engine_init.h"
#include "engine/sm4/sm4.h"
#include "engine/sm4/sm4_sbox_maps.h"
#include "engine/symm/symm.h"

namespace {

namespace sm4 = tevo::engine::sm4;

constexpr size_t kPiece = 8192;
constexpr int kBatch = 16;

using Clock = std::chrono::steady_clock;

struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

const EVP_CIPHER *fetched(bool cbc) {
    static std::unique_ptr<EVP_CIPHER, CipherFree> ecb(EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr));
    static std::unique_ptr<EVP_CIPHER, CipherFree> cbcCipher(EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr));
    return cbc ? cbcCipher.get() : ecb.get();
}

struct Setup {
    bool cbc;
    bool encrypt;
    sm4::Path path;
};

void report(benchmark::State &state, double oursSec, double theirsSec, double bytes) {
    state.counters["ours_MBps"] = oursSec > 0 ? bytes / oursSec / 1e6 : 0;
    state.counters["openssl_MBps"] = theirsSec > 0 ? bytes / theirsSec / 1e6 : 0;
    state.counters["ours_cpb"] = tevo::bench::cyclesPerByte(oursSec, bytes);
    state.counters["openssl_cpb"] = tevo::bench::cyclesPerByte(theirsSec, bytes);
    state.counters["ratio"] = oursSec > 0 ? theirsSec / oursSec : 0;
}

void runSm4(benchmark::State &state, Setup s) {
    TEVO_Openssl_Initialize();
    if (!sm4::forcePath(s.path)) {
        state.SkipWithError("kernel not available on this CPU");
        return;
    }
    state.SetLabel(sm4::pathName(sm4::activePath()));
    std::vector<uint8_t> key(16, 0x42), iv(16, 0x24), in(kPiece + 16, 0x5c), out(kPiece + 32);
    EngineSymmCtxPtr ours;
    TEVO_Openssl_SymmAcquireContext(&ours, tevo::engine::kSymmSm4, s.encrypt ? 1 : 0, key.data(), 16, iv.data(),
                                    s.cbc ? tevo::engine::kSymmModeSm4Cbc : tevo::engine::kSymmModeSm4Ecb);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> evp(EVP_CIPHER_CTX_new());
    if (!ours || !evp || !fetched(s.cbc) ||
        EVP_CipherInit_ex2(evp.get(), fetched(s.cbc), key.data(), iv.data(), s.encrypt ? 1 : 0, nullptr) != 1) {
        sm4::forcePath(sm4::Path::Auto);
        state.SkipWithError("set-up failed");
        return;
    }
    Clock::duration oursTime{}, theirsTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            uint32_t n = 0;
            if (s.encrypt)
                TEVO_Openssl_EncryptUpdate(ours.get(), in.data(), kPiece, out.data(), &n);
            else
                TEVO_Openssl_DecryptUpdate(ours.get(), in.data(), kPiece, out.data(), &n);
            benchmark::DoNotOptimize(out.data());
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            int n = 0;
            EVP_CipherUpdate(evp.get(), out.data(), &n, in.data(), static_cast<int>(kPiece));
            benchmark::DoNotOptimize(out.data());
        }
        auto t2 = Clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    sm4::forcePath(sm4::Path::Auto);
    report(state, std::chrono::duration<double>(oursTime).count(), std::chrono::duration<double>(theirsTime).count(),
           static_cast<double>(state.iterations()) * kBatch * kPiece);
}

// --- The constant-time portable alternative, for the measurement only. ---

// Bit j of every byte of w, spread to a whole-byte mask.
inline uint32_t bitMask(uint32_t w, int j) { return ((w >> j) & 0x01010101u) * 0xFFu; }

// The bit matrix m (by columns) on each byte of w, plus c.
inline uint32_t affine4(uint32_t w, const sm4::maps::Bits8 &m, uint8_t c) {
    uint32_t y = c * 0x01010101u;
    for (int j = 0; j < 8; ++j) y ^= bitMask(w, j) & (m.col[j] * 0x01010101u);
    return y;
}

// Products of the four byte pairs modulo SM4's polynomial.
inline uint32_t mul4(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r ^= bitMask(b, i) & a;
        a = ((a & 0x7F7F7F7Fu) << 1) ^ (((a >> 7) & 0x01010101u) * 0xF5u);
    }
    return r;
}

// x^254 on each byte (0 stays 0): x^2, x^3, x^6, x^12, x^15, x^30, x^60,
// x^63, x^126, x^127, x^254.
inline uint32_t inv4(uint32_t x) {
    uint32_t x2 = mul4(x, x), x3 = mul4(x2, x), x12 = mul4(mul4(x3, x3), mul4(x3, x3));
    uint32_t x15 = mul4(x12, x3), x60 = mul4(mul4(x15, x15), mul4(x15, x15));
    uint32_t x63 = mul4(x60, x3), x127 = mul4(mul4(x63, x63), x);
    return mul4(x127, x127);
}

inline uint32_t sbox4(uint32_t w) {
    return affine4(inv4(affine4(w, sm4::maps::kA, sm4::maps::kC)), sm4::maps::kA, sm4::maps::kC);
}

inline uint32_t load32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void ctBlock(const sm4::RoundKeys &k, const uint8_t *in, uint8_t *out) {
    uint32_t x[4];
    for (int i = 0; i < 4; ++i) x[i] = load32(in + 4 * i);
    for (int r = 0; r < 32; ++r) {
        uint32_t b = sbox4(x[(r + 1) & 3] ^ x[(r + 2) & 3] ^ x[(r + 3) & 3] ^ k.rk[r]);
        x[r & 3] ^= b ^ std::rotl(b, 2) ^ std::rotl(b, 10) ^ std::rotl(b, 18) ^ std::rotl(b, 24);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(x[3 - i] >> (24 - 8 * j));
}

void BM_Sm4PortableConstantTime(benchmark::State &state) {
    sm4::RoundKeys keys;
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sm4::expandEncryptKey(key, &keys);
    std::vector<uint8_t> in(kPiece, 0x5c), a(kPiece), b(kPiece);
    for (size_t i = 0; i < kPiece; ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
    if (!sm4::forcePath(sm4::Path::Portable)) return;
    sm4::cryptBlocks(keys, in.data(), a.data(), kPiece / 16);
    for (size_t off = 0; off < kPiece; off += 16) ctBlock(keys, in.data() + off, b.data() + off);
    if (a != b) {
        sm4::forcePath(sm4::Path::Auto);
        state.SkipWithError("constant-time alternative disagrees");
        return;
    }
    Clock::duration tableTime{}, ctTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        sm4::cryptBlocks(keys, in.data(), a.data(), kPiece / 16);
        benchmark::DoNotOptimize(a.data());
        auto t1 = Clock::now();
        for (size_t off = 0; off < kPiece; off += 16) ctBlock(keys, in.data() + off, b.data() + off);
        benchmark::DoNotOptimize(b.data());
        auto t2 = Clock::now();
        tableTime += t1 - t0;
        ctTime += t2 - t1;
    }
    sm4::forcePath(sm4::Path::Auto);
    const double bytes = static_cast<double>(state.iterations()) * kPiece;
    const double tableSec = std::chrono::duration<double>(tableTime).count();
    const double ctSec = std::chrono::duration<double>(ctTime).count();
    state.counters["table_MBps"] = bytes / tableSec / 1e6;
    state.counters["table_cpb"] = tevo::bench::cyclesPerByte(tableSec, bytes);
    state.counters["ct_MBps"] = bytes / ctSec / 1e6;
    state.counters["ct_cpb"] = tevo::bench::cyclesPerByte(ctSec, bytes);
    state.counters["ct_over_table"] = tableSec / ctSec;
}

// BM_Sm4<Op>8K/<kernel>, every operation on every kernel.
const bool kRegistered = [] {
    const struct {
        const char *name;
        bool cbc, encrypt;
    } ops[] = {{"BM_Sm4EcbEncrypt8K", false, true},
               {"BM_Sm4EcbDecrypt8K", false, false},
               {"BM_Sm4CbcEncrypt8K", true, true},
               {"BM_Sm4CbcDecrypt8K", true, false}};
    for (const auto &op : ops)
        for (sm4::Path p : {sm4::Path::Auto, sm4::Path::Portable, sm4::Path::AesniAvx2, sm4::Path::GfniAvx2,
                            sm4::Path::GfniAvx512}) {
            Setup s{op.cbc, op.encrypt, p};
            benchmark::RegisterBenchmark((std::string(op.name) + "/" + sm4::pathName(p)).c_str(),
                                         [s](benchmark::State &st) { runSm4(st, s); });
        }
    benchmark::RegisterBenchmark("BM_Sm4PortableConstantTime8K", BM_Sm4PortableConstantTime);
    return true;
}();

}  // namespace
