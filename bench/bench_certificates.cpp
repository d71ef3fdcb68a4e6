// SAF_VerifyCertificate of an SM2 user certificate through its CA and root
// (both signatures, the validity periods and the revocation check), in calls
// per second (items_per_second).  The trust lists come from a signed
// configuration over the software token (bench_setting.h).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "saf.h"
#include "bench_setting.h"

namespace {

void BM_SafVerifyCertificateSm2Chain(benchmark::State &state) {
    tevo::bench::SafSetting &setting = tevo::bench::safSetting();
    if (!setting.error.empty()) {
        state.SkipWithError(setting.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (SAF_VerifyCertificate(setting.h, setting.chainUser.data(), static_cast<SGD_UINT32>(setting.chainUser.size())) !=
            SAR_Ok) {
            state.SkipWithError("SAF_VerifyCertificate failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SafVerifyCertificateSm2Chain)->Unit(benchmark::kMicrosecond);

}  // namespace
