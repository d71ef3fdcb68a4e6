#include "engine/sm2/sm2_encrypt.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

#include "base/engine_log.h"
#include "engine/sm2/internal.h"
#include "engine/sm2/sm2_cert_key.h"
#include "engine/sm2/sm2_digest.h"
#include "engine/sm2/sm2_params.h"
#include "engine/sm3/sm3.h"

namespace sm2 = tevo::engine::sm2;
namespace sm3 = tevo::engine::sm3;
using namespace tevo::engine;

namespace {

constexpr uint32_t kMaxMsgLen = 0xFFFFFFFFu - kSm2CipherOverhead;

// Draws k uniformly from [1, n).
bool drawScalar(BIGNUM *k, const BIGNUM *n) {
    do {
        if (BN_priv_rand_range(k, n) != 1) {
            return false;
        }
    } while (BN_is_zero(k));
    return true;
}

// The encryption proper.  With `fixedK` null a fresh k is drawn, and drawn
// again in the (negligible, but for one-byte messages 1 in 256) case that
// the key stream t is all zero, which would leave C2 equal to M.
EngineResult encrypt(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *msg, uint32_t len, const uint8_t *fixedK,
                     uint8_t *out) {
    EngineResult rv = kOk;
    auto param = sm2::makeEcParam(&rv);
    if (!param) {
        return rv;
    }
    BN_CTX *ctx = param->ctx;
    sm2::BnCtxFrame frame(ctx);
    BIGNUM *px = BN_CTX_get(ctx);
    BIGNUM *py = BN_CTX_get(ctx);
    SecretBnPtr k(BN_new());
    sm2::XyPointPtr pb(xy_ecpoint_new(param->group));
    sm2::XyPointPtr c1(xy_ecpoint_new(param->group));
    sm2::XyPointPtr kpb(xy_ecpoint_new(param->group));
    if (py == nullptr || !k || !pb || !c1 || !kpb || !BN_bin2bn(pubKey.XCoordinate, 32, px) ||
        !BN_bin2bn(pubKey.YCoordinate, 32, py)) {
        return kErrMemory;
    }
    if (xy_ecpoint_init_xy(pb.get(), px, py, ctx) != 0) {
        return kErrRandomOrKey;
    }
    uint8_t x2y2[64];
    for (;;) {
        if (fixedK != nullptr) {
            if (!BN_bin2bn(fixedK, 32, k.get()) || BN_is_zero(k.get()) || BN_cmp(k.get(), param->n) >= 0) {
                return kErrArgument;
            }
        } else if (!drawScalar(k.get(), param->n)) {
            return kErrRandomOrKey;
        }
        if (xy_ecpoint_mul_bignum(c1.get(), param->G, k.get(), ctx) != 0 ||
            xy_ecpoint_mul_bignum(kpb.get(), pb.get(), k.get(), ctx) != 0 || !sm2::bnTo32(kpb->x, x2y2) ||
            !sm2::bnTo32(kpb->y, x2y2 + 32)) {
            OPENSSL_cleanse(x2y2, sizeof x2y2);
            return kErrMemory;
        }
        // C3 = SM3(x2 || M || y2), before C2 is written in case the caller
        // encrypts in place.
        sm3::Ctx h;
        sm3::init(&h);
        sm3::update(&h, x2y2, 32);
        sm3::update(&h, msg, len);
        sm3::update(&h, x2y2 + 32, 32);
        uint8_t c3[32];
        sm3::final(&h, c3);
        // out: 0x04 | x1 | y1 | C3 | C2
        if (sm2::kdfXor(x2y2, sizeof x2y2, msg, out + kSm2CipherOverhead, len)) {
            out[0] = 0x04;
            sm2::bnTo32(c1->x, out + 1);
            sm2::bnTo32(c1->y, out + 33);
            std::memcpy(out + 65, c3, 32);
            OPENSSL_cleanse(x2y2, sizeof x2y2);
            return kOk;
        }
        if (fixedK != nullptr) {
            OPENSSL_cleanse(x2y2, sizeof x2y2);
            OPENSSL_cleanse(out + kSm2CipherOverhead, len);
            return kErrArgument;
        }
    }
}

}  // namespace

EngineResult TEVO_Openssl_SM2_PublicEncrypt(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucMsg, uint32_t uiMsgLen,
                                            uint8_t *pucOut, uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (pucMsg == nullptr || uiMsgLen == 0 || uiMsgLen > kMaxMsgLen || pucOut == nullptr || puiOutLen == nullptr) {
        rv = kErrArgument;
    } else {
        rv = encrypt(pubKey, pucMsg, uiMsgLen, nullptr, pucOut);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2_PublicEncrypt", rv);
        return rv;
    }
    *puiOutLen = uiMsgLen + kSm2CipherOverhead;
    return rv;
}

EngineResult TEVO_Openssl_SM2_EncryptByCert(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucMsg,
                                            uint32_t uiMsgLen, uint8_t *pucOut, uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    ECCPUBLICKEYBLOB pubKey;
    if (pucCert == nullptr || uiCertLen == 0 || pucMsg == nullptr || uiMsgLen == 0 || uiMsgLen > kMaxMsgLen ||
        pucOut == nullptr || puiOutLen == nullptr) {
        rv = kErrArgument;
    } else if (auto cert = sm2::parseCertificate(pucCert, uiCertLen); !cert || getSM2PubKey(cert.get(), &pubKey) != 0) {
        rv = kErrCertParse;
    } else {
        rv = encrypt(pubKey, pucMsg, uiMsgLen, nullptr, pucOut);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2_EncryptByCert", rv);
        return rv;
    }
    *puiOutLen = uiMsgLen + kSm2CipherOverhead;
    return rv;
}

namespace tevo::engine::sm2 {

EngineResult encryptWithScalar(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *pucMsg, uint32_t uiMsgLen,
                               const uint8_t k[32], uint8_t *pucOut) {
    if (pucMsg == nullptr || uiMsgLen == 0 || uiMsgLen > kMaxMsgLen || k == nullptr || pucOut == nullptr) {
        return kErrArgument;
    }
    return encrypt(pubKey, pucMsg, uiMsgLen, k, pucOut);
}

}  // namespace tevo::engine::sm2
