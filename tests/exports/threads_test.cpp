// The exports used from several threads at once.  The library is meant for
// one thread at a time, but a caller that breaks that rule must get result
// codes, never memory corruption: objects that a newer one replaces are
// refused (0x02000012) and freed only when no call holds them, and device
// operations are serialised by the device lock.  These tests also run under
// ThreadSanitizer in the test command.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using saf_test::Bytes;
using saf_test::u;

constexpr uint32_t kSgdSha256 = 4;
constexpr int kThreads = 4;

template <typename Fn>
void onThreads(Fn fn) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(fn, t);
    for (auto &th : threads) th.join();
}

// Every result is success or the stale-object refusal; a run that succeeded
// end to end gives the right digest.
TEST(Threads, HashObjectsReplacedWhileInUse) {
    std::atomic<int> bad{0}, whole{0};
    onThreads([&](int t) {
        Bytes data = tevo::test::randomBytes(1000 + t, static_cast<uint32_t>(t));
        uint8_t want[32];
        SHA256(data.data(), data.size(), want);
        for (int i = 0; i < 400; ++i) {
            SGD_HANDLE h = nullptr;
            if (SAF_CreateHashObj(&h, kSgdSha256, nullptr, 0, nullptr, 0) != SAR_Ok) {
                ++bad;
                continue;
            }
            uint8_t got[32];
            SGD_UINT32 len = sizeof got;
            SGD_UINT32 a = SAF_HashUpdate(h, data.data(), data.size());
            SGD_UINT32 b = a == SAR_Ok ? SAF_HashFinal(h, got, &len) : a;
            SGD_UINT32 c = SAF_DestroyHashObj(h);
            for (SGD_UINT32 rv : {a, b, c})
                if (rv != SAR_Ok && rv != SAR_ObjErr) ++bad;
            if (b == SAR_Ok) {
                ++whole;
                if (len != 32 || std::memcmp(got, want, 32) != 0) ++bad;
            }
        }
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(whole.load(), 0);
}

TEST(Threads, Base64ObjectsReplacedWhileInUse) {
    std::atomic<int> bad{0}, whole{0};
    onThreads([&](int t) {
        std::string text = "QUJD";  // "ABC"
        for (int i = 0; i < 400; ++i) {
            SGD_HANDLE h = nullptr;
            if (SAF_Base64_CreateBase64Obj(&h) != SAR_Ok) {
                ++bad;
                continue;
            }
            uint8_t out[64];
            SGD_UINT32 len = sizeof out, fin = sizeof out - 3;
            SGD_UINT32 a = SAF_Base64_DecodeUpdate(h, u(text), text.size(), out, &len);
            SGD_UINT32 b = a == SAR_Ok ? SAF_Base64_DecodeFinal(h, out + len, &fin) : a;
            SGD_UINT32 c = SAF_Base64_DestroyBase64Obj(h);
            for (SGD_UINT32 rv : {a, b, c})
                if (rv != SAR_Ok && rv != SAR_ObjErr) ++bad;
            if (b == SAR_Ok) {
                ++whole;
                if (len + fin != 3 || std::memcmp(out, "ABC", 3) != 0) ++bad;
            }
        }
        (void)t;
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(whole.load(), 0);
}

class TokenThreads : public saf_test::TokenTest {};

// SM2 and RSA signatures on the token from several threads, each verified
// by certificate on the thread that made it.
TEST_F(TokenThreads, SigningAndVerification) {
    start();
    const std::string sm2 = name("TEVO_SM2"), rsa = name("TEVO_RSA");
    const Bytes sm2Cert = container("TEVO_SM2").signCert.der(), rsaCert = container("TEVO_RSA").signCert.der();
    std::atomic<int> failures{0};
    onThreads([&](int t) {
        for (int i = 0; i < 12; ++i) {
            Bytes e = tevo::test::randomBytes(32, static_cast<uint32_t>(t * 100 + i));
            Bytes sig(128);
            SGD_UINT32 len = sig.size();
            if (SAF_EccSign(h_, u(sm2), sm2.size(), SGD_SM2_1, e.data(), e.size(), sig.data(), &len) != SAR_Ok ||
                SAF_EccVerifySignByCert(SGD_SM2_1, const_cast<uint8_t *>(sm2Cert.data()), sm2Cert.size(), e.data(),
                                        e.size(), sig.data(), len) != SAR_Ok)
                ++failures;
            Bytes msg = tevo::test::randomBytes(50, static_cast<uint32_t>(t * 100 + i + 50));
            sig.assign(512, 0);
            len = sig.size();
            if (SAF_RsaSign(h_, u(rsa), rsa.size(), kSgdSha256, msg.data(), msg.size(), sig.data(), &len) != SAR_Ok ||
                SAF_VerifySignByCert(kSgdSha256, const_cast<uint8_t *>(rsaCert.data()), rsaCert.size(), msg.data(),
                                     msg.size(), sig.data(), len) != SAR_Ok)
                ++failures;
            // A changed signature is refused on every thread too.
            sig[len / 2] ^= 1;
            if (SAF_VerifySignByCert(kSgdSha256, const_cast<uint8_t *>(rsaCert.data()), rsaCert.size(), msg.data(),
                                     msg.size(), sig.data(), len) == SAR_Ok)
                ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0) << env_->logText();
}

// Key objects and key handles replaced and destroyed while other threads
// use them: every result is success or the stale-object refusal, and an
// encryption that went through equals the one made before the threads ran.
TEST_F(TokenThreads, KeyHandlesReplacedWhileInUse) {
    start();
    const std::string sm2 = name("TEVO_SM2");
    const ECCPUBLICKEYBLOB pubBlob = container("TEVO_SM2").encKeyPair->eccPublicBlob();
    const auto *pubBytes = reinterpret_cast<const uint8_t *>(&pubBlob);
    Bytes pub(pubBytes, pubBytes + sizeof pubBlob);
    Bytes plain = tevo::test::randomBytes(40, 7), wrapped(512), want(64);
    SGD_HANDLE o = nullptr, kh = nullptr;
    SGD_UINT32 wrappedLen = wrapped.size(), wantLen = want.size();
    ASSERT_EQ(SAF_CreateSymmKeyObj(h_, &o, u(sm2), sm2.size(), nullptr, 0, 1, SGD_SM4_ECB), SAR_Ok);
    ASSERT_EQ(SAF_GenerateKeyWithEPK(o, pub.data(), pub.size(), wrapped.data(), &wrappedLen, &kh), SAR_Ok);
    ASSERT_EQ(SAF_SymmEncrypt(kh, plain.data(), plain.size(), want.data(), &wantLen), SAR_Ok);
    wrapped.resize(wrappedLen);
    want.resize(wantLen);
    std::atomic<int> bad{0}, whole{0};
    onThreads([&](int) {
        for (int i = 0; i < 15; ++i) {
            SGD_HANDLE obj = nullptr, key = nullptr;
            if (SAF_CreateSymmKeyObj(h_, &obj, u(sm2), sm2.size(), nullptr, 0, 1, SGD_SM4_ECB) != SAR_Ok) {
                ++bad;
                continue;
            }
            Bytes once(64), streamed(64), fin(32);
            SGD_UINT32 onceLen = once.size(), len = streamed.size(), finLen = fin.size();
            SGD_UINT32 a = SAF_ImportEncedKey(obj, wrapped.data(), wrapped.size(), &key);
            SGD_UINT32 b = a == SAR_Ok ? SAF_SymmEncrypt(key, plain.data(), plain.size(), once.data(), &onceLen) : a;
            SGD_UINT32 c =
                a == SAR_Ok ? SAF_SymmEncryptUpdate(key, plain.data(), plain.size(), streamed.data(), &len) : a;
            SGD_UINT32 d = c == SAR_Ok ? SAF_SymmEncryptFinal(key, fin.data(), &finLen) : c;
            SGD_UINT32 e = a == SAR_Ok ? SAF_DestroyKeyHandle(key) : a;
            SGD_UINT32 f = SAF_DestroySymmKeyObj(obj);
            for (SGD_UINT32 rv : {a, b, c, d, e, f})
                if (rv != SAR_Ok && rv != SAR_ObjErr) ++bad;
            if (b == SAR_Ok) {
                ++whole;
                if (Bytes(once.begin(), once.begin() + onceLen) != want) ++bad;
            }
            if (d == SAR_Ok) {
                streamed.resize(len);
                streamed.insert(streamed.end(), fin.begin(), fin.begin() + finLen);
                if (streamed != want) ++bad;
            }
        }
    });
    EXPECT_EQ(bad.load(), 0) << env_->logText();
    EXPECT_GT(whole.load(), 0);
}

}  // namespace
