/*
 * Runs symmetric encryption and decryption through a context that holds either an OpenSSL cipher
 * context or the engine's SM4 state. Acquiring picks the branch from the algorithm type; each
 * later entry point validates the context and arguments, then dispatches on whether the SM4 state
 * is set. An OpenSSL context keeps the direction it was acquired with and is refused for the other
 * one, while the direction is not even passed to the SM4 branch. The expected order is acquire,
 * any number of updates, one final, release, with the one-shot encryption standing for an update
 * and a final. Helpers return engine codes and the entry points log them.
 */
#include "engine/symm/symm.h"

#include <climits>
#include <new>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "base/engine_log.h"
#include "engine/core/ossl_ptr.h"
#include "engine/sm4/sm4_modes.h"

using namespace tevo::engine;

namespace {
// An SM4 context with the round keys of its key, expanded once.
struct Sms4State {
    Sms4Ctx ctx;
    // Filled together with ctx by sms4InitContext and passed beside it to the SM4 update and final
    // calls, so the two must stay paired.
    Sms4Keys keys;
};

// Wiped (key and round keys included) before it is freed.
void freeSms4(Sms4State *state) {
    sms4WipeContext(&state->ctx, &state->keys);
    delete state;
}
}  // namespace

// Exactly one of the two is set.  OpenSSL clears its cipher state when the
// context is freed.
struct EngineSymmCtx {
    EvpCipherCtxPtr evp;
    OsslPtr<Sms4State, freeSms4> sms4;
};

// Defined here because delete needs the complete type, which the header only forward-declares.
// Whoever passes the raw pointer to the release function must first call release() on the smart
// pointer, or the context is deleted twice.
void EngineSymmCtxDeleter::operator()(EngineSymmCtx *ctx) const { TEVO_Openssl_SymmReleaseCtx(ctx); }

namespace {

struct CipherChoice {
    const EVP_CIPHER *cipher;
    // The least key length the caller must supply. A longer key is accepted and its extra bytes go
    // unused, since EVP_CipherInit_ex takes no key length.
    uint32_t keyLen;
};

// The OpenSSL cipher for a type and mode; null cipher when there is none.
CipherChoice pickCipher(uint32_t type, uint32_t mode) {
    switch (type) {
        case kSymmDes:
            switch (mode) {
                case kSymmModeEcb: return {EVP_des_ecb(), 8};
                case kSymmModeCbc: return {EVP_des_cbc(), 8};
                case kSymmModeCfb64: return {EVP_des_cfb64(), 8};
                case kSymmModeOfb64: return {EVP_des_ofb(), 8};
            }
            break;
        case kSymmTripleDes:
            switch (mode) {
                case kSymmModeEcb: return {EVP_des_ede3_ecb(), 24};
                case kSymmModeCbc: return {EVP_des_ede3_cbc(), 24};
                case kSymmModeCfb64: return {EVP_des_ede3_cfb64(), 24};
                case kSymmModeOfb64: return {EVP_des_ede3_ofb(), 24};
            }
            break;
        case kSymmRc2:
            switch (mode) {
                case kSymmModeEcb: return {EVP_rc2_ecb(), 16};
                case kSymmModeCbc: return {EVP_rc2_cbc(), 16};
                case kSymmModeCfb64: return {EVP_rc2_cfb64(), 16};
                case kSymmModeOfb64: return {EVP_rc2_ofb(), 16};
            }
            break;
        // A stream cipher, so the mode is not looked at.
        case kSymmRc4: return {EVP_rc4(), 16};
        // AES answers only to its own mode numbers: mode 2 selects CBC for DES but falls through
        // to the null cipher here, while 1072 gives AES CBC.
        case kSymmAes128:
            if (mode == kSymmModeAesEcb) return {EVP_aes_128_ecb(), 16};
            if (mode == kSymmModeAesCbc) return {EVP_aes_128_cbc(), 16};
            break;
    }
    return {nullptr, 0};
}


// OpenSSL counts in int: keep every length (plus a block of slack) inside it.
bool fitsOpenSsl(uint32_t len) { return len <= static_cast<uint32_t>(INT_MAX) - 2 * kSymmMaxBlockLen; }

// Mode and key length are checked before anything is allocated, and *ctx is assigned only at the
// end, so a failure leaves the caller's previous context in place.
EngineResult acquireSms4(EngineSymmCtxPtr *ctx, const uint8_t *key, uint32_t keyLen, const uint8_t *iv,
                         uint32_t mode) {
    if (mode != kSymmModeSm4Ecb && mode != kSymmModeSm4Cbc) return kErrUnsupported;
    if (keyLen < sm4::kKeyLen) return kErrArgument;
    EngineSymmCtxPtr out(new (std::nothrow) EngineSymmCtx);
    // Skipped when the first allocation failed; the test below covers both cases.
    if (out) out->sms4.reset(new (std::nothrow) Sms4State);
    if (!out || !out->sms4) {
        TEVO_ELOG_NOTE(" ======> SMS4AcquireContext not enough memory");
        return kErrSm4Alloc;
    }
    // In ECB mode iv may be null here, because the entry point insists on it only for CBC.
    sms4InitContext(&out->sms4->ctx, &out->sms4->keys, key, iv, mode == kSymmModeSm4Cbc ? kSms4ModeCbc : kSms4ModeEcb);
    *ctx = std::move(out);
    return kOk;
}

// The new cipher context stays in a local until initialisation succeeds, so each early return
// frees it and leaves *ctx untouched.
EngineResult acquireEvp(EngineSymmCtxPtr *ctx, uint32_t type, uint32_t direction, const uint8_t *key,
                        uint32_t keyLen, const uint8_t *iv, uint32_t mode) {
    EvpCipherCtxPtr evp(EVP_CIPHER_CTX_new());
    if (!evp) return kErrMemory;
    CipherChoice choice = pickCipher(type, mode);
    if (!choice.cipher) return kErrUnsupported;
    if (keyLen < choice.keyLen) return kErrArgument;
    // The entry point lets only 0 and 1 through, which are OpenSSL's own values for decrypt and
    // encrypt. Single DES, RC2 and RC4 sit in OpenSSL's legacy provider; where that is not loaded,
    // the failure surfaces here.
    if (EVP_CipherInit_ex(evp.get(), choice.cipher, nullptr, key, iv, static_cast<int>(direction)) != 1) {
        // The error queue belongs to the thread and outlives this call. A leftover entry would be
        // picked up by the decrypt final, which logs the oldest one.
        ERR_clear_error();
        return kErrCipherInit;
    }
    EngineSymmCtxPtr out(new (std::nothrow) EngineSymmCtx);
    if (!out) return kErrMemory;
    out->evp = std::move(evp);
    *ctx = std::move(out);
    return kOk;
}

// EVP update in the context's own direction; -55 when OpenSSL refuses.
EngineResult evpUpdate(EVP_CIPHER_CTX *evp, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    // The count can differ from the input length because OpenSSL holds bytes back: 20 bytes into a
    // fresh AES CBC encryption give 16 and keep 4, and 32 bytes into a decryption give 16, since
    // the last block may be padding. *outLen is written only on success.
    int n = 0;
    if (EVP_CipherUpdate(evp, out, &n, in, static_cast<int>(inLen)) != 1) {
        ERR_clear_error();
        return kErrCipherInit;
    }
    *outLen = static_cast<uint32_t>(n);
    return kOk;
}

// Dereferences evp, so it may be called only after the SM4 case has been ruled out.
bool encrypting(const EngineSymmCtx *ctx) { return EVP_CIPHER_CTX_is_encrypting(ctx->evp.get()) == 1; }

EngineResult encryptUpdate(EngineSymmCtx *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    if (ctx->sms4) return sms4EncryptUpdate(&ctx->sms4->ctx, ctx->sms4->keys, in, inLen, out, outLen);
    // EVP_CipherUpdate follows the context's direction, so without this test a decrypting context
    // would decrypt the input and report success.
    if (!encrypting(ctx)) return kErrArgument;
    return evpUpdate(ctx->evp.get(), in, inLen, out, outLen);
}

// Writes the padded last block: 4 held AES bytes are completed with 12 bytes of value 12, and an
// input of whole blocks gets a full block of padding. RC4, CFB and OFB produce 0 bytes here.
EngineResult encryptFinal(EngineSymmCtx *ctx, uint8_t *out, uint32_t *outLen) {
    if (ctx->sms4) return sms4EncryptFinal(&ctx->sms4->ctx, ctx->sms4->keys, out, outLen);
    if (!encrypting(ctx)) return kErrArgument;
    int n = 0;
    if (EVP_EncryptFinal_ex(ctx->evp.get(), out, &n) != 1) {
        ERR_clear_error();
        return kErrCipherInit;
    }
    *outLen = static_cast<uint32_t>(n);
    return kOk;
}

// Once this holds, a context without SM4 state is known to have evp set, which the branches below
// rely on.
bool validCtx(const EngineSymmCtx *ctx) { return ctx && (ctx->evp || (ctx->sms4 && sms4IsContext(&ctx->sms4->ctx))); }

}  // namespace

EngineResult TEVO_Openssl_SymmAcquireContext(EngineSymmCtxPtr *ctx, uint32_t uiAlgType, uint32_t uiDirection,
                                             const uint8_t *pbKey, uint32_t uiKeyLen, const uint8_t *pbIV,
                                             uint32_t uiMode) {
    EngineResult rv = kOk;
    // The IV test looks at the mode alone, whatever the algorithm, and runs before the type is
    // examined.
    if (!ctx || uiDirection > 1 || !pbKey || (!pbIV && (uiMode == kSymmModeCbc || uiMode == kSymmModeSm4Cbc)))
        rv = kErrArgument;
    else if (uiAlgType == kSymmSm4)
        rv = acquireSms4(ctx, pbKey, uiKeyLen, pbIV, uiMode);
    else
        rv = acquireEvp(ctx, uiAlgType, uiDirection, pbKey, uiKeyLen, pbIV, uiMode);
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_SymmAcquireContext", rv);
    return rv;
}

EngineResult TEVO_Openssl_Encrypt(EngineSymmCtx *ctx, const uint8_t *pbIn, uint32_t uiInLen, uint8_t *pbOut,
                                  uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    // The length limit is 2147483647 - 32 = 2147483615, so the cast to int cannot turn negative
    // and the output count still fits with a block added. It applies to SM4 as well.
    if (!validCtx(ctx) || !pbIn || !pbOut || !puiOutLen || !fitsOpenSsl(uiInLen)) {
        rv = kErrArgument;
    } else if (ctx->sms4) {
        rv = sms4Encrypt(&ctx->sms4->ctx, ctx->sms4->keys, pbIn, uiInLen, pbOut, puiOutLen);
    } else {
        uint32_t updLen = 0, finLen = 0;
        rv = encryptUpdate(ctx, pbIn, uiInLen, pbOut, &updLen);
        // The final block goes right behind the update's output. For 20 bytes under AES CBC, 16 +
        // 16 = 32 are reported; if either step fails, *puiOutLen keeps its old value although
        // pbOut may already have been written.
        if (rv == kOk) rv = encryptFinal(ctx, pbOut + updLen, &finLen);
        if (rv == kOk) *puiOutLen = updLen + finLen;
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_Encrypt", rv);
    return rv;
}

EngineResult TEVO_Openssl_EncryptUpdate(EngineSymmCtx *ctx, const uint8_t *pbIn, uint32_t uiInLen, uint8_t *pbOut,
                                        uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (!validCtx(ctx) || !pbIn || !pbOut || !puiOutLen || !fitsOpenSsl(uiInLen))
        rv = kErrArgument;
    else
        rv = encryptUpdate(ctx, pbIn, uiInLen, pbOut, puiOutLen);
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_EncryptUpdate", rv);
    return rv;
}

EngineResult TEVO_Openssl_EncryptFinal(EngineSymmCtx *ctx, uint8_t *pbOut, uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (!validCtx(ctx) || !pbOut || !puiOutLen)
        rv = kErrArgument;
    else
        rv = encryptFinal(ctx, pbOut, puiOutLen);
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_EncryptFinal", rv);
    return rv;
}

// SM4 must be tested before encrypting(), because evp is null in an SM4 context.
EngineResult TEVO_Openssl_DecryptUpdate(EngineSymmCtx *ctx, const uint8_t *pbIn, uint32_t uiInLen, uint8_t *pbOut,
                                        uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (!validCtx(ctx) || !pbIn || !pbOut || !puiOutLen || !fitsOpenSsl(uiInLen))
        rv = kErrArgument;
    else if (ctx->sms4)
        rv = sms4DecryptUpdate(&ctx->sms4->ctx, ctx->sms4->keys, pbIn, uiInLen, pbOut, puiOutLen);
    else if (encrypting(ctx))
        rv = kErrArgument;
    else
        rv = evpUpdate(ctx->evp.get(), pbIn, uiInLen, pbOut, puiOutLen);
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_DecryptUpdate", rv);
    return rv;
}

EngineResult TEVO_Openssl_DecryptFinal(EngineSymmCtx *ctx, uint8_t *pbOut, uint32_t *puiOutLen) {
    EngineResult rv = kOk;
    if (!validCtx(ctx) || !pbOut || !puiOutLen) {
        rv = kErrArgument;
    } else if (ctx->sms4) {
        rv = sms4DecryptFinal(&ctx->sms4->ctx, ctx->sms4->keys, pbOut, puiOutLen);
    } else if (encrypting(ctx)) {
        rv = kErrArgument;
    } else {
        int n = 0;
        int ret = EVP_DecryptFinal_ex(ctx->evp.get(), pbOut, &n);
        if (ret != 1) {
            // ERR_get_error takes the oldest queued entry, the first cause; the rest of the queue
            // is then dropped.
            char text[256] = "";
            ERR_error_string_n(ERR_get_error(), text, sizeof text);
            ERR_clear_error();
            TEVO_ELOG_MSG("TEVO_Openssl_DecryptFinal, EVP_DecryptFinal_ex ret = %d, %s\n", ret, text);
            // The reset discards the cipher and key. Nothing here sets them again, so after a
            // failed final the context is only good for release, though evp itself stays non-null.
            EVP_CIPHER_CTX_reset(ctx->evp.get());
            rv = kErrDecryptFinal;
        } else {
            *puiOutLen = static_cast<uint32_t>(n);
        }
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_DecryptFinal", rv);
    return rv;
}

EngineResult TEVO_Openssl_SymmReleaseCtx(EngineSymmCtx *ctx) {
    delete ctx;  // both states clear themselves
    return kOk;
}
