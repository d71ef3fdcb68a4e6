// SM3 throughput, the engine's implementation beside OpenSSL's SM3 (fetched
// once, EVP_MD_fetch), on the automatic choice and on each compression path
// forced (portable, BMI2, assembly; one this CPU or build lacks is skipped).
//
// Each benchmark iteration hashes a batch with ours and the same batch with
// OpenSSL, timing the two halves separately.  Counters:
//   ours_MBps, openssl_MBps   throughput of each side
//   ours_cpb, openssl_cpb     cycles per byte at the calibrated core clock
//   ratio                     ours / OpenSSL (above 1.0 means we are faster)
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "engine/sm3/sm3.h"

namespace {

namespace sm3 = tevo::engine::sm3;

using Clock = std::chrono::steady_clock;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct MdFree {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};

void runSm3(benchmark::State &state, sm3::Path path) {
    const size_t len = static_cast<size_t>(state.range(0));
    if (!sm3::forcePath(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    state.SetLabel(sm3::pathName(sm3::activePath()));
    std::vector<uint8_t> msg(len, 0x5A);
    const int batch = static_cast<int>(std::max<size_t>(1, (64 * 1024) / len));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    static std::unique_ptr<EVP_MD, MdFree> fetched(EVP_MD_fetch(nullptr, "SM3", nullptr));
    const EVP_MD *evpSm3 = fetched.get();
    uint8_t out[32];
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            sm3::digest(msg.data(), len, out);
            benchmark::DoNotOptimize(out);
        }
        auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            unsigned int n = 0;
            EVP_DigestInit_ex(md.get(), evpSm3, nullptr);
            EVP_DigestUpdate(md.get(), msg.data(), len);
            EVP_DigestFinal_ex(md.get(), out, &n);
            benchmark::DoNotOptimize(out);
        }
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    sm3::forcePath(sm3::Path::Auto);
    const double bytes = double(len) * batch * double(state.iterations());
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["openssl_MBps"] = bytes / theirs / 1e6;
    state.counters["ours_cpb"] = tevo::bench::cyclesPerByte(ours, bytes);
    state.counters["openssl_cpb"] = tevo::bench::cyclesPerByte(theirs, bytes);
    state.counters["ratio"] = theirs / ours;
}

// BM_Sm3/<path>/<length>.
const bool kRegistered = [] {
    for (sm3::Path p : {sm3::Path::Auto, sm3::Path::Portable, sm3::Path::Bmi2, sm3::Path::Asm})
        benchmark::RegisterBenchmark((std::string("BM_Sm3/") + sm3::pathName(p)).c_str(),
                                     [p](benchmark::State &st) { runSm3(st, p); })
            ->Arg(64)
            ->Arg(1024)
            ->Arg(8192)
            ->Arg(1 << 20)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
