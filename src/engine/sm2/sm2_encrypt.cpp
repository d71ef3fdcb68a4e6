#include "engine/sm2/sm2_encrypt.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

#include "base/engine_log.h"
#include "engine/sm2/point.h"
#include "engine/sm2/sm2_cert_key.h"
#include "engine/sm2/sm2_digest.h"
#include "engine/sm3/sm3.h"

namespace sm2 = tevo::engine::sm2;
namespace sm3 = tevo::engine::sm3;
using namespace tevo::engine;

namespace {

constexpr uint32_t kMaxMsgLen = 0xFFFFFFFFu - kSm2CipherOverhead;

namespace ec = tevo::engine::sm2::ec;

// Draws k uniformly from [1, n) with OpenSSL's private generator: 32 random
// bytes, drawn again while zero or not below n.
bool drawScalar(ec::Scalar *k) {
    uint8_t bytes[32];
    do {
        if (RAND_priv_bytes(bytes, sizeof bytes) != 1) {
            OPENSSL_cleanse(bytes, sizeof bytes);
            return false;
        }
        ec::scalarFromBytes(k, bytes);
    } while (ec::scalarIsZero(k) || !ec::scalarBelowN(k));
    OPENSSL_cleanse(bytes, sizeof bytes);
    return true;
}

// The secrets of one encryption, wiped on every way out.
struct Secrets {
    ec::Scalar k{};
    uint8_t x2y2[64]{};
    Secrets() = default;
    Secrets(const Secrets &) = delete;
    Secrets &operator=(const Secrets &) = delete;
    ~Secrets() { OPENSSL_cleanse(this, sizeof *this); }
};

// The encryption proper.  With `fixedK` null a fresh k is drawn, and drawn
// again in the (negligible, but for one-byte messages 1 in 256) case that
// the key stream t is all zero, which would leave C2 equal to M.
EngineResult encrypt(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *msg, uint32_t len, const uint8_t *fixedK,
                     uint8_t *out) {
    ec::Affine pb;
    if (!ec::decodePoint(&pb, pubKey.XCoordinate, pubKey.YCoordinate)) {
        return kErrRandomOrKey;
    }
    const ec::Ops &ops = ec::ops();
    Secrets sec;
    uint8_t c1[64];
    for (;;) {
        if (fixedK != nullptr) {
            ec::scalarFromBytes(&sec.k, fixedK);
            if (ec::scalarIsZero(&sec.k) || !ec::scalarBelowN(&sec.k)) {
                return kErrArgument;
            }
        } else if (!drawScalar(&sec.k)) {
            return kErrRandomOrKey;
        }
        ec::encryptPoints(ops, &pb, &sec.k, c1, sec.x2y2);
        // C3 = SM3(x2 || M || y2), before C2 is written in case the caller
        // encrypts in place.
        sm3::Ctx h;
        sm3::init(&h);
        sm3::update(&h, sec.x2y2, 32);
        sm3::update(&h, msg, len);
        sm3::update(&h, sec.x2y2 + 32, 32);
        uint8_t c3[32];
        sm3::final(&h, c3);
        OPENSSL_cleanse(&h, sizeof h);
        // out: 0x04 | x1 | y1 | C3 | C2
        if (sm2::kdfXor(sec.x2y2, sizeof sec.x2y2, msg, out + kSm2CipherOverhead, len)) {
            out[0] = 0x04;
            std::memcpy(out + 1, c1, 64);
            std::memcpy(out + 65, c3, 32);
            return kOk;
        }
        if (fixedK != nullptr) {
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
