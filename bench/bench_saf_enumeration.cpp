// SAF_EnumCertificates over 32 containers on the software token, in calls
// per second (items_per_second).
//
// The enumeration needs the companion libraries to report a key of the
// product family: the shared setting (bench_setting.h) runs with the test
// doubles on the library path (the README's benchmark command).
#include <benchmark/benchmark.h>

#include "bench_setting.h"
#include "saf.h"

namespace {

void BM_SafEnumCertificates32(benchmark::State &state) {
    tevo::bench::SafSetting &setting = tevo::bench::safSetting();
    if (!setting.error.empty()) {
        state.SkipWithError(setting.error.c_str());
        return;
    }
    SGD_USR_CERT_ENUMLIST list;
    for (auto _ : state) {
        if (SAF_EnumCertificates(setting.h, &list) != SAR_Ok || list.certCount != 64) {
            state.SkipWithError("SAF_EnumCertificates did not list 32 containers (run with the test doubles on "
                                "LD_LIBRARY_PATH)");
            return;
        }
        benchmark::DoNotOptimize(list.certificate[63]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SafEnumCertificates32)->Unit(benchmark::kMillisecond);

}  // namespace
