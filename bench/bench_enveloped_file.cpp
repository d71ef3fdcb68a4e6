// SAF_Ext_EncodeEnvelopedFile and SAF_Ext_DecodeEnvelopedFile on a large
// sparse file (3 GiB by default; TEVO_BENCH_ENVFILE_MIB sets another size),
// beside `openssl cms -encrypt` of the same file, to show that memory stays
// flat whatever the file's size.  One iteration each; the files go to
// $TMPDIR (else /tmp) and are removed afterwards (room for twice the size
// is needed).
//
// Counters:
//   ours_MBps, openssl_MBps     throughput (input bytes per second)
//   ours_peak_rss_MiB           growth of this process's peak resident set
//                               during the call (the peak is reset first)
//   openssl_peak_rss_MiB        peak resident set of the openssl process
//   ratio                       ours / OpenSSL throughput
//
// Ours encodes for an SM2 recipient with SM4 ECB (the token's container) and
// for an RSA recipient with triple DES CBC, the latter beside OpenSSL's
// triple DES envelope of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_setting.h"
#include "pki/test_pki.h"
#include "saf.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

uint64_t inputLen() {
    const char *mib = std::getenv("TEVO_BENCH_ENVFILE_MIB");
    const uint64_t n = mib && *mib ? std::strtoull(mib, nullptr, 10) : 3072;
    return n << 20;
}

std::string tempDir() {
    const char *t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// The sparse input: holes read as zero bytes, no disk used.
bool makeSparse(const std::string &path, uint64_t len) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(len)) == 0;
    ::close(fd);
    return ok;
}

// VmHWM - VmRSS of this process is reset by writing 5 to clear_refs.
long statusKiB(const char *field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}
bool resetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return static_cast<bool>(f.flush());
}

// Runs a command; its exit status and peak resident set (KiB).
int runMeasured(const std::vector<std::string> &args, long *peakKiB) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    struct rusage ru {};
    if (::wait4(pid, &status, 0, &ru) != pid) return -1;
    *peakKiB = ru.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SGD_UCHAR *u(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.c_str())); }
SGD_UINT32 len(const std::string &s) { return static_cast<SGD_UINT32>(s.size()); }

// Our call with the peak resident set it adds; false when it fails.
template <typename Call>
bool measureOurs(Call call, double *seconds, double *peakMiB) {
    const bool reset = resetPeak();
    const long before = statusKiB("VmRSS:");
    const auto t0 = Clock::now();
    const bool ok = call() == SAR_Ok;
    *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    *peakMiB = reset ? double(statusKiB("VmHWM:") - before) / 1024.0 : -1.0;
    return ok;
}

void BM_EncodeEnvelopedFile(benchmark::State &state, bool rsa) {
    tevo::bench::SafSetting &s = tevo::bench::safSetting();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const uint64_t n = inputLen();
    const std::string dir = tempDir();
    const std::string in = dir + "/tevo_bench_envfile.in", env = dir + "/tevo_bench_envfile.env",
                      theirs = dir + "/tevo_bench_envfile.cms", plain = dir + "/tevo_bench_envfile.out",
                      certPem = dir + "/tevo_bench_envfile.pem";
    if (!makeSparse(in, n)) {
        state.SkipWithError("cannot make the sparse input");
        return;
    }
    // The SM2 recipient is the token's container (decoded afterwards); the
    // RSA one a fresh certificate that OpenSSL encrypts to as well.
    std::vector<uint8_t> cert;
    if (rsa) {
        const tevo::pki::Certificate c = tevo::pki::selfSigned(tevo::pki::Key::generateRsa(2048));
        cert = c.der();
        std::ofstream(certPem) << c.pem();
    } else {
        cert = s.env->store.devices[0].containers[0].encCert->der();
    }
    const SGD_UINT32 alg = rsa ? 0x2002 : 0x401;
    double ours = 0, oursPeak = 0, decodeTime = 0, decodePeak = 0, theirsTime = 0;
    long theirsPeakKiB = 0;
    for (auto _ : state) {
        if (!measureOurs(
                [&] {
                    return SAF_Ext_EncodeEnvelopedFile(s.h, u(in), len(in), cert.data(),
                                                       static_cast<SGD_UINT32>(cert.size()), alg, 0, u(env), len(env));
                },
                &ours, &oursPeak)) {
            state.SkipWithError("SAF_Ext_EncodeEnvelopedFile failed");
            break;
        }
        if (!rsa) {
            if (!measureOurs(
                    [&] {
                        return SAF_Ext_DecodeEnvelopedFile(s.h, u(s.signContainer), len(s.signContainer), 1, 1, u(env),
                                                           len(env), u(plain), len(plain));
                    },
                    &decodeTime, &decodePeak)) {
                state.SkipWithError("SAF_Ext_DecodeEnvelopedFile failed");
                break;
            }
            std::remove(plain.c_str());
        }
        std::remove(env.c_str());
        if (rsa) {
            const auto t0 = Clock::now();
            const int rc = runMeasured({"openssl", "cms", "-encrypt", "-binary", "-stream", "-outform", "DER", "-des3",
                                        "-in", in, "-out", theirs, certPem},
                                       &theirsPeakKiB);
            theirsTime = std::chrono::duration<double>(Clock::now() - t0).count();
            std::remove(theirs.c_str());
            if (rc != 0) {
                state.SkipWithError("openssl cms -encrypt failed");
                break;
            }
        }
    }
    std::remove(in.c_str());
    std::remove(certPem.c_str());
    state.counters["input_MiB"] = double(n >> 20);
    state.counters["ours_MBps"] = double(n) / ours / 1e6;
    state.counters["ours_peak_rss_MiB"] = oursPeak;
    if (!rsa) {
        state.counters["decode_MBps"] = double(n) / decodeTime / 1e6;
        state.counters["decode_peak_rss_MiB"] = decodePeak;
    } else {
        state.counters["openssl_MBps"] = double(n) / theirsTime / 1e6;
        state.counters["openssl_peak_rss_MiB"] = double(theirsPeakKiB) / 1024.0;
        state.counters["ratio"] = theirsTime / ours;
    }
}

BENCHMARK_CAPTURE(BM_EncodeEnvelopedFile, sm2_sm4_ecb_and_decode, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_EncodeEnvelopedFile, rsa_3des_beside_openssl, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
