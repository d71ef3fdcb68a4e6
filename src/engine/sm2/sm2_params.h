// SM2 domain parameters: the recommended 256-bit prime curve of GB/T 32918.5.
//
// The curve group (with its order, cofactor 1 and a table of precomputed
// multiples of G) is built once per process on first use and never changes
// afterwards, so every thread may read it.  Each SM2 operation still takes
// an Sm2EcParam record of its own: a private big-number context and its own
// copy of G, with the shared p, a, b, n and group borrowed.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_result.h"
#include "engine/core/ossl_ptr.h"
#include "engine/sm2/xy_ecpoint.h"

struct Sm2EcParam {
    BN_CTX *ctx;
    const BIGNUM *p;
    const BIGNUM *a;
    const BIGNUM *b;
    const BIGNUM *n;
    const EC_GROUP *group;
    xy_ecpoint *G;
};

// An empty record (every field null); nullptr when memory runs out.
Sm2EcParam *new_sm2_ec_param();

// Fills the record: -501 for no record, -502 when memory runs out, -50 when
// the curve cannot be set up (the generator not on the curve).
EngineResult get_sm2_ec_param(Sm2EcParam *param);

// Releases the record and what it owns (nullptr is accepted).
void free_sm2_ec_param(Sm2EcParam *param);

namespace tevo::engine::sm2 {

inline constexpr size_t kFieldLen = 32;   // bytes of a coordinate or scalar

// The shared curve; nullptr when it could not be built.
struct Curve {
    EC_GROUP *group;
    BIGNUM *p, *a, *b, *n, *gx, *gy;
    xy_ecpoint *g;   // G, read-only
    // a, b, xG and yG as 32 big-endian bytes, the fixed part of ZA's input.
    uint8_t aBytes[kFieldLen], bBytes[kFieldLen], gxBytes[kFieldLen], gyBytes[kFieldLen];
};
const Curve *sharedCurve();

// Fills a record that only borrows: the shared p, a, b, n, group and G, no
// big-number context.  For operations that only read the parameters (ZA);
// the record must not be changed or given to free_sm2_ec_param.  -50 when
// the curve cannot be set up (logged by get_sm2_ec_param's label).
EngineResult borrowSharedParam(Sm2EcParam *param);

using EcParamPtr = OsslPtr<Sm2EcParam, free_sm2_ec_param>;

// new_sm2_ec_param + get_sm2_ec_param; on failure *rv holds the code and
// the result is empty.  Failures of get_sm2_ec_param are logged by it.
EcParamPtr makeEcParam(EngineResult *rv);

// Big-endian bytes of a value below 2^256, left-padded to 32 bytes.
bool bnTo32(const BIGNUM *v, uint8_t out[kFieldLen]);

}  // namespace tevo::engine::sm2
