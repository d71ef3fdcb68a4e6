#include "engine/sm2/sm2_verify.h"

#include <openssl/bn.h>

#include "base/engine_log.h"
#include "engine/core/ossl_ptr.h"
#include "engine/sm2/point.h"
#include "engine/sm2/sm2_cert_key.h"

namespace sm2 = tevo::engine::sm2;
using namespace tevo::engine;

namespace {

namespace ec = tevo::engine::sm2::ec;

// e mod n, e read as a big-endian number from all its bytes.  A 32-byte e
// is below 2n; other lengths (only through the certificate form) go
// through a big number.
bool digestModN(const uint8_t *e, uint32_t eLen, ec::Scalar *out) {
    if (eLen == 32) {
        ec::Scalar v;
        ec::scalarFromBytes(&v, e);
        ec::scalarReduceOnce(out, &v);
        return true;
    }
    BnPtr v(BN_bin2bn(e, static_cast<int>(eLen), nullptr));
    BnPtr n(BN_new());
    BnCtxPtr ctx(BN_CTX_new());
    uint8_t bytes[32];
    static const uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6,
                                       0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23};
    if (!v || !n || !ctx || BN_bin2bn(kOrder, 32, n.get()) == nullptr ||
        !BN_nnmod(v.get(), v.get(), n.get(), ctx.get()) || BN_bn2binpad(v.get(), bytes, 32) != 32) {
        return false;
    }
    ec::scalarFromBytes(out, bytes);
    return true;
}

// Checks (r, s) over e: 1 <= r, s < n; t = r + s mod n != 0;
// (x1, y1) = s*G + t*PA, not the point at infinity; valid when
// (e + x1) mod n == r.  All values are public.
EngineResult verifyDigest(const ECCPUBLICKEYBLOB &pubKey, const uint8_t *e, uint32_t eLen,
                          const ECCSIGNATUREBLOB &sig) {
    ec::Scalar r, s, t, eN;
    ec::scalarFromBytes(&r, sig.r);
    ec::scalarFromBytes(&s, sig.s);
    if (ec::scalarIsZero(&r) || !ec::scalarBelowN(&r) || ec::scalarIsZero(&s) || !ec::scalarBelowN(&s)) {
        return kErrSm2Signature;
    }
    ec::scalarAddModN(&t, &r, &s);
    if (ec::scalarIsZero(&t)) {
        return kErrSm2Signature;
    }
    if (!digestModN(e, eLen, &eN)) {
        return kErrMemory;
    }
    ec::Affine pa;
    if (!ec::decodePoint(&pa, pubKey.XCoordinate, pubKey.YCoordinate)) {
        return kErrRandomOrKey;
    }
    return ec::verifyCore(ec::ops(), &pa, &r, &s, &eN) ? kOk : kErrSm2Signature;
}

}  // namespace

EngineResult TEVO_Openssl_SM2_Verify(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucDigest, uint32_t uiDigestLen,
                                     ECCSIGNATUREBLOB sig) {
    EngineResult rv = kOk;
    if (pucDigest == nullptr || uiDigestLen != 32) {
        rv = kErrArgument;
    } else {
        rv = verifyDigest(pubKey, pucDigest, uiDigestLen, sig);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2_Verify", rv);
    }
    return rv;
}

EngineResult TEVO_Openssl_SM2_VerifyByCert(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucDigest,
                                           uint32_t uiDigestLen, ECCSIGNATUREBLOB sig) {
    EngineResult rv = kOk;
    ECCPUBLICKEYBLOB pubKey;
    if (pucCert == nullptr || uiCertLen == 0 || pucDigest == nullptr || uiDigestLen == 0 ||
        uiDigestLen > 0x7FFFFFFF) {
        rv = kErrArgument;
    } else if (auto cert = sm2::parseCertificate(pucCert, uiCertLen); !cert || getSM2PubKey(cert.get(), &pubKey) != 0) {
        rv = kErrCertParse;
    } else {
        rv = verifyDigest(pubKey, pucDigest, uiDigestLen, sig);
    }
    if (rv != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2_VerifyByCert", rv);
    }
    return rv;
}
