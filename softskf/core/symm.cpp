/*
 * Maps session-key identifiers to ciphers and runs them through OpenSSL's EVP contexts. symmAlgOf
 * yields the description that both init methods take; a successful init installs the context,
 * update feeds it, and a successful final drops it, so a new init must follow. SymmCipher works on
 * a copy of its context and commits it only once the output has been delivered, whereas SymmMac
 * advances its context directly and keeps just the last cipher block. The two SM4-ECB helpers at
 * the end hold no state between calls.
 */
#include "core/symm.h"

#include <cstring>

namespace softskf {

ULONG symmAlgOf(ULONG algId, SymmAlg &alg) {
    static constexpr SymmAlg sm4{SymmFamily::Sm4, SymmMode::Ecb, 16, 16};
    static constexpr SymmAlg des3{SymmFamily::Des3, SymmMode::Ecb, 24, 8};
    // Filled locally so that the caller's alg stays untouched when the identifier is refused.
    SymmAlg a;
    switch (algId) {
    case SGD_SM4_ECB: a = sm4; break;
    case SGD_SM4_CBC: a = sm4; a.mode = SymmMode::Cbc; break;
    case SGD_SM4_CFB: a = sm4; a.mode = SymmMode::Cfb; break;
    case SGD_SM4_OFB: a = sm4; a.mode = SymmMode::Ofb; break;
    case SGD_SM4_MAC: a = sm4; a.mode = SymmMode::Mac; break;
    case SKF_EXT_3DES_ECB: a = des3; break;
    case SKF_EXT_3DES_CBC: a = des3; a.mode = SymmMode::Cbc; break;
    default: return SAR_NOTSUPPORTYETERR;
    }
    alg = a;
    return SAR_OK;
}

namespace {
const EVP_CIPHER *cipherOf(const SymmAlg &alg) {
    if (alg.family == SymmFamily::Des3) {
        switch (alg.mode) {
        case SymmMode::Ecb: return EVP_des_ede3_ecb();
        case SymmMode::Cbc: return EVP_des_ede3_cbc();
        default: return nullptr;
        }
    }
    switch (alg.mode) {
    case SymmMode::Ecb: return EVP_sm4_ecb();
    case SymmMode::Cbc: return EVP_sm4_cbc();
    case SymmMode::Cfb: return EVP_sm4_cfb128();
    case SymmMode::Ofb: return EVP_sm4_ofb();
    // No EVP cipher stands for the MAC mode, so SymmCipher::init refuses it; SymmMac runs CBC
    // itself.
    case SymmMode::Mac: return nullptr;
    }
    return nullptr;
}
}  // namespace

ULONG SymmCipher::init(const SymmAlg &alg, const Secret &key, const BLOCKCIPHERPARAM &param, bool encrypt) {
    // Dropping the old context first means a failed init leaves the object inactive, not running
    // under the previous key.
    ctx_.reset();
    if (key.size() != alg.keyLen) return SAR_KEYNOTFOUNTERR;
    const EVP_CIPHER *cipher = cipherOf(alg);
    if (!cipher) return SAR_NOTSUPPORTYETERR;
    const SymmMode mode = alg.mode;
    blockMode_ = mode == SymmMode::Ecb || mode == SymmMode::Cbc;
    blockLen_ = alg.blockLen;
    // CFB here feeds back whole 128-bit blocks, so other feedback widths are refused; 0 counts as
    // unspecified. The test covers OFB too.
    if (!blockMode_ && param.FeedBitLen != 0 && param.FeedBitLen != 128) return SAR_NOTSUPPORTYETERR;
    if (param.PaddingType > SKF_PKCS5_PADDING) return SAR_INVALIDPARAMERR;
    if (mode != SymmMode::Ecb && param.IVLen != alg.blockLen) return SAR_INVALIDPARAMERR;
    // CFB and OFB take data of any length, so a padding request is ignored for them.
    padding_ = blockMode_ && param.PaddingType == SKF_PKCS5_PADDING;
    encrypt_ = encrypt;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), mode == SymmMode::Ecb ? nullptr : param.IV,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding_ ? 1 : 0) != 1)
        return SAR_FAIL;
    ctx_ = std::move(ctx);
    return SAR_OK;
}

ULONG SymmCipher::run(const uint8_t *in, size_t n, bool fin, uint8_t *out, ULONG *outLen) {
    if (!ctx_) return SAR_NOTINITIALIZEERR;
    if (!outLen || (n && !in)) return SAR_INVALIDPARAMERR;
    // The limit keeps n, and the output length with its extra blocks, within the int that EVP
    // uses.
    if (n > 0x40000000) return SAR_INDATALENERR;
    CipherCtxPtr work(EVP_CIPHER_CTX_new());
    if (!work || EVP_CIPHER_CTX_copy(work.get(), ctx_.get()) != 1) return SAR_MEMORYERR;
    // Output can exceed n by bytes held from earlier calls and by padding. With 15 bytes held and
    // n = 20, a padded SM4 encryption ends with 32 + 16 = 48 bytes, within the 52 reserved.
    Secret tmp(n + 32);
    int len = 0, finLen = 0;
    if (n && EVP_CipherUpdate(work.get(), tmp.data(), &len, in, static_cast<int>(n)) != 1) return SAR_FAIL;
    if (fin && EVP_CipherFinal_ex(work.get(), tmp.data() + len, &finLen) != 1)
        return encrypt_ ? SAR_INDATALENERR : (padding_ ? SAR_DECRYPTPADERR : SAR_INDATALENERR);
    size_t total = static_cast<size_t>(len + finLen);
    if (!out) {
        *outLen = static_cast<ULONG>(total);
        return SAR_OK;
    }
    if (*outLen < total) {
        *outLen = static_cast<ULONG>(total);
        return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, tmp.data(), total);
    *outLen = static_cast<ULONG>(total);
    // Reached only after the output was copied, so a size query or a short buffer leaves ctx_ as
    // it was and the same call can be repeated.
    if (fin)
        ctx_.reset();
    else
        ctx_ = std::move(work);
    return SAR_OK;
}

ULONG SymmCipher::update(const uint8_t *in, size_t n, uint8_t *out, ULONG *outLen) {
    return run(in, n, false, out, outLen);
}

ULONG SymmCipher::final(uint8_t *out, ULONG *outLen) { return run(nullptr, 0, true, out, outLen); }

ULONG SymmCipher::oneShot(const uint8_t *in, size_t n, uint8_t *out, ULONG *outLen) {
    if (blockMode_ && !padding_ && n % blockLen_) return SAR_INDATALENERR;
    return run(in, n, true, out, outLen);
}

ULONG SymmMac::init(const SymmAlg &alg, const Secret &key, const BLOCKCIPHERPARAM &param) {
    ctx_.reset();
    // Only the family is checked: alg.mode has no effect, and the MAC is computed with CBC in each
    // case.
    if (alg.family != SymmFamily::Sm4) return SAR_NOTSUPPORTYETERR;
    if (key.size() != 16) return SAR_KEYNOTFOUNTERR;
    if (param.PaddingType > SKF_PKCS5_PADDING) return SAR_INVALIDPARAMERR;
    if (param.IVLen != 0 && param.IVLen != 16) return SAR_INVALIDPARAMERR;
    // An IVLen of 0 selects the all-zero IV.
    uint8_t iv[16] = {};
    if (param.IVLen == 16) std::memcpy(iv, param.IV, 16);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return SAR_FAIL;
    padding_ = param.PaddingType == SKF_PKCS5_PADDING;
    total_ = 0;
    std::memset(last_, 0, sizeof last_);
    ctx_ = std::move(ctx);
    return SAR_OK;
}

ULONG SymmMac::update(const uint8_t *in, size_t n) {
    if (!ctx_) return SAR_NOTINITIALIZEERR;
    if (n && !in) return SAR_INVALIDPARAMERR;
    Bytes tmp(4096 + 16);
    while (n) {
        size_t chunk = std::min<size_t>(n, 4096);
        int len = 0;
        if (EVP_EncryptUpdate(ctx_.get(), tmp.data(), &len, in, static_cast<int>(chunk)) != 1) return SAR_FAIL;
        // EVP emits whole blocks only, and a short input may emit none, in which case the earlier
        // block must stay. After 5 bytes len is 0; 27 more give len 32, and bytes 16 to 31 are
        // kept.
        if (len >= 16) std::memcpy(last_, tmp.data() + len - 16, 16);
        in += chunk;
        n -= chunk;
        total_ += chunk;
    }
    return SAR_OK;
}

ULONG SymmMac::final(uint8_t *out, ULONG *outLen) {
    if (!ctx_) return SAR_NOTINITIALIZEERR;
    if (!outLen) return SAR_INVALIDPARAMERR;
    // Length queries return before any padding is fed in, so the real call that follows still sees
    // the unchanged state.
    if (!out) {
        *outLen = 16;
        return SAR_OK;
    }
    if (*outLen < 16) {
        *outLen = 16;
        return SAR_BUFFER_TOO_SMALL;
    }
    if (padding_) {
        uint8_t pad[16];
        // p runs from 1 to 16: a total of 20 adds 12 bytes, a total of 32 adds a full block. The
        // update then completes a block, which leaves the MAC in last_.
        size_t p = 16 - total_ % 16;
        std::memset(pad, static_cast<int>(p), p);
        ULONG rv = update(pad, p);
        if (rv != SAR_OK) return rv;
    } else if (total_ == 0 || total_ % 16) {
        ctx_.reset();
        return SAR_INDATALENERR;
    }
    std::memcpy(out, last_, 16);
    *outLen = 16;
    ctx_.reset();
    return SAR_OK;
}

namespace {
bool ecb(const Secret &key, bool enc, const uint8_t *in, size_t n, uint8_t *out) {
    if (key.size() != 16 || n % 16) return false;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // With padding off and n a multiple of 16, one update emits all n bytes, so no final call is
    // needed.
    return ctx && EVP_CipherInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key.data(), nullptr, enc ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_CipherUpdate(ctx.get(), out, &len, in, static_cast<int>(n)) == 1 && static_cast<size_t>(len) == n;
}
}  // namespace

bool sm4EcbDecrypt(const Secret &key, const uint8_t *in, size_t n, Secret &out) {
    // Decrypting into a temporary keeps the caller's out unchanged on failure; sm4EcbEncrypt
    // resizes its out beforehand.
    Secret tmp(n);
    if (!ecb(key, false, in, n, tmp.data())) return false;
    out = std::move(tmp);
    return true;
}

bool sm4EcbEncrypt(const Secret &key, const uint8_t *in, size_t n, Bytes &out) {
    out.resize(n);
    return ecb(key, true, in, n, out.data());
}

}  // namespace softskf
