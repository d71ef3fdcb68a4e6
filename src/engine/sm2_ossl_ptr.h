// Owning pointers for the OpenSSL objects and points the SM2 code uses.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <memory>

#include "base/ossl_ptr.h"
#include "engine/xy_ecpoint.h"

namespace tevo::engine::sm2 {

using base::BnCtxPtr;
using base::BnPtr;
using base::EcPointPtr;
using base::SecretBnPtr;
using base::X509Ptr;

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
