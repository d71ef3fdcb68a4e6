// SM2 verification, encryption of 32 bytes and ZA: the engine beside the
// same operation through OpenSSL 3's EVP interface, in the same run.
//
// Each benchmark iteration runs a batch of the engine's operation and then
// a batch of OpenSSL's, timing the two halves separately.  Counters:
//   ours_per_s, openssl_per_s   operations per second of each side
//   ratio                       ours / OpenSSL (above 1.0 means we are faster)
//
// The OpenSSL side is given every advantage that does not change the work:
// its key is parsed, its digest fetched and its operation context set up
// once outside the loop.  The engine side takes its key as the raw
// coordinates on every call, as its callers do.  Both sides take the same
// input forms: the DER signature (the engine decodes it with Asn12SM2Sign
// in the loop) and produce the DER ciphertext.
//
// BM_Sm2TableSetup and BM_Sm2VerifyTableSetup time what the first
// encryption and the first verification of a process add: their tables of
// multiples of G, for each build of the arithmetic this CPU runs.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/sm2/field.h"
#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_digest.h"
#include "engine/sm2/sm2_encrypt.h"
#include "engine/sm2/sm2_verify.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PctxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
struct MdFree {
    void operator()(EVP_MD *p) const { EVP_MD_free(p); }
};
using MdPtr = std::unique_ptr<EVP_MD, MdFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PctxPtr = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr char kId[] = "1234567812345678";

void require(bool ok) {
    if (!ok) {
        throw std::runtime_error("benchmark set-up failed");
    }
}

// One SM2 key with its engine-form public key.
struct Key {
    PkeyPtr pkey{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")};
    ECCPUBLICKEYBLOB pub{};
    Key() {
        require(pkey != nullptr);
        uint8_t point[65];
        size_t len = 0;
        require(EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) == 1);
        pub.BitLen = 256;
        std::memcpy(pub.XCoordinate, point + 1, 32);
        std::memcpy(pub.YCoordinate, point + 33, 32);
    }
};

// Runs `ours` and `theirs` `batch` times each per iteration and reports
// both rates and their ratio.
template <typename Ours, typename Theirs>
void runPair(benchmark::State &state, int batch, Ours ours, Theirs theirs) {
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            ours();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            theirs();
        }
        const auto t2 = Clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tTheirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double ops = double(batch) * double(state.iterations());
    state.counters["ours_per_s"] = ops / tOurs;
    state.counters["openssl_per_s"] = ops / tTheirs;
    state.counters["ratio"] = tTheirs / tOurs;
}

// Verification of a given digest e: TEVO_Openssl_SM2_Verify against
// EVP_PKEY_verify (which also takes e as given).
void BM_Sm2VerifyDigest(benchmark::State &state) {
    Key key;
    Bytes e(32, 0x5A);
    PctxPtr sctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
    Bytes der(80);
    size_t derLen = der.size();
    require(EVP_PKEY_sign_init(sctx.get()) == 1 && EVP_PKEY_sign(sctx.get(), der.data(), &derLen, e.data(), 32) == 1);
    der.resize(derLen);
    PctxPtr vctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
    require(EVP_PKEY_verify_init(vctx.get()) == 1);
    runPair(
        state, 20,
        [&] {
            ECCSIGNATUREBLOB sig;
            require(Asn12SM2Sign(der.data(), static_cast<uint32_t>(der.size()), &sig) == 0 &&
                    TEVO_Openssl_SM2_Verify(key.pub, e.data(), 32, sig) == 0);
        },
        [&] { require(EVP_PKEY_verify(vctx.get(), der.data(), der.size(), e.data(), 32) == 1); });
}

// Verification of a 64-byte message with the signer ID: e from
// TEVO_Openssl_SM3_HashForSign, then TEVO_Openssl_SM2_Verify, against
// EVP_DigestVerify with the ID set by EVP_PKEY_CTX_set1_id.
void BM_Sm2VerifyMessage(benchmark::State &state) {
    Key key;
    const Bytes msg(64, 0x33);
    MdCtxPtr md(EVP_MD_CTX_new());
    PctxPtr pctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
    require(EVP_PKEY_CTX_set1_id(pctx.get(), kId, 16) == 1);
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    Bytes der(80);
    size_t derLen = der.size();
    require(EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key.pkey.get()) == 1 &&
            EVP_DigestSign(md.get(), der.data(), &derLen, msg.data(), msg.size()) == 1);
    der.resize(derLen);
    MdPtr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    require(sm3 != nullptr);
    runPair(
        state, 20,
        [&] {
            uint8_t e[32];
            uint32_t eLen = 0;
            ECCSIGNATUREBLOB sig;
            require(Asn12SM2Sign(der.data(), static_cast<uint32_t>(der.size()), &sig) == 0 &&
                    TEVO_Openssl_SM3_HashForSign(key.pub, reinterpret_cast<const uint8_t *>(kId), 16, msg.data(),
                                                 static_cast<uint32_t>(msg.size()), e, &eLen) == 0 &&
                    TEVO_Openssl_SM2_Verify(key.pub, e, 32, sig) == 0);
        },
        [&] {
            MdCtxPtr vmd(EVP_MD_CTX_new());
            EVP_PKEY_CTX *vctx = EVP_PKEY_CTX_new(key.pkey.get(), nullptr);
            require(vctx != nullptr && EVP_PKEY_CTX_set1_id(vctx, kId, 16) == 1);
            EVP_MD_CTX_set_pkey_ctx(vmd.get(), vctx);
            require(EVP_DigestVerifyInit(vmd.get(), nullptr, sm3.get(), nullptr, key.pkey.get()) == 1 &&
                    EVP_DigestVerify(vmd.get(), der.data(), der.size(), msg.data(), msg.size()) == 1);
            EVP_PKEY_CTX_free(vctx);
        });
}

// Encryption of 32 bytes to DER: TEVO_Openssl_SM2_PublicEncrypt followed by
// SM2Cipher2Asn1, against EVP_PKEY_encrypt (whose output is DER).
void BM_Sm2Encrypt32(benchmark::State &state) {
    Key key;
    const Bytes msg(32, 0x42);
    PctxPtr ectx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
    require(EVP_PKEY_encrypt_init(ectx.get()) == 1);
    runPair(
        state, 10,
        [&] {
            uint8_t raw[32 + 97];
            uint32_t rawLen = 0;
            uint8_t der[160];
            require(TEVO_Openssl_SM2_PublicEncrypt(key.pub, msg.data(), 32, raw, &rawLen) == 0 &&
                    SM2Cipher2Asn1(raw + 1, rawLen - 1, der) > 0);
            benchmark::DoNotOptimize(der);
        },
        [&] {
            uint8_t der[160];
            size_t len = sizeof der;
            require(EVP_PKEY_encrypt(ectx.get(), der, &len, msg.data(), msg.size()) == 1);
            benchmark::DoNotOptimize(der);
        });
}

// ZA with the default ID: TEVO_Openssl_CalculateZA against SM3 through
// EVP over the same ZA input (ENTL, ID, a, b, xG, yG, x, y).
void BM_Sm2Za(benchmark::State &state) {
    Key key;
    Bytes xy(64);
    std::memcpy(xy.data(), key.pub.XCoordinate, 32);
    std::memcpy(xy.data() + 32, key.pub.YCoordinate, 32);
    static const uint8_t kFixed[] = {
        0x00, 0x80, '1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8',
        // a
        0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC,
        // b
        0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7, 0xF3, 0x97,
        0x89, 0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93,
        // xG
        0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94, 0x8F, 0xE3,
        0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7,
        // yG
        0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53, 0xD0, 0xA9,
        0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0};
    MdCtxPtr md(EVP_MD_CTX_new());
    MdPtr sm3md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    require(sm3md != nullptr);
    const EVP_MD *sm3 = sm3md.get();
    runPair(
        state, 200,
        [&] {
            uint8_t za[32];
            uint32_t len = 0;
            require(TEVO_Openssl_CalculateZA(xy.data(), 64, reinterpret_cast<const uint8_t *>(kId), 16, za, &len) ==
                    0);
            benchmark::DoNotOptimize(za);
        },
        [&] {
            uint8_t input[sizeof kFixed + 64];
            std::memcpy(input, kFixed, sizeof kFixed);
            std::memcpy(input + sizeof kFixed, xy.data(), 64);
            uint8_t za[32];
            unsigned int len = 0;
            require(EVP_DigestInit_ex(md.get(), sm3, nullptr) == 1 &&
                    EVP_DigestUpdate(md.get(), input, sizeof input) == 1 &&
                    EVP_DigestFinal_ex(md.get(), za, &len) == 1);
            benchmark::DoNotOptimize(za);
        });
}

// The first call's set-up, per build of the arithmetic: the table of
// multiples of G for encryption (61 440 bytes), and the odd multiples of G
// for verification (4 096 bytes).
void BM_Sm2TableSetup(benchmark::State &state) {
    namespace ec = tevo::engine::sm2::ec;
    const ec::Ops *o = state.range(0) == 0 ? &ec::portableOps() : (ec::cpuHasAdx() ? ec::adxOps() : nullptr);
    if (o == nullptr) {
        state.SkipWithError("build not available on this CPU");
        return;
    }
    static ec::GTable table;
    for (auto _ : state) {
        o->buildGTable(&table);
        benchmark::DoNotOptimize(&table);
    }
    state.SetLabel(o->name);
}

BENCHMARK(BM_Sm2TableSetup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Sm2VerifyTableSetup(benchmark::State &state) {
    namespace ec = tevo::engine::sm2::ec;
    const ec::Ops *o = state.range(0) == 0 ? &ec::portableOps() : (ec::cpuHasAdx() ? ec::adxOps() : nullptr);
    if (o == nullptr) {
        state.SkipWithError("build not available on this CPU");
        return;
    }
    static ec::Affine odd[ec::kGOdd];
    for (auto _ : state) {
        ec::buildGOddMultiples(*o, odd);
        benchmark::DoNotOptimize(odd);
    }
    state.SetLabel(o->name);
}

BENCHMARK(BM_Sm2VerifyTableSetup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2VerifyDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sm2VerifyMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sm2Encrypt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sm2Za)->Unit(benchmark::kMicrosecond);

}  // namespace
