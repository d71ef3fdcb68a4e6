/*
 * Hashes data into 16 bytes by running each 8-byte block through two DES encryptions whose keys
 * come from the chaining halves h and hh. The init call loads the starting halves, update collects
 * input in the block buffer and compresses whenever it fills, and final pads a leftover block with
 * zeros and writes h followed by hh. Because final wipes the context, init must run again before
 * the context is reused.
 */
#include "engine/digest/digest_mdc2.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "engine/core/ossl_ptr.h"

namespace tevo::engine::mdc2 {

namespace {


// DES-ECB from OpenSSL, fetched once per call of update or final.
class Des {
  public:
    Des() : ctx_(EVP_CIPHER_CTX_new()), cipher_(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr)) { ERR_clear_error(); }
    bool ready() const { return ctx_ && cipher_; }
    bool encrypt(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
        int n = 0;
        bool ok = EVP_EncryptInit_ex2(ctx_.get(), cipher_.get(), key, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) == 1 &&
                  EVP_EncryptUpdate(ctx_.get(), out, &n, in, 8) == 1 && n == 8;
        if (!ok) ERR_clear_error();
        return ok;
    }

  private:
    EvpCipherCtxPtr ctx_;
    EvpCipherPtr cipher_;
};

// One 8-byte block: the block encrypted under keys derived from h and hh,
// each result XORed with the block, and the right halves swapped.
bool compress(Des &des, Ctx *ctx, const uint8_t x[8]) {
    uint8_t k1[8], k2[8], e1[8], e2[8];
    std::memcpy(k1, ctx->h, 8);
    std::memcpy(k2, ctx->hh, 8);
    // Bits 0x60 of each first key byte are forced to 0x40 and 0x20, so the two DES keys differ
    // even when h equals hh.
    k1[0] = static_cast<uint8_t>((k1[0] & 0x9f) | 0x40);
    k2[0] = static_cast<uint8_t>((k2[0] & 0x9f) | 0x20);
    bool ok = des.encrypt(k1, x, e1) && des.encrypt(k2, x, e2);
    if (ok) {
        for (size_t i = 0; i < 8; ++i) {
            e1[i] ^= x[i];
            e2[i] ^= x[i];
        }
        std::memcpy(ctx->h, e1, 4);
        std::memcpy(ctx->h + 4, e2 + 4, 4);
        std::memcpy(ctx->hh, e2, 4);
        std::memcpy(ctx->hh + 4, e1 + 4, 4);
    }
    OPENSSL_cleanse(k1, sizeof k1);
    OPENSSL_cleanse(k2, sizeof k2);
    OPENSSL_cleanse(e1, sizeof e1);
    OPENSSL_cleanse(e2, sizeof e2);
    return ok;
}

}  // namespace

void init(Ctx *ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    std::memset(ctx->h, 0x52, sizeof ctx->h);
    std::memset(ctx->hh, 0x25, sizeof ctx->hh);
}

bool update(Ctx *ctx, const uint8_t *data, size_t len) {
    // Empty input succeeds before DES is fetched, so it works even where DES is unavailable.
    if (len == 0) return true;
    Des des;
    if (!des.ready()) return false;
    while (len > 0) {
        // With 5 bytes waiting and 10 arriving, 3 complete a block and the other 7 stay buffered.
        size_t take = std::min(len, kBlockLen - ctx->blockLen);
        std::memcpy(ctx->block + ctx->blockLen, data, take);
        ctx->blockLen += take;
        data += take;
        len -= take;
        if (ctx->blockLen == kBlockLen) {
            if (!compress(des, ctx, ctx->block)) return false;
            ctx->blockLen = 0;
        }
    }
    return true;
}

bool final(Ctx *ctx, uint8_t out[kDigestLen]) {
    bool ok = true;
    if (ctx->blockLen > 0) {
        Des des;
        // Only a partial block is padded; empty input or a multiple of 8 needs no DES here.
        std::memset(ctx->block + ctx->blockLen, 0, kBlockLen - ctx->blockLen);
        ok = des.ready() && compress(des, ctx, ctx->block);
    }
    if (ok) {
        std::memcpy(out, ctx->h, 8);
        std::memcpy(out + 8, ctx->hh, 8);
    }
    OPENSSL_cleanse(ctx, sizeof *ctx);
    return ok;
}

}  // namespace tevo::engine::mdc2
