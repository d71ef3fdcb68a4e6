// SAF_Hash and a SAF hash object (SM3), beside OpenSSL's EVP SM3 over the
// same bytes.
//
// Each benchmark iteration hashes the message with the SAF export and then
// with OpenSSL, timing the two halves separately.  Counters:
//   ours_MBps, openssl_MBps   throughput of each side
//   ratio                     ours / OpenSSL (above 1.0 means we are faster)
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "saf.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMessageLen = 1 << 20;
constexpr size_t kPieceLen = 8 * 1024;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

void opensslSm3(EVP_MD_CTX *md, const std::vector<uint8_t> &msg, size_t piece, uint8_t *out) {
    unsigned int n = 0;
    EVP_DigestInit_ex(md, EVP_sm3(), nullptr);
    for (size_t off = 0; off < msg.size(); off += piece)
        EVP_DigestUpdate(md, msg.data() + off, std::min(piece, msg.size() - off));
    EVP_DigestFinal_ex(md, out, &n);
}

template <typename Ours>
void compare(benchmark::State &state, size_t piece, Ours ours) {
    std::vector<uint8_t> msg(kMessageLen, 0x5A);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    uint8_t out[32];
    double oursTime = 0, theirsTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (ours(msg, out) != SAR_Ok) {
            state.SkipWithError("SAF call failed");
            return;
        }
        benchmark::DoNotOptimize(out);
        auto t1 = Clock::now();
        opensslSm3(md.get(), msg, piece, out);
        benchmark::DoNotOptimize(out);
        auto t2 = Clock::now();
        oursTime += std::chrono::duration<double>(t1 - t0).count();
        theirsTime += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = double(kMessageLen) * double(state.iterations());
    state.counters["ours_MBps"] = bytes / oursTime / 1e6;
    state.counters["openssl_MBps"] = bytes / theirsTime / 1e6;
    state.counters["ratio"] = theirsTime / oursTime;
}

void BM_SafHashSm3_1MiB(benchmark::State &state) {
    compare(state, kMessageLen, [](std::vector<uint8_t> &msg, uint8_t *out) {
        SGD_UINT32 len = 32;
        return SAF_Hash(1, msg.data(), static_cast<SGD_UINT32>(msg.size()), nullptr, 0, nullptr, 0, out, &len);
    });
}

// SM3 hash objects always hash Z first; the OpenSSL side hashes the same
// 1 MiB without it (32 bytes and one ZA computation per MiB).
void BM_SafHashObjSm3_8KiBPieces(benchmark::State &state) {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    uint8_t point[65];
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(key, "pub", point, sizeof point, &n);
    EVP_PKEY_free(key);
    static const uint8_t id[] = "1234567812345678";
    compare(state, kPieceLen, [&](std::vector<uint8_t> &msg, uint8_t *out) {
        SGD_HANDLE h = nullptr;
        SGD_UINT32 rv = SAF_CreateHashObj(&h, 1, point, 65, const_cast<uint8_t *>(id), 16);
        for (size_t off = 0; rv == SAR_Ok && off < msg.size(); off += kPieceLen)
            rv = SAF_HashUpdate(h, msg.data() + off, static_cast<SGD_UINT32>(std::min(kPieceLen, msg.size() - off)));
        SGD_UINT32 len = 32;
        if (rv == SAR_Ok) rv = SAF_HashFinal(h, out, &len);
        if (h) SAF_DestroyHashObj(h);
        return rv;
    });
}

BENCHMARK(BM_SafHashSm3_1MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafHashObjSm3_8KiBPieces)->Unit(benchmark::kMicrosecond);

}  // namespace
