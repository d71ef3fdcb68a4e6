// SM3 throughput, the engine's implementation beside OpenSSL's EVP_sm3.
//
// Each benchmark iteration hashes a batch with ours and the same batch with
// OpenSSL, timing the two halves separately.  Counters:
//   ours_MBps, openssl_MBps   throughput of each side
//   ratio                     ours / OpenSSL (above 1.0 means we are faster)
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/sm3/sm3.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

void BM_Sm3(benchmark::State &state) {
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> msg(len, 0x5A);
    const int batch = static_cast<int>(std::max<size_t>(1, (64 * 1024) / len));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    const EVP_MD *sm3 = EVP_sm3();
    uint8_t out[32];
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            tevo::engine::sm3::digest(msg.data(), len, out);
            benchmark::DoNotOptimize(out);
        }
        auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            unsigned int n = 0;
            EVP_DigestInit_ex(md.get(), sm3, nullptr);
            EVP_DigestUpdate(md.get(), msg.data(), len);
            EVP_DigestFinal_ex(md.get(), out, &n);
            benchmark::DoNotOptimize(out);
        }
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = double(len) * batch * double(state.iterations());
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["openssl_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio"] = theirs / ours;
}

BENCHMARK(BM_Sm3)->Arg(64)->Arg(1024)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
