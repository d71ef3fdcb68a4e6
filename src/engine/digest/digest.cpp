/*
 * Computes message digests by numeric type, either piecewise through a context or in one call.
 * MD5, SHA-1 and SHA-256 go through OpenSSL's EVP interface, while SM3 and MDC2 use the engine's
 * own state types. A context is acquired, updated any number of times and finalised once; after a
 * successful final it accepts only release. The one-shot function needs no context and picks the
 * implementation itself. The functions that hash gather their outcome in one result variable, so
 * that failures are logged at a single exit.
 */
#include "engine/digest/digest.h"

#include <new>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "base/engine_log.h"
#include "engine/core/ossl_ptr.h"
#include "engine/digest/digest_mdc2.h"
#include "engine/sm3/sm3.h"

using namespace tevo::engine;

// Exactly one state is set, the one of the type; the SM3 and MDC2 states
// are wiped when the context goes.
struct EngineHashCtx {
    // Chosen at acquisition and fixed from then on; update and final use it together with the
    // state pointers to select the implementation.
    uint32_t type = 0;
    EvpMdCtxPtr md;                  // MD5, SHA-1, SHA-256
    WipedPtr<sm3::Ctx> sm3;          // SM3
    WipedPtr<mdc2::Ctx> mdc2;        // MDC2
    // Once set, update and final answer with kErrArgument, so a closed state is not fed or read
    // again.
    bool finished = false;
};

// The owning pointer and an explicit release end in the same function, so a context must go
// through only one of them or it is deleted twice.
void EngineHashCtxDeleter::operator()(EngineHashCtx *ctx) const { TEVO_Openssl_HashReleaseCtx(ctx); }

namespace {

// The OpenSSL digest of a type; null for SM3, unknown and unavailable types.
const EVP_MD *opensslDigest(uint32_t type) {
    switch (type) {
        case kDigestMd5: return EVP_md5();
        case kDigestSha1: return EVP_sha1();
        case kDigestSha256: return EVP_sha256();
    }
    return nullptr;
}

// Relies on MDC2 having the lowest type number and SHA-256 the highest. An unassigned number
// between them passes here and is turned away by availableType().
bool knownType(uint32_t type) { return type >= kDigestMdc2 && type <= kDigestSha256; }

// MDC2 needs DES from OpenSSL's legacy provider (TEVO_Openssl_Initialize loads it).
bool desAvailable() {
    // Fetched anew on each call, so the answer follows the providers loaded at that moment. A
    // failed fetch leaves entries in OpenSSL's error queue, which are cleared so that later code
    // does not take them for its own.
    const EvpCipherPtr des(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr));
    ERR_clear_error();
    return des != nullptr;
}

bool availableType(uint32_t type) {
    if (type == kDigestMdc2) return desAvailable();
    return type == kDigestSm3 || opensslDigest(type) != nullptr;
}

// One-shot MDC2; false when DES fails.
bool mdc2Digest(const uint8_t *data, uint32_t len, uint8_t *out) {
    mdc2::Ctx ctx;
    mdc2::init(&ctx);
    if (mdc2::update(&ctx, data, len)) return mdc2::final(&ctx, out);
    // Final is not reached when an update fails, so the state on the stack is wiped here.
    OPENSSL_cleanse(&ctx, sizeof ctx);
    return false;
}

}  // namespace

// The size in bytes that an output buffer needs for the type; 0 means the type is unknown.
uint32_t tevo::engine::digestLength(uint32_t type) {
    switch (type) {
        case kDigestMdc2:
        case kDigestMd5: return 16;
        case kDigestSha1: return 20;
        case kDigestSm3:
        case kDigestSha256: return 32;
    }
    return 0;
}

// Builds the context in a local pointer and hands it over only when every step has succeeded. On
// failure *ctx is not touched and the local pointer frees whatever was built.
EngineResult TEVO_Openssl_HashAcquireContext(EngineHashCtxPtr *ctx, uint32_t uiType) {
    EngineResult rv = kOk;
    EngineHashCtxPtr h;
    if (!ctx || !knownType(uiType)) {
        rv = kErrArgument;
    } else if (!availableType(uiType)) {
        // A number outside the range is an argument error, while a known digest that cannot run is
        // unsupported. Asking now reports missing DES at acquisition and not at the first update.
        rv = kErrUnsupported;
    } else if (!(h = EngineHashCtxPtr(new (std::nothrow) EngineHashCtx))) {
        rv = kErrMemory;
    } else {
        h->type = uiType;
        if (uiType == kDigestMdc2) {
            h->mdc2.reset(new (std::nothrow) mdc2::Ctx);
            if (h->mdc2)
                mdc2::init(h->mdc2.get());
            else
                rv = kErrMemory;
        } else if (uiType == kDigestSm3) {
            h->sm3.reset(new (std::nothrow) sm3::Ctx);
            if (h->sm3)
                sm3::init(h->sm3.get());
            else
                rv = kErrMemory;
        } else {
            h->md.reset(EVP_MD_CTX_new());
            if (!h->md) {
                rv = kErrMemory;
            } else if (EVP_DigestInit_ex(h->md.get(), opensslDigest(uiType), nullptr) != 1) {
                ERR_clear_error();
                rv = kErrUnsupported;
            }
        }
    }
    if (rv == kOk)
        *ctx = std::move(h);
    else
        TEVO_ELOG_RV("TEVO_Openssl_HashAcquireContext", rv);
    return rv;
}

EngineResult TEVO_Openssl_HashUpdate(EngineHashCtx *ctx, const uint8_t *pbData, uint32_t uiDataLen) {
    EngineResult rv = kOk;
    // A null data pointer is refused even with length 0.
    if (!ctx || !pbData || ctx->finished) {
        rv = kErrArgument;
    } else if (ctx->type == kDigestMdc2 && ctx->mdc2) {
        if (!mdc2::update(ctx->mdc2.get(), pbData, uiDataLen)) rv = kErrUnsupported;
    } else if (ctx->type == kDigestSm3 && ctx->sm3) {
        sm3::update(ctx->sm3.get(), pbData, uiDataLen);
    } else if (ctx->md) {
        if (EVP_DigestUpdate(ctx->md.get(), pbData, uiDataLen) != 1) {
            ERR_clear_error();
            rv = kErrUnsupported;
        }
    } else {
        rv = kErrUnsupported;
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_HashUpdate", rv);
    return rv;
}

// *puiOutLen is output only and is not read as a capacity: `pbOut` must already have room for
// digestLength() bytes. The length is stored only on success.
EngineResult TEVO_Openssl_HashFinal(EngineHashCtx *ctx, uint8_t *pbOut, uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (!ctx || !pbOut || !puiOutLen || ctx->finished) {
        rv = kErrArgument;
    } else if (ctx->type == kDigestMdc2 && ctx->mdc2) {
        // Set before the call, so an MDC2 context is closed even if its final step fails; the EVP
        // branch below closes its context only on success.
        ctx->finished = true;
        if (mdc2::final(ctx->mdc2.get(), pbOut))
            *puiOutLen = mdc2::kDigestLen;
        else
            rv = kErrUnsupported;
    } else if (ctx->type == kDigestSm3 && ctx->sm3) {
        sm3::final(ctx->sm3.get(), pbOut);
        *puiOutLen = sm3::kDigestLen;
        ctx->finished = true;
    } else if (ctx->md) {
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(ctx->md.get(), pbOut, &n) != 1) {
            ERR_clear_error();
            rv = kErrUnsupported;
        } else {
            *puiOutLen = n;
            ctx->finished = true;
        }
    } else {
        rv = kErrUnsupported;
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_HashFinal", rv);
    return rv;
}

EngineResult TEVO_Openssl_HashReleaseCtx(EngineHashCtx *ctx) {
    // Deleting null does nothing, so releasing a null context also returns kOk.
    delete ctx;  // its states free (and wipe) themselves
    return kOk;
}

// There is no range check on the type here, so an unknown number ends as kErrUnsupported, where
// acquiring a context for it gives kErrArgument.
EngineResult TEVO_Openssl_Hash(uint32_t uiType, const uint8_t *pbData, uint32_t uiDataLen, uint8_t *pbOut,
                               uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (!pbData || !pbOut || !puiOutLen) {
        rv = kErrArgument;
    } else if (uiType == kDigestMdc2) {
        if (mdc2Digest(pbData, uiDataLen, pbOut))
            *puiOutLen = mdc2::kDigestLen;
        else
            rv = kErrUnsupported;
    } else if (uiType == kDigestSm3) {
        sm3::digest(pbData, uiDataLen, pbOut);
        *puiOutLen = sm3::kDigestLen;
    } else if (const EVP_MD *md = opensslDigest(uiType)) {
        unsigned int n = 0;
        if (EVP_Digest(pbData, uiDataLen, pbOut, &n, md, nullptr) != 1) {
            ERR_clear_error();
            rv = kErrUnsupported;
        } else {
            *puiOutLen = n;
        }
    } else {
        rv = kErrUnsupported;
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_Hash", rv);
    return rv;
}
