// SAF_VerifyCertificate of an SM2 user certificate through its CA and root
// (both signatures, the validity periods and the revocation check), in calls
// per second (items_per_second).  The trust lists come from a signed
// configuration over the software token; run with the test doubles on the
// library path as for the other library benchmarks:
//   LD_LIBRARY_PATH=build/lib/doubles build/bin/tevo_bench --benchmark_filter=VerifyCertificate
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "saf.h"
#include "support/saf_token_env.h"

namespace {

std::string base64(const std::vector<uint8_t> &der) {
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), der.data(), static_cast<int>(der.size()))));
    return out;
}

struct ChainSetting {
    std::unique_ptr<tevo::test::SafTokenEnv> env;
    std::vector<uint8_t> user;
    SGD_HANDLE h = nullptr;

    ChainSetting() {
        env = std::make_unique<tevo::test::SafTokenEnv>(tevo::pki::standardLayout());
        const tevo::pki::Chain &chain = env->store.sm2Chain;
        user = chain.user.der();
        const std::string xml = "  <rootCANum>1</rootCANum>\n  <rootCA1>" + base64(chain.root.der()) +
                                "</rootCA1>\n  <CANum>1</CANum>\n  <CA1>" + base64(chain.ca.der()) + "</CA1>\n";
        env->writeConfig("bench-certs.xml", {{env->driverCopy("f1"), 0x1}}, xml);
        if (SAF_Initialize(&h, const_cast<char *>("bench-certs.xml")) != SAR_Ok) h = nullptr;
    }
    ~ChainSetting() {
        if (h) SAF_Finalize(h);
    }
};

void BM_SafVerifyCertificateSm2Chain(benchmark::State &state) {
    static ChainSetting setting;
    if (!setting.h) {
        state.SkipWithError("SAF_Initialize failed");
        return;
    }
    for (auto _ : state) {
        if (SAF_VerifyCertificate(setting.h, setting.user.data(), static_cast<SGD_UINT32>(setting.user.size())) !=
            SAR_Ok) {
            state.SkipWithError("SAF_VerifyCertificate failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SafVerifyCertificateSm2Chain)->Unit(benchmark::kMicrosecond);

}  // namespace
