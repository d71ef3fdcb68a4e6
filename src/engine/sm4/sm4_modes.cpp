/*
 * Turns input of arbitrary length into whole SM4 blocks for the ECB and CBC loops, and adds or
 * strips the padding at the end of a message. A context is filled first, then takes any number of
 * updates and one final. Between calls, partial and partialLen carry the bytes not yet processed,
 * and chain carries the CBC state. Encryption holds back only an incomplete block, while
 * decryption also holds back a complete last one, because it may contain the padding.
 */
#include "engine/sm4/sm4_modes.h"

#include <cstring>

#include <openssl/crypto.h>

#include "base/engine_log.h"

using namespace tevo::engine;

namespace {

constexpr size_t kBlock = sm4::kBlockLen;

// The block helpers below treat whatever is not CBC as ECB, so updates and finals check the mode
// before calling them.
bool validMode(const Sms4Ctx *ctx) { return ctx->mode == kSms4ModeEcb || ctx->mode == kSms4ModeCbc; }

void encryptBlocks(Sms4Ctx *ctx, const sm4::RoundKeys &keys, const uint8_t *in, uint8_t *out, size_t blocks) {
    if (ctx->mode == kSms4ModeCbc)
        sm4::cbcEncrypt(keys, ctx->chain, in, out, blocks);
    else
        sm4::cryptBlocks(keys, in, out, blocks);
}

// Needs the reversed schedule: with it, the same cryptBlocks that encrypts in ECB decrypts.
void decryptBlocks(Sms4Ctx *ctx, const sm4::RoundKeys &keys, const uint8_t *in, uint8_t *out, size_t blocks) {
    if (ctx->mode == kSms4ModeCbc)
        sm4::cbcDecrypt(keys, ctx->chain, in, out, blocks);
    else
        sm4::cryptBlocks(keys, in, out, blocks);
}

}  // namespace

void sms4InitContext(Sms4Ctx *ctx, Sms4Keys *keys, const uint8_t key[16], const uint8_t *iv, uint32_t mode) {
    // Clearing first leaves partialLen at 0 and the chain all zero when no IV is copied. The mode
    // is stored unchecked; a bad one is reported by the first update or final.
    std::memset(ctx, 0, sizeof *ctx);
    sm4::expandEncryptKey(key, &keys->enc);
    // Decryption applies the same keys backwards, dec.rk[0] = enc.rk[31] up to dec.rk[31] =
    // enc.rk[0], which saves a second key expansion.
    for (size_t i = 0; i < sm4::kRounds; ++i) keys->dec.rk[i] = keys->enc.rk[sm4::kRounds - 1 - i];
    ctx->marker[0] = kSms4Marker0;
    ctx->marker[1] = kSms4Marker1;
    std::memcpy(ctx->key, key, sizeof ctx->key);
    if (mode == kSms4ModeCbc && iv) std::memcpy(ctx->chain, iv, sizeof ctx->chain);
    ctx->mode = mode;
    ctx->padding = kSms4PadPkcs7;
}

bool sms4IsContext(const Sms4Ctx *ctx) {
    return ctx && ctx->marker[0] == kSms4Marker0 && ctx->marker[1] == kSms4Marker1;
}

void sms4WipeContext(Sms4Ctx *ctx, Sms4Keys *keys) {
    // A plain memset of memory not read again may be optimised away; OPENSSL_cleanse is not. The
    // markers go too, so sms4IsContext then returns false.
    OPENSSL_cleanse(ctx, sizeof *ctx);
    OPENSSL_cleanse(keys, sizeof *keys);
}

EngineResult sms4EncryptUpdate(Sms4Ctx *ctx, const Sms4Keys &keys, const uint8_t *in, uint32_t inLen, uint8_t *out,
                               uint32_t *outLen) {
    if (!validMode(ctx)) return kErrSm4Mode;
    size_t held = ctx->partialLen;
    if (held + inLen < kBlock) {
        if (inLen) std::memcpy(ctx->partial + held, in, inLen);
        ctx->partialLen = static_cast<uint32_t>(held + inLen);
        *outLen = 0;
        return kOk;
    }
    size_t produced = 0;
    // Completes the held block first. At least 16 bytes are available in total, so inLen >= take
    // and the subtraction cannot wrap. With 5 held and 30 new bytes, 11 complete a block, 16 of
    // the other 19 form a second, and 3 stay held: 32 bytes out.
    if (held > 0) {
        size_t take = kBlock - held;
        std::memcpy(ctx->partial + held, in, take);
        encryptBlocks(ctx, keys.enc, ctx->partial, out, 1);
        in += take;
        inLen -= static_cast<uint32_t>(take);
        produced = kBlock;
    }
    size_t blocks = inLen / kBlock;
    encryptBlocks(ctx, keys.enc, in, out + produced, blocks);
    produced += blocks * kBlock;
    size_t rest = inLen % kBlock;
    if (rest) std::memcpy(ctx->partial, in + blocks * kBlock, rest);
    ctx->partialLen = static_cast<uint32_t>(rest);
    *outLen = static_cast<uint32_t>(produced);
    return kOk;
}

EngineResult sms4EncryptFinal(Sms4Ctx *ctx, const Sms4Keys &keys, uint8_t *out, uint32_t *outLen) {
    if (!validMode(ctx)) return kErrSm4Mode;
    // A decrypt update can leave 16 bytes held, which would make the pad length below 0.
    if (ctx->partialLen >= kBlock) {
        TEVO_ELOG_NOTE(" ======>indata length error");
        return kErrSm4Length;
    }
    // The pad is 1 to 16 bytes, each holding the pad length: 13 held bytes get three bytes of 3.
    // With nothing held, a whole block of 16s is written, so the message always ends in padding.
    uint8_t pad = static_cast<uint8_t>(kBlock - ctx->partialLen);
    std::memset(ctx->partial + ctx->partialLen, pad, pad);
    encryptBlocks(ctx, keys.enc, ctx->partial, out, 1);
    OPENSSL_cleanse(ctx->partial, sizeof ctx->partial);
    ctx->partialLen = 0;
    *outLen = kBlock;
    return kOk;
}

EngineResult sms4Encrypt(Sms4Ctx *ctx, const Sms4Keys &keys, const uint8_t *in, uint32_t inLen, uint8_t *out,
                         uint32_t *outLen) {
    uint32_t updLen = 0;
    EngineResult rv = sms4EncryptUpdate(ctx, keys, in, inLen, out, &updLen);
    if (rv != kOk) {
        TEVO_ELOG_LABEL(" ======> TEVO_DAL_SSF33EncUpdate error, rv = ", rv);
        return rv;
    }
    uint32_t finLen = 0;
    // The final block goes right after the update's output: 20 input bytes give 16 + 16 = 32. On
    // failure outLen is not written.
    rv = sms4EncryptFinal(ctx, keys, out + updLen, &finLen);
    if (rv != kOk) {
        TEVO_ELOG_LABEL(" ======> TEVO_DAL_SSF33EncFinal error, rv = ", rv);
        return rv;
    }
    *outLen = updLen + finLen;
    return kOk;
}

EngineResult sms4DecryptUpdate(Sms4Ctx *ctx, const Sms4Keys &keys, const uint8_t *in, uint32_t inLen, uint8_t *out,
                               uint32_t *outLen) {
    if (!validMode(ctx)) return kErrSm4Mode;
    size_t held = ctx->partialLen;
    // Unlike encryption, exactly 16 bytes are still held, since they may be the last block.
    if (held + inLen <= kBlock) {
        if (inLen) std::memcpy(ctx->partial + held, in, inLen);
        ctx->partialLen = static_cast<uint32_t>(held + inLen);
        *outLen = 0;
        return kOk;
    }
    size_t produced = 0;
    // More than 16 bytes are available here, so at least one input byte remains after this block
    // and it cannot be the last.
    if (held > 0) {
        size_t take = kBlock - held;
        std::memcpy(ctx->partial + held, in, take);
        decryptBlocks(ctx, keys.dec, ctx->partial, out, 1);
        in += take;
        inLen -= static_cast<uint32_t>(take);
        produced = kBlock;
    }
    // Hold back the tail, or the last whole block; inLen > 0 here.
    size_t keep = inLen % kBlock;
    // With nothing held, 48 input bytes keep 16 and release 32; 40 keep 8 and also release 32.
    if (keep == 0) keep = kBlock;
    size_t blocks = (inLen - keep) / kBlock;
    decryptBlocks(ctx, keys.dec, in, out + produced, blocks);
    produced += blocks * kBlock;
    std::memcpy(ctx->partial, in + blocks * kBlock, keep);
    ctx->partialLen = static_cast<uint32_t>(keep);
    *outLen = static_cast<uint32_t>(produced);
    return kOk;
}

EngineResult sms4DecryptFinal(Sms4Ctx *ctx, const Sms4Keys &keys, uint8_t *out, uint32_t *outLen) {
    if (!validMode(ctx)) return kErrSm4Mode;
    if (ctx->partialLen != kBlock) {
        TEVO_ELOG_NOTE(" ======> indata length error");
        return kErrSm4Length;
    }
    uint8_t plain[kBlock];
    decryptBlocks(ctx, keys.dec, ctx->partial, plain, 1);
    // Emptied before the pad check, so a padding error also leaves no held bytes.
    ctx->partialLen = 0;
    uint8_t pad = plain[kBlock - 1];
    if (pad < 1 || pad > kBlock) {
        OPENSSL_cleanse(plain, sizeof plain);
        TEVO_ELOG_NOTE(" ======>pad error");
        return kErrSm4Padding;
    }
    // The range check keeps this length within 0 to 15: a pad of 3 gives 13 bytes, a pad of 16
    // none.
    std::memcpy(out, plain, kBlock - pad);
    OPENSSL_cleanse(plain, sizeof plain);
    *outLen = static_cast<uint32_t>(kBlock - pad);
    return kOk;
}
