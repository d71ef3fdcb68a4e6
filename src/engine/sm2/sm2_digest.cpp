/*
 * Computes the SM2 identity digest ZA, the message digest that includes it, and the SM3 key
 * stream. ZA has two routes: calculateZ_a takes the curve constants from its parameter record,
 * while the other entry points use the built-in constants through zaOnCurve. Both hash the part
 * before the public key with zaPrefix and then add x and y. Hash states are copied wherever inputs
 * share a beginning, so that the common bytes are absorbed once.
 */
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

// 65535 / 8 rounds down to 8191, whose bit length 65528 still fits two bytes.
constexpr uint32_t kMaxIdLen = 0xFFFF / 8;   // ENTL is the bit length in 16 bits

// a, b, xG and yG as 32 big-endian bytes each: the fixed middle of ZA's input.
constexpr uint8_t kCurveFixed[4 * 32] = {
    // a
    0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC,
    // b
    0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7, 0xF3, 0x97, 0x89,
    0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93,
    // xG
    0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94, 0x8F, 0xE3, 0x0B,
    0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7,
    // yG
    0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53, 0xD0, 0xA9, 0x87,
    0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0};

// The curve constants as 32 bytes: the fixed ones when the record holds the
// shared curve's values (always, in practice), converted otherwise.
bool curveBytes(const Sm2EcParam *param, uint8_t out[4 * 32]) {
    // All four values are converted on each call. They are collected in conv, so out is written
    // only when every conversion succeeds. The caller has already checked a and b for null; G is
    // checked here.
    uint8_t conv[4 * 32];
    if (param->G == nullptr || !sm2::bnTo32(param->a, conv) || !sm2::bnTo32(param->b, conv + 32) ||
        !sm2::bnTo32(param->G->x, conv + 64) || !sm2::bnTo32(param->G->y, conv + 96)) {
        return false;
    }
    std::memcpy(out, conv, sizeof conv);
    return true;
}

// SM3 over ENTL || ID || a || b || xG || yG, the prefix of ZA's input that depends on
// the ID only.
void zaPrefix(sm3::Ctx *ctx, const uint8_t *id, uint32_t idLen, const uint8_t fixed[4 * 32]) {
    // The callers' limit of kMaxIdLen keeps this within 16 bits. A 16-byte ID gives 128, stored as
    // 00 80.
    const uint32_t bits = idLen * 8;
    const uint8_t entl[2] = {uint8_t(bits >> 8), uint8_t(bits)};
    // The order is part of the digest's definition. The state is left open, without a final, so
    // that the caller can append the public key.
    sm3::init(ctx);
    sm3::update(ctx, entl, 2);
    sm3::update(ctx, id, idLen);
    sm3::update(ctx, fixed, 4 * 32);
}

// That prefix for the default ID, hashed once: its first two blocks are
// then done for every ZA with the default ID.
const sm3::Ctx &defaultIdPrefix() {
    // A local static is initialised once even when several threads arrive together, and is only
    // read afterwards. The prefix is 2 + 16 + 128 = 146 bytes: two full 64-byte blocks, with 18
    // bytes waiting in the state.
    static const sm3::Ctx prefix = [] {
        sm3::Ctx c;
        zaPrefix(&c, reinterpret_cast<const uint8_t *>(kSm2DefaultId), kSm2DefaultIdLen, kCurveFixed);
        return c;
    }();
    return prefix;
}

// ZA on the recommended curve (constants above).  -501 for an ID too long,
// logged under calculateZ_a's label.
EngineResult zaOnCurve(const uint8_t *id, uint32_t idLen, const uint8_t *x, const uint8_t *y, uint8_t za[32]) {
    if (idLen > kMaxIdLen) {
        TEVO_ELOG_RV("calculateZ_a", kErrArgument);
        return kErrArgument;
    }
    sm3::Ctx ctx;
    // Comparing lengths first means memcmp reads no more than the ID holds. An equal ID passed by
    // the caller takes the same shortcut, whatever its address.
    if (idLen == kSm2DefaultIdLen && std::memcmp(id, kSm2DefaultId, kSm2DefaultIdLen) == 0) {
        // Works on a copy, since update and final change the state and the shared prefix must stay
        // as it was.
        ctx = defaultIdPrefix();
    } else {
        zaPrefix(&ctx, id, idLen, kCurveFixed);
    }
    sm3::update(&ctx, x, 32);
    sm3::update(&ctx, y, 32);
    sm3::final(&ctx, za);
    return kOk;
}

}  // namespace

EngineResult calculateZ_a(const uint8_t *pucID, uint32_t uiIDLen, const uint8_t *pucX, const uint8_t *pucY,
                          const Sm2EcParam *param, uint8_t pucZA[32]) {
    EngineResult rv = kOk;
    // The ID length is checked before zaPrefix, which would otherwise cut the bit length to 16
    // bits.
    if (pucID == nullptr || uiIDLen > kMaxIdLen || pucX == nullptr || pucY == nullptr || param == nullptr ||
        param->a == nullptr || param->b == nullptr || pucZA == nullptr) {
        rv = kErrArgument;
        TEVO_ELOG_RV("calculateZ_a", rv);
        return rv;
    }
    uint8_t fixed[4 * 32];
    if (!curveBytes(param, fixed)) {
        rv = kErrArgument;
        TEVO_ELOG_RV("calculateZ_a", rv);
        return rv;
    }
    sm3::Ctx ctx;
    zaPrefix(&ctx, pucID, uiIDLen, fixed);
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
    // zaOnCurve logs its own failure under another label, so an ID that is too long appears twice
    // in the log, the second time with this entry point's name.
    rv = zaOnCurve(pucID, uiIDLen, pucPublicKey, pucPublicKey + 32, pucZA);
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
    // ZA binds the signer's ID, the curve and the public key into the digest, so the same message
    // gives another e for another key or ID.
    uint8_t za[32];
    rv = zaOnCurve(pucID, uiIDLen, pubKey.XCoordinate, pubKey.YCoordinate, za);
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
    // Rounds up without adding 255 first, which could overflow near the top of the range. 128 bits
    // give one block and 257 give two.
    const uint32_t blocks = uiKeyBits / 256 + (uiKeyBits % 256 != 0 ? 1 : 0);
    sm3::Ctx prefix;
    sm3::init(&prefix);
    sm3::update(&prefix, pucZ, uiZLen);
    // The counter starts at 1, so block ct lands at offset (ct - 1) * 32: the second block fills
    // bytes 32 to 63.
    for (uint32_t ct = 1; ct <= blocks; ++ct) {
        const uint8_t counter[4] = {uint8_t(ct >> 24), uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)};
        // Each block continues from the state after Z, so a long Z is not hashed again for every
        // counter.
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
    // Collects the OR of the key stream bytes actually used. For a one-byte message that is a
    // single byte, which is zero about once in 256 draws; encrypt then draws a new k.
    uint8_t any = 0;
    uint8_t t[32];
    for (size_t off = 0, ct = 1; off < len; off += 32, ++ct) {
        const uint8_t counter[4] = {uint8_t(ct >> 24), uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)};
        sm3::Ctx ctx = prefix;
        sm3::update(&ctx, counter, sizeof counter);
        sm3::final(&ctx, t);
        // The last block may be partial: with len 40 the first pass handles 32 bytes and the
        // second 8.
        const size_t n = len - off < 32 ? len - off : 32;
        for (size_t i = 0; i < n; ++i) {
            any |= t[i];
            // Each input byte is read before its own position is written, which is what lets in
            // and out be the same buffer. When the result is false, out holds a plain copy of in,
            // so the caller must discard or overwrite it.
            out[off + i] = in[off + i] ^ t[i];
        }
    }
    OPENSSL_cleanse(&prefix, sizeof prefix);
    OPENSSL_cleanse(t, sizeof t);
    return any != 0;
}

}  // namespace tevo::engine::sm2
