// Signing, verification and encryption through the SAF exports:
//   BM_SafEccVerifySignByCert   SAF_EccVerifySignByCert beside EVP SM2
//                               verification with the certificate's key
//   BM_SafEccPublicKeyEncByCert32  SAF_EccPublicKeyEncByCert of 32 bytes
//                               beside EVP SM2 encryption
//   BM_SafEccSignOnToken        SAF_EccSign on the software token beside the
//                               token's own calls for one signature (lock,
//                               open, SKF_ECCSignData, close, unlock) on the
//                               same container, in the same run
//
// The pairs alternate a batch of ours with a batch of OpenSSL's (or the
// driver's) in every iteration and time the halves separately.  Counters:
//   ours_per_s, openssl_per_s, ratio (ours / OpenSSL by rate, above 1.0 means
//   we are faster); for the token: signs_per_s, driver_per_s and
//   library_share, the part of SAF_EccSign's time spent outside those
//   driver calls (signer check, name resolution, DER signature, report).
//
// The OpenSSL side gets every advantage that does not change the work: its
// key is taken from the certificate and its operation set up once, outside
// the loop; both sides take the DER signature; the SAF side
// parses the certificate on every call, as its callers use it.
//
// The token benchmark runs in the shared setting of bench_setting.h, with
// the companion doubles on the library path (the README's command).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_setting.h"
#include "device/skf_driver.h"
#include "pki/test_pki.h"
#include "saf.h"
#include "services/context/app_handle.h"
#include "services/context/context.h"
#include "support/saf_token_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

struct PctxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using PctxPtr = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;

void require(bool ok) {
    if (!ok) throw std::runtime_error("benchmark set-up or step failed");
}

// Runs `ours` and `theirs` `batch` times each per iteration; returns the
// two total times.
template <typename Ours, typename Theirs>
std::pair<double, double> alternate(benchmark::State &state, int batch, Ours ours, Theirs theirs) {
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) ours();
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) theirs();
        const auto t2 = Clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tTheirs += std::chrono::duration<double>(t2 - t1).count();
    }
    return {tOurs, tTheirs};
}

template <typename Ours, typename Theirs>
void runPair(benchmark::State &state, int batch, Ours ours, Theirs theirs) {
    auto [tOurs, tTheirs] = alternate(state, batch, ours, theirs);
    const double ops = double(batch) * double(state.iterations());
    state.counters["ours_per_s"] = ops / tOurs;
    state.counters["openssl_per_s"] = ops / tTheirs;
    state.counters["ratio"] = tTheirs / tOurs;
}

// An SM2 key pair with a self-signed certificate.
struct Sm2Cert {
    tevo::pki::Key key = tevo::pki::Key::generateSm2();
    Bytes der = tevo::pki::selfSigned(key).der();
    tevo::pki::Key certKey = tevo::pki::Certificate::fromDer(der).publicKey();
};

void BM_SafEccVerifySignByCert(benchmark::State &state) {
    Sm2Cert c;
    Bytes e(32, 0x5A);
    PctxPtr sctx(EVP_PKEY_CTX_new(c.key.get(), nullptr));
    Bytes sig(80);
    size_t sigLen = sig.size();
    require(EVP_PKEY_sign_init(sctx.get()) == 1 && EVP_PKEY_sign(sctx.get(), sig.data(), &sigLen, e.data(), 32) == 1);
    sig.resize(sigLen);
    PctxPtr vctx(EVP_PKEY_CTX_new(c.certKey.get(), nullptr));
    require(EVP_PKEY_verify_init(vctx.get()) == 1);
    runPair(
        state, 20,
        [&] {
            require(SAF_EccVerifySignByCert(SGD_SM2_1, c.der.data(), static_cast<SGD_UINT32>(c.der.size()), e.data(),
                                            32, sig.data(), static_cast<SGD_UINT32>(sig.size())) == SAR_Ok);
        },
        [&] { require(EVP_PKEY_verify(vctx.get(), sig.data(), sig.size(), e.data(), 32) == 1); });
}
BENCHMARK(BM_SafEccVerifySignByCert)->Unit(benchmark::kMicrosecond);

void BM_SafEccPublicKeyEncByCert32(benchmark::State &state) {
    Sm2Cert c;
    Bytes msg(32, 0x42);
    PctxPtr ectx(EVP_PKEY_CTX_new(c.certKey.get(), nullptr));
    require(EVP_PKEY_encrypt_init(ectx.get()) == 1);
    runPair(
        state, 10,
        [&] {
            uint8_t out[32 + 97];
            SGD_UINT32 len = sizeof out;
            require(SAF_EccPublicKeyEncByCert(c.der.data(), static_cast<SGD_UINT32>(c.der.size()), SGD_SM2_3,
                                              msg.data(), 32, out, &len) == SAR_Ok);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            uint8_t der[160];
            size_t len = sizeof der;
            require(EVP_PKEY_encrypt(ectx.get(), der, &len, msg.data(), msg.size()) == 1);
            benchmark::DoNotOptimize(der);
        });
}
BENCHMARK(BM_SafEccPublicKeyEncByCert32)->Unit(benchmark::kMicrosecond);

void BM_SafEccSignOnToken(benchmark::State &state) {
    tevo::bench::SafSetting &s = tevo::bench::safSetting();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The same container, opened once through the driver the library loaded.
    auto *app = tevo::services::currentApp();
    const tevo::device::DeviceEntry &dev = app->devices.entries[0];
    tevo::device::SkfDriver &driver = tevo::device::driverTable()[static_cast<size_t>(dev.driverIndex)];
    // The driver side makes the same device calls the library must make for
    // one signature (lock, open the container, sign, close, unlock), so the
    // difference is what the library itself adds: the signer's certificate
    // check, name resolution, the DER signature and the usage report.
    uint8_t e[32] = {0x11};
    auto [tSaf, tDriver] = alternate(
        state, 5,
        [&] {
            uint8_t sig[72];
            SGD_UINT32 len = sizeof sig;
            require(SAF_EccSign(s.h, reinterpret_cast<SGD_UCHAR *>(s.signContainer.data()),
                                static_cast<SGD_UINT32>(s.signContainer.size()), SGD_SM2_1, e, 32, sig, &len) == SAR_Ok);
            benchmark::DoNotOptimize(sig);
        },
        [&] {
            ECCSIGNATUREBLOB blob;
            HCONTAINER container = nullptr;
            require(driver.SKF_LockDev(dev.dev, 0xFFFFFFFF) == SAR_OK);
            require(driver.SKF_OpenContainer(dev.app, const_cast<char *>("TEVO_SM2"), &container) == SAR_OK);
            require(driver.SKF_ECCSignData(container, e, 32, &blob) == SAR_OK);
            driver.SKF_CloseContainer(container);
            require(driver.SKF_UnlockDev(dev.dev) == SAR_OK);
            benchmark::DoNotOptimize(blob);
        });
    const double ops = 5.0 * double(state.iterations());
    state.counters["signs_per_s"] = ops / tSaf;
    state.counters["driver_per_s"] = ops / tDriver;
    state.counters["library_share"] = (tSaf - tDriver) / tSaf;
}
BENCHMARK(BM_SafEccSignOnToken)->Unit(benchmark::kMillisecond);

}  // namespace
