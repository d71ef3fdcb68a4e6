// SAF_Hash and a SAF hash object (SM3), beside OpenSSL's EVP SM3 over the
// same bytes.
//
// Each benchmark iteration hashes the message with the SAF export and then
// with OpenSSL (SM3 fetched once), timing the two halves separately.  Counters:
//   ours_MBps, openssl_MBps   throughput of each side
//   ours_cpb, openssl_cpb     cycles per byte at the calibrated core clock
//   ratio                     ours / OpenSSL (above 1.0 means we are faster)
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_clock.h"
#include "saf.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPieceLen = 8 * 1024;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

struct MdFree {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};

// SM3 fetched once, so that the OpenSSL side does not look it up per call.
const EVP_MD *fetchedSm3() {
    static std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    return md.get();
}

// SM3 of the message, after Z when `zInput` (the bytes Z is the hash of) is
// not empty.
void opensslSm3(EVP_MD_CTX *md, const std::vector<uint8_t> &zInput, const std::vector<uint8_t> &msg, size_t piece,
                uint8_t *out) {
    unsigned int n = 0;
    uint8_t z[32];
    if (!zInput.empty()) {
        EVP_DigestInit_ex(md, fetchedSm3(), nullptr);
        EVP_DigestUpdate(md, zInput.data(), zInput.size());
        EVP_DigestFinal_ex(md, z, &n);
    }
    EVP_DigestInit_ex(md, fetchedSm3(), nullptr);
    if (!zInput.empty()) EVP_DigestUpdate(md, z, sizeof z);
    for (size_t off = 0; off < msg.size(); off += piece)
        EVP_DigestUpdate(md, msg.data() + off, std::min(piece, msg.size() - off));
    EVP_DigestFinal_ex(md, out, &n);
}

template <typename Ours>
void compare(benchmark::State &state, size_t piece, const std::vector<uint8_t> &zInput, Ours ours) {
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> msg(len, 0x5A);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    uint8_t out[32], check[32];
    if (ours(msg, out) != SAR_Ok) {
        state.SkipWithError("SAF call failed");
        return;
    }
    opensslSm3(md.get(), zInput, msg, piece, check);
    if (std::memcmp(out, check, sizeof out) != 0) {
        state.SkipWithError("the two sides disagree");
        return;
    }
    double oursTime = 0, theirsTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (ours(msg, out) != SAR_Ok) {
            state.SkipWithError("SAF call failed");
            return;
        }
        benchmark::DoNotOptimize(out);
        auto t1 = Clock::now();
        opensslSm3(md.get(), zInput, msg, piece, out);
        benchmark::DoNotOptimize(out);
        auto t2 = Clock::now();
        oursTime += std::chrono::duration<double>(t1 - t0).count();
        theirsTime += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = double(len) * double(state.iterations());
    state.counters["ours_MBps"] = bytes / oursTime / 1e6;
    state.counters["openssl_MBps"] = bytes / theirsTime / 1e6;
    state.counters["ours_cpb"] = tevo::bench::cyclesPerByte(oursTime, bytes);
    state.counters["openssl_cpb"] = tevo::bench::cyclesPerByte(theirsTime, bytes);
    state.counters["ratio"] = theirsTime / oursTime;
}

void BM_SafHashSm3(benchmark::State &state) {
    compare(state, static_cast<size_t>(state.range(0)), {}, [](std::vector<uint8_t> &msg, uint8_t *out) {
        SGD_UINT32 len = 32;
        return SAF_Hash(1, msg.data(), static_cast<SGD_UINT32>(msg.size()), nullptr, 0, nullptr, 0, out, &len);
    });
}

// ENTL ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ x ‖ y, the bytes Z is the SM3 hash of, for
// an uncompressed point 04 ‖ x ‖ y on the SM2 curve.
std::vector<uint8_t> zInputOf(const uint8_t *id, size_t idLen, const uint8_t point[65]) {
    std::vector<uint8_t> z(2 + idLen);
    z[0] = static_cast<uint8_t>((idLen * 8) >> 8);
    z[1] = static_cast<uint8_t>(idLen * 8);
    std::memcpy(z.data() + 2, id, idLen);
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
    BIGNUM *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    EC_GROUP_get_curve(group, nullptr, a, b, nullptr);
    EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr);
    for (const BIGNUM *v : {a, b, x, y}) {
        uint8_t buf[32];
        BN_bn2binpad(v, buf, 32);
        z.insert(z.end(), buf, buf + 32);
    }
    BN_free(a);
    BN_free(b);
    BN_free(x);
    BN_free(y);
    EC_GROUP_free(group);
    z.insert(z.end(), point + 1, point + 65);
    return z;
}

// SM3 hash objects always hash Z first (a ZA computation per object); the
// OpenSSL side computes the same Z from the same key and ID, then hashes
// Z ‖ message in the same pieces.
void BM_SafHashObjSm3_8KiBPieces(benchmark::State &state) {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    uint8_t point[65];
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(key, "pub", point, sizeof point, &n);
    EVP_PKEY_free(key);
    static const uint8_t id[] = "1234567812345678";
    compare(state, kPieceLen, zInputOf(id, 16, point), [&](std::vector<uint8_t> &msg, uint8_t *out) {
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

BENCHMARK(BM_SafHashSm3)->Arg(1024)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafHashObjSm3_8KiBPieces)->Arg(1024)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
