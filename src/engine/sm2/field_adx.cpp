// The SM2 arithmetic compiled for x86-64 CPUs with BMI2 and ADX: the same
// code as the portable build, with the field multiplication's 512-bit
// product in MULX/ADCX/ADOX assembly (MULX leaves the flags alone, so the
// low and the high halves of each row add on separate carry chains) and
// MULX wherever the compiler multiplies limbs.  Chosen at run time.
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/sm2/field.h"

namespace tevo::engine::sm2::ec {

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi2,adx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi2,adx")
// See field.cpp: no straight-line vectorization of the arithmetic.
#pragma GCC optimize("no-tree-slp-vectorize", "no-tree-loop-vectorize")
#endif

namespace adx {
namespace {
#define TEVO_SM2_MULX 1
#include "engine/sm2/ec_arith.inc"
#undef TEVO_SM2_MULX
}  // namespace

const Ops *opsTable() {
    static const Ops o = {"bmi2-adx", addFn,    subFn,      mulFn,      sqrFn,      invFn,
                          dblFn,      paddVar, mulCt,      mulGCt,     mulGAddVar, buildGTable};
    return &o;
}
}  // namespace adx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const Ops *adxOps() { return adx::opsTable(); }

#else

const Ops *adxOps() { return nullptr; }

#endif

}  // namespace tevo::engine::sm2::ec
