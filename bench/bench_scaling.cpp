// Scaling figures: SAF_EnumCertificates over 1 … 32 containers, and
// SAF_VerifyCertificate with trust lists of 1 … 32 roots and 32 CAs (the
// issuing CA and root last in their lists, the worst case for the issuer
// search).
//
// The process has one application handle and the shared benchmark setting
// (bench_setting.h) keeps its own, so each series runs in a child process
// that makes a software token and a configuration per size, times the call
// there, and sends the figures back.  One run per benchmark; counters:
//   us_<n>          microseconds per call with n containers (or list entries)
//   us_per_item     slope from the smallest to the largest size
//   first_us_<n>    (verification) the first call after initialisation, which
//                   decodes and parses the trust lists it searches
// Run with the test doubles on the library path (the README's command).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pki/chain.h"
#include "saf.h"
#include "support/saf_token_env.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1, 2, 4, 8, 16, 32};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];

std::string base64(const std::vector<uint8_t> &der) {
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), der.data(), static_cast<int>(der.size()))));
    return out;
}

// Microseconds per call of `call`, over at least 0.2 s (after one warm-up
// call, whose own time goes to *first when asked); negative when a call fails.
template <typename Call>
double timeCalls(Call call, double *first = nullptr) {
    auto w0 = Clock::now();
    if (!call()) return -1;
    if (first) *first = std::chrono::duration<double>(Clock::now() - w0).count() * 1e6;
    int n = 0;
    auto t0 = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 8; ++i, ++n)
            if (!call()) return -1;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < 0.2);
    return elapsed * 1e6 / n;
}

// Closes a handle the child may have inherited.
void dropInheritedHandle() {
    SGD_HANDLE old = nullptr;
    if (SAF_Initialize(&old, const_cast<char *>("no-such-config.xml")) == SAR_Ok && old) SAF_Finalize(old);
}

// Runs `series` in a child process; its figures (one per size) come back
// through a pipe.  Empty on failure.
template <typename Series>
std::vector<double> inChild(Series series, size_t count = kSizeCount) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dropInheritedHandle();
        std::vector<double> figures = series();
        figures.resize(count, -1);
        ssize_t w = write(fds[1], figures.data(), figures.size() * sizeof(double));
        _exit(w == static_cast<ssize_t>(figures.size() * sizeof(double)) ? 0 : 1);
    }
    close(fds[1]);
    std::vector<double> figures(count);
    size_t got = 0;
    auto *p = reinterpret_cast<char *>(figures.data());
    while (pid > 0 && got < figures.size() * sizeof(double)) {
        ssize_t r = read(fds[0], p + got, figures.size() * sizeof(double) - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (pid <= 0 || got != figures.size() * sizeof(double) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return figures;
}

void report(benchmark::State &state, const std::vector<double> &figures) {
    for (size_t i = 0; i < kSizeCount; ++i) state.counters["us_" + std::to_string(kSizes[i])] = figures[i];
    state.counters["us_per_item"] =
        (figures[kSizeCount - 1] - figures[0]) / double(kSizes[kSizeCount - 1] - kSizes[0]);
    for (size_t i = kSizeCount; i < figures.size(); ++i)
        state.counters["first_us_" + std::to_string(kSizes[i - kSizeCount])] = figures[i];
}

bool failed(const std::vector<double> &figures) {
    if (figures.empty()) return true;
    for (double f : figures)
        if (f < 0) return true;
    return false;
}

std::vector<double> enumSeries() {
    ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);  // a key of the product family is present
    std::vector<double> figures;
    for (int n : kSizes) {
        std::vector<tevo::pki::DeviceLayout> layout = tevo::pki::standardLayout();
        layout.resize(1);
        layout[0].containers.resize(1);
        for (int i = 1; i < n; ++i) {
            auto c = layout[0].containers.front();  // another SM2 container like the first
            c.name = "SM2_C" + std::to_string(i);
            layout[0].containers.push_back(c);
        }
        tevo::test::SafTokenEnv env(layout);
        env.writeConfig("scale.xml", {{env.driverCopy("f1"), 0x1}});
        SGD_HANDLE h = nullptr;
        if (SAF_Initialize(&h, const_cast<char *>("scale.xml")) != SAR_Ok) return figures;
        SGD_USR_CERT_ENUMLIST list;
        const auto want = static_cast<SGD_UINT32>(2 * n);
        figures.push_back(
            timeCalls([&] { return SAF_EnumCertificates(h, &list) == SAR_Ok && list.certCount == want; }));
        SAF_Finalize(h);
    }
    return figures;
}

std::vector<double> verifySeries() {
    ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);
    std::vector<tevo::pki::DeviceLayout> layout = tevo::pki::standardLayout();
    layout.resize(1);
    layout[0].containers.resize(1);
    tevo::test::SafTokenEnv env(layout);
    const tevo::pki::Chain &chain = env.store.sm2Chain;
    const std::vector<uint8_t> user = chain.user.der();
    // Other roots and CAs, with their own names and key identifiers.
    std::vector<std::string> otherRoots, otherCas;
    for (int i = 1; i < kSizes[kSizeCount - 1]; ++i) {
        tevo::pki::Chain other = tevo::pki::makeChain(
            tevo::pki::ChainOptions::defaultsFor(tevo::pki::KeyType::Sm2, "Other " + std::to_string(i)));
        otherRoots.push_back(base64(other.root.der()));
        otherCas.push_back(base64(other.ca.der()));
    }
    const std::string driver = env.driverCopy("f1");
    std::vector<double> figures, firsts;
    for (int n : kSizes) {
        std::string trust = "  <rootCANum>" + std::to_string(n) + "</rootCANum>\n";
        for (int i = 1; i <= n; ++i)
            trust += "  <rootCA" + std::to_string(i) + ">" +
                     (i < n ? otherRoots[static_cast<size_t>(i - 1)] : base64(chain.root.der())) + "</rootCA" +
                     std::to_string(i) + ">\n";
        trust += "  <CANum>" + std::to_string(n) + "</CANum>\n";
        for (int i = 1; i <= n; ++i)
            trust += "  <CA" + std::to_string(i) + ">" +
                     (i < n ? otherCas[static_cast<size_t>(i - 1)] : base64(chain.ca.der())) + "</CA" +
                     std::to_string(i) + ">\n";
        const std::string name = "scale" + std::to_string(n) + ".xml";
        env.writeConfig(name, {{driver, 0x1}}, trust);
        SGD_HANDLE h = nullptr;
        if (SAF_Initialize(&h, const_cast<char *>(name.c_str())) != SAR_Ok) return figures;
        double first = -1;
        figures.push_back(timeCalls(
            [&] {
                return SAF_VerifyCertificate(h, const_cast<uint8_t *>(user.data()),
                                             static_cast<SGD_UINT32>(user.size())) == SAR_Ok;
            },
            &first));
        firsts.push_back(first);
        SAF_Finalize(h);
    }
    figures.insert(figures.end(), firsts.begin(), firsts.end());
    return figures;
}

void BM_SafEnumCertificatesScaling(benchmark::State &state) {
    std::vector<double> figures;
    for (auto _ : state) figures = inChild(enumSeries);
    if (failed(figures)) {
        state.SkipWithError("enumeration failed (run with the test doubles on LD_LIBRARY_PATH)");
        return;
    }
    report(state, figures);
}

void BM_SafVerifyCertificateTrustListScaling(benchmark::State &state) {
    std::vector<double> figures;
    for (auto _ : state) figures = inChild(verifySeries, 2 * kSizeCount);
    if (failed(figures)) {
        state.SkipWithError("verification failed (run with the test doubles on LD_LIBRARY_PATH)");
        return;
    }
    report(state, figures);
}

}  // namespace

BENCHMARK(BM_SafEnumCertificatesScaling)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SafVerifyCertificateTrustListScaling)->Iterations(1)->Unit(benchmark::kMillisecond);
