/*
 * Turns a caller's hash identifier into an engine digest type and computes the digest either in
 * one call or in steps through a heap object that owns an engine context. For SM3 both routes can
 * put the signer digest Z in front of the data: the one-shot call does so only when key and ID are
 * given, while creating an object insists on them. An object is created, updated, finished and
 * then destroyed, in that order; finishing it does not free it. Engine failures are logged where
 * they occur and returned as SAR_HashErr.
 */
#include "services/hash/hash.h"

#include <memory>

#include "base/log.h"
#include "engine/sm2/sm2_digest.h"
#include "saf.h"

namespace tevo::services {

namespace {

constexpr uint32_t kSgdSm3 = 1;
constexpr uint32_t kSgdSha1 = 2;
constexpr uint32_t kSgdSha256 = 4;
constexpr uint32_t kPointLen = 64;  // x ‖ y
constexpr uint32_t kZLen = 32;

// The engine's digest type of a hash identifier, 0 when unsupported.
uint32_t engineType(uint32_t algId) {
    // Zero is the mark for an unsupported identifier and callers test for it, so a type added here
    // must be nonzero.
    switch (algId) {
        case kSgdSm3: return engine::kDigestSm3;
        case kSgdSha1: return engine::kDigestSha1;
        case kSgdSha256: return engine::kDigestSha256;
        default: return 0;
    }
}

// Z over the last 64 bytes of the key.
EngineResult computeZ(const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *id, uint32_t idLen,
                      uint8_t z[kZLen]) {
    uint32_t zLen = 0;
    // Counting back from the end serves both key forms: 65 bytes start at offset 1, past the 04
    // octet, and 64 bytes at offset 0. The subtraction is unsigned and would wrap for a shorter
    // key, so callers must check publicKeyLen against kPointLen first.
    return TEVO_Openssl_CalculateZA(publicKey + (publicKeyLen - kPointLen), kPointLen, id, idLen, z, &zLen);
}

}  // namespace

uint32_t safDigestLength(uint32_t algId) {
    uint32_t type = engineType(algId);
    return type ? engine::digestLength(type) : 0;
}

uint32_t S_SAF_Hash(uint32_t algId, const uint8_t *data, uint32_t dataLen, const uint8_t *publicKey,
                    uint32_t publicKeyLen, const uint8_t *id, uint32_t idLen, uint8_t *digest, uint32_t *digestLen) {
    const uint32_t type = engineType(algId);
    if (!type) return SAR_NotSupportYetErr;
    // A missing key or ID is no error here: SM3 then digests the data alone. For SHA-1 and SHA-256
    // both are ignored.
    const bool withZ = algId == kSgdSm3 && publicKey && publicKeyLen && id && idLen;
    if (!withZ) {
        EngineResult rv = TEVO_Openssl_Hash(type, data, dataLen, digest, digestLen);
        if (rv != engine::kOk) {
            TEVO_LOG_ERR("S_SAF_Hash, TEVO_Openssl_Hash rv = %d\n", rv);
            return SAR_HashErr;
        }
        return SAR_Ok;
    }
    // Reached only when Z is wanted, so a short key passed along with SHA-256 does not fail the
    // call.
    if (publicKeyLen < kPointLen) {
        TEVO_LOG_ERR("S_SAF_Hash, SM2 ulPublicKeyLen too small, ulPublicKeyLen = %d\n", static_cast<int>(publicKeyLen));
        return SAR_IndataErr;
    }
    uint8_t z[kZLen];
    EngineResult rv = computeZ(publicKey, publicKeyLen, id, idLen, z);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Hash, TEVO_Openssl_CalculateZA rv = %d\n", rv);
        return SAR_HashErr;
    }
    // Z ‖ data, streamed rather than copied into one buffer.
    EngineHashCtxPtr ctx;
    // The chain stops at the first step that fails and leaves its code in rv for the log line. Z
    // has to go in before the data, as the order decides the digest.
    if ((rv = TEVO_Openssl_HashAcquireContext(&ctx, type)) != engine::kOk ||
        (rv = TEVO_Openssl_HashUpdate(ctx.get(), z, kZLen)) != engine::kOk ||
        (rv = TEVO_Openssl_HashUpdate(ctx.get(), data, dataLen)) != engine::kOk ||
        (rv = TEVO_Openssl_HashFinal(ctx.get(), digest, digestLen)) != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Hash, TEVO_Openssl_Hash rv = %d\n", rv);
        return SAR_HashErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_CreateHashObj(SafHashObj **obj, uint32_t algId, const uint8_t *publicKey, uint32_t publicKeyLen,
                             const uint8_t *id, uint32_t idLen) {
    const uint32_t type = engineType(algId);
    if (!type) return SAR_NotSupportYetErr;
    // Held by the unique_ptr until the release at the end, so a failure return frees the
    // half-built object and leaves *obj unwritten.
    auto o = std::make_unique<SafHashObj>();
    // Kept so that a caller can size its buffer before S_SAF_HashFinal, which does not compare the
    // buffer with it.
    o->digestLen = engine::digestLength(type);
    EngineResult rv = TEVO_Openssl_HashAcquireContext(&o->ctx, type);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_CreateHashObj, TEVO_Openssl_HashAcquireContext rv = %d\n", rv);
        return SAR_HashErr;
    }
    if (algId == kSgdSm3) {
        if (!publicKey || !id || publicKeyLen < kPointLen) {
            TEVO_LOG_ERR("S_SAF_CreateHashObj, SM2 ulPublicKeyLen too small, ulPublicKeyLen = %d\n",
                         static_cast<int>(publicKeyLen));
            return SAR_IndataErr;
        }
        uint8_t z[kZLen];
        if ((rv = computeZ(publicKey, publicKeyLen, id, idLen, z)) != engine::kOk ||
            (rv = TEVO_Openssl_HashUpdate(o->ctx.get(), z, kZLen)) != engine::kOk) {
            TEVO_LOG_ERR("S_SAF_CreateHashObj, TEVO_Openssl_CalculateZA rv = %d\n", rv);
            return SAR_HashErr;
        }
    }
    *obj = o.release();
    return SAR_Ok;
}

uint32_t S_SAF_HashUpdate(SafHashObj *obj, const uint8_t *data, uint32_t dataLen) {
    EngineResult rv = TEVO_Openssl_HashUpdate(obj ? obj->ctx.get() : nullptr, data, dataLen);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_HashUpdate, TEVO_Openssl_HashUpdate rv = %d\n", rv);
        return SAR_HashErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_HashFinal(SafHashObj *obj, uint8_t *digest, uint32_t *digestLen) {
    // A null object yields kErrArgument without an engine call, and so reaches the caller as
    // SAR_HashErr too.
    EngineResult rv = obj ? TEVO_Openssl_HashFinal(obj->ctx.get(), digest, digestLen) : engine::kErrArgument;
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_HashFinal, TEVO_Openssl_HashFinal rv = %d\n", rv);
        return SAR_HashErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_DestroyHashObj(SafHashObj *obj) {
    // Releasing the context cannot fail; the record goes with it.
    delete obj;
    return SAR_Ok;
}

}  // namespace tevo::services
