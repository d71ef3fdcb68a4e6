// SM4 ECB and CBC at 8 KiB: the engine's context interface beside OpenSSL's
// EVP SM4 in the same loop, in alternating batches.  Counters: bytes_per_second
// for ours, "ratio" = our throughput / OpenSSL's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "engine/core/engine_init.h"
#include "engine/symm/symm.h"

namespace {

constexpr size_t kPiece = 8192;
constexpr int kBatch = 16;

using Clock = std::chrono::steady_clock;

struct Setup {
    bool cbc;
    bool encrypt;
};

void runSm4(benchmark::State &state, Setup s) {
    TEVO_Openssl_Initialize();
    std::vector<uint8_t> key(16, 0x42), iv(16, 0x24), in(kPiece + 16, 0x5c), out(kPiece + 32);
    EngineSymmCtxPtr ours;
    TEVO_Openssl_SymmAcquireContext(&ours, tevo::engine::kSymmSm4, s.encrypt ? 1 : 0, key.data(), 16, iv.data(),
                                    s.cbc ? tevo::engine::kSymmModeSm4Cbc : tevo::engine::kSymmModeSm4Ecb);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> evp(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(evp.get(), s.cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key.data(), iv.data(),
                      s.encrypt ? 1 : 0);
    if (!ours || !evp) {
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
    double oursSec = std::chrono::duration<double>(oursTime).count();
    double theirsSec = std::chrono::duration<double>(theirsTime).count();
    double bytes = static_cast<double>(state.iterations()) * kBatch * kPiece;
    state.counters["bytes_per_second"] = benchmark::Counter(oursSec > 0 ? bytes / oursSec : 0);
    state.counters["openssl_bytes_per_second"] = benchmark::Counter(theirsSec > 0 ? bytes / theirsSec : 0);
    state.counters["ratio"] = benchmark::Counter(oursSec > 0 ? theirsSec / oursSec : 0);
}

void BM_Sm4EcbEncrypt8K(benchmark::State &state) { runSm4(state, {false, true}); }
void BM_Sm4EcbDecrypt8K(benchmark::State &state) { runSm4(state, {false, false}); }
void BM_Sm4CbcEncrypt8K(benchmark::State &state) { runSm4(state, {true, true}); }
void BM_Sm4CbcDecrypt8K(benchmark::State &state) { runSm4(state, {true, false}); }

}  // namespace

BENCHMARK(BM_Sm4EcbEncrypt8K);
BENCHMARK(BM_Sm4EcbDecrypt8K);
BENCHMARK(BM_Sm4CbcEncrypt8K);
BENCHMARK(BM_Sm4CbcDecrypt8K);
