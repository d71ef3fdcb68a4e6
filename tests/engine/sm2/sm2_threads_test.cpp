// The engine's SM2 operations are re-entrant: the shared curve is built on
// first use by whichever thread gets there first, and calls on several
// threads at once all succeed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_digest.h"
#include "engine/sm2/sm2_encrypt.h"
#include "engine/sm2/sm2_verify.h"
#include "engine_test_util.h"

namespace {

using namespace tevo::test::sm2;

// One round of hash, verify and encrypt; true when all agree with OpenSSL.
bool oneRound(EVP_PKEY *key, const ECCPUBLICKEYBLOB &pub, const Bytes &msg, const ECCSIGNATUREBLOB &sig) {
    uint8_t e[32];
    uint32_t eLen = 0;
    uint8_t raw[4 + 97];
    uint32_t rawLen = 0;
    uint8_t der[200];
    if (TEVO_Openssl_SM3_HashForSign(pub, reinterpret_cast<const uint8_t *>(kSm2DefaultId), 16, msg.data(), 4, e,
                                     &eLen) != 0 ||
        TEVO_Openssl_SM2_Verify(pub, e, 32, sig) != 0 ||
        TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), 4, raw, &rawLen) != 0) {
        return false;
    }
    const int32_t derLen = SM2Cipher2Asn1(raw + 1, rawLen - 1, der);
    return derLen > 0 && opensslDecrypt(key, Bytes(der, der + derLen)) == msg;
}

TEST(Sm2Threads, ConcurrentFirstUseAndCalls) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    const Bytes msg = {1, 2, 3, 4};
    const ECCSIGNATUREBLOB sig = engineSignature(opensslSign(key.get(), msg));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (!oneRound(key.get(), pub, msg, sig)) {
                    failures++;
                }
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
