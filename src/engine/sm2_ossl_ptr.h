// Owning pointers for the OpenSSL objects and points the SM2 code uses.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <memory>

#include "engine/xy_ecpoint.h"

namespace tevo::engine::sm2 {

struct BnFree {
    void operator()(BIGNUM *p) const { BN_free(p); }
};
struct BnClearFree {
    void operator()(BIGNUM *p) const { BN_clear_free(p); }
};
struct BnCtxFree {
    void operator()(BN_CTX *p) const { BN_CTX_free(p); }
};
struct EcPointFree {
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
struct X509Free {
    void operator()(X509 *p) const { X509_free(p); }
};

using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using SecretBnPtr = std::unique_ptr<BIGNUM, BnClearFree>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;
using EcPointPtr = std::unique_ptr<EC_POINT, EcPointFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct XyPointFree {
    void operator()(xy_ecpoint *p) const { xy_ecpoint_free(p); }
};
using XyPointPtr = std::unique_ptr<xy_ecpoint, XyPointFree>;

// BN_CTX_start / BN_CTX_end for one scope.
class BnCtxFrame {
public:
    explicit BnCtxFrame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~BnCtxFrame() { BN_CTX_end(ctx_); }
    BnCtxFrame(const BnCtxFrame &) = delete;
    BnCtxFrame &operator=(const BnCtxFrame &) = delete;

private:
    BN_CTX *ctx_;
};

}  // namespace tevo::engine::sm2
