#include "engine/sm2/sm2_digest.h"

#include <openssl/crypto.h>

#include <cstring>

#include "base/engine_log.h"
#include "engine/sm3/sm3.h"

namespace sm2 = tevo::engine::sm2;
namespace sm3 = tevo::engine::sm3;
using tevo::engine::kErrArgument;
using tevo::engine::kOk;

namespace {

constexpr uint32_t kMaxIdLen = 0xFFFF / 8;   // ENTL is the bit length in 16 bits

// The curve constants as 32 bytes: taken from the shared curve when the
// record borrows it (always, in practice), converted otherwise.
bool curveBytes(const Sm2EcParam *param, uint8_t a[32], uint8_t b[32], uint8_t gx[32], uint8_t gy[32]) {
    const auto *curve = sm2::sharedCurve();
    if (curve != nullptr && param->a == curve->a && param->b == curve->b && param->group == curve->group) {
        std::memcpy(a, curve->aBytes, 32);
        std::memcpy(b, curve->bBytes, 32);
        std::memcpy(gx, curve->gxBytes, 32);
        std::memcpy(gy, curve->gyBytes, 32);
        return true;
    }
    return param->G != nullptr && sm2::bnTo32(param->a, a) && sm2::bnTo32(param->b, b) &&
           sm2::bnTo32(param->G->x, gx) && sm2::bnTo32(param->G->y, gy);
}

}  // namespace

EngineResult calculateZ_a(const uint8_t *pucID, uint32_t uiIDLen, const uint8_t *pucX, const uint8_t *pucY,
                          const Sm2EcParam *param, uint8_t pucZA[32]) {
    EngineResult rv = kOk;
    if (pucID == nullptr || uiIDLen > kMaxIdLen || pucX == nullptr || pucY == nullptr || param == nullptr ||
        param->a == nullptr || param->b == nullptr || pucZA == nullptr) {
        rv = kErrArgument;
        TEVO_ELOG_RV("calculateZ_a", rv);
        return rv;
    }
    uint8_t fixed[4 * 32];
    if (!curveBytes(param, fixed, fixed + 32, fixed + 64, fixed + 96)) {
        rv = kErrArgument;
        TEVO_ELOG_RV("calculateZ_a", rv);
        return rv;
    }
    const uint32_t bits = uiIDLen * 8;
    const uint8_t entl[2] = {uint8_t(bits >> 8), uint8_t(bits)};
    sm3::Ctx ctx;
    sm3::init(&ctx);
    sm3::update(&ctx, entl, 2);
    sm3::update(&ctx, pucID, uiIDLen);
    sm3::update(&ctx, fixed, sizeof fixed);
    sm3::update(&ctx, pucX, 32);
    sm3::update(&ctx, pucY, 32);
    sm3::final(&ctx, pucZA);
    return rv;
}

EngineResult TEVO_Openssl_CalculateZA(const uint8_t *pucPublicKey, uint32_t uiPublicKeyLen, const uint8_t *pucID,
                                      uint32_t uiIDLen, uint8_t *pucZA, uint32_t *puiZALen) {
    EngineResult rv = kOk;
    if (pucPublicKey == nullptr || uiPublicKeyLen < 64 || pucID == nullptr || pucZA == nullptr ||
        puiZALen == nullptr) {
        rv = kErrArgument;
        TEVO_ELOG_RV("TEVO_Openssl_CalculateZA", rv);
        return rv;
    }
    Sm2EcParam param;
    rv = sm2::borrowSharedParam(&param);
    if (rv == kOk) {
        rv = calculateZ_a(pucID, uiIDLen, pucPublicKey, pucPublicKey + 32, &param, pucZA);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_CalculateZA", rv);
        return rv;
    }
    *puiZALen = 32;
    return rv;
}

EngineResult TEVO_Openssl_SM3_HashForSign(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucID, uint32_t uiIDLen,
                                          const uint8_t *pucMsg, uint32_t uiMsgLen, uint8_t *pucHash,
                                          uint32_t *puiHashLen) {
    EngineResult rv = kOk;
    if (pucID == nullptr || pucMsg == nullptr || uiMsgLen == 0 || pucHash == nullptr || puiHashLen == nullptr) {
        rv = kErrArgument;
        TEVO_ELOG_RV("TEVO_Openssl_SM3_HashForSign", rv);
        return rv;
    }
    uint8_t za[32];
    Sm2EcParam param;
    rv = sm2::borrowSharedParam(&param);
    if (rv == kOk) {
        rv = calculateZ_a(pucID, uiIDLen, pubKey.XCoordinate, pubKey.YCoordinate, &param, za);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM3_HashForSign", rv);
        return rv;
    }
    sm3::Ctx ctx;
    sm3::init(&ctx);
    sm3::update(&ctx, za, sizeof za);
    sm3::update(&ctx, pucMsg, uiMsgLen);
    sm3::final(&ctx, pucHash);
    *puiHashLen = 32;
    return rv;
}

EngineResult KDF(const uint8_t *pucZ, uint32_t uiZLen, uint32_t uiKeyBits, uint8_t *pucKey) {
    if (pucZ == nullptr || uiZLen == 0 || uiKeyBits == 0 || pucKey == nullptr) {
        TEVO_ELOG_RV("KDF", kErrArgument);
        return kErrArgument;
    }
    const uint32_t blocks = uiKeyBits / 256 + (uiKeyBits % 256 != 0 ? 1 : 0);
    sm3::Ctx prefix;
    sm3::init(&prefix);
    sm3::update(&prefix, pucZ, uiZLen);
    for (uint32_t ct = 1; ct <= blocks; ++ct) {
        const uint8_t counter[4] = {uint8_t(ct >> 24), uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)};
        sm3::Ctx ctx = prefix;
        sm3::update(&ctx, counter, sizeof counter);
        sm3::final(&ctx, pucKey + size_t(ct - 1) * 32);
    }
    OPENSSL_cleanse(&prefix, sizeof prefix);
    return kOk;
}

namespace tevo::engine::sm2 {

bool kdfXor(const uint8_t *z, size_t zLen, const uint8_t *in, uint8_t *out, size_t len) {
    sm3::Ctx prefix;
    sm3::init(&prefix);
    sm3::update(&prefix, z, zLen);
    uint8_t any = 0;
    uint8_t t[32];
    for (size_t off = 0, ct = 1; off < len; off += 32, ++ct) {
        const uint8_t counter[4] = {uint8_t(ct >> 24), uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)};
        sm3::Ctx ctx = prefix;
        sm3::update(&ctx, counter, sizeof counter);
        sm3::final(&ctx, t);
        const size_t n = len - off < 32 ? len - off : 32;
        for (size_t i = 0; i < n; ++i) {
            any |= t[i];
            out[off + i] = in[off + i] ^ t[i];
        }
    }
    OPENSSL_cleanse(&prefix, sizeof prefix);
    OPENSSL_cleanse(t, sizeof t);
    return any != 0;
}

}  // namespace tevo::engine::sm2
