// The SM2 point work of verification and encryption over the dedicated
// arithmetic of field.h, on affine inputs and outputs as 32-byte big-endian
// coordinates.
#pragma once

#include <cstdint>

#include "engine/sm2/field.h"

namespace tevo::engine::sm2::ec {

// (x, y) as a point: coordinates >= p are taken mod p; false when the point
// is not on the curve.
bool decodePoint(Affine *r, const uint8_t x[32], const uint8_t y[32]);

// The signature check proper, for 1 <= r, s < n already checked and e
// reduced mod n: t = r + s mod n (0 fails); (x1, y1) = s G + t P (infinity
// fails); valid when (e + x1) mod n == r.  Public data.
bool verifyCore(const Ops &o, const Affine *p, const Scalar *r, const Scalar *s, const Scalar *e);

// C1 = k G as x1 || y1 and k P as x2 || y2, for 1 <= k < n; constant time
// in k.
void encryptPoints(const Ops &o, const Affine *p, const Scalar *k, uint8_t c1[64], uint8_t x2y2[64]);

}  // namespace tevo::engine::sm2::ec
