// Elliptic-curve points kept together with their affine coordinates.
//
// An xy_ecpoint owns an OpenSSL point on a curve group and the point's affine
// x and y as big numbers.  Every operation that changes the point refreshes x
// and y from it before returning, so readers can use x and y directly.  The
// group is borrowed and must outlive the point.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

struct xy_ecpoint {
    const EC_GROUP *group;
    EC_POINT *ec_point;
    BIGNUM *x;
    BIGNUM *y;
};

// A new point (at infinity, x = y = 0) on `group`; nullptr when `group` is
// missing or memory runs out.
xy_ecpoint *xy_ecpoint_new(const EC_GROUP *group);

// Releases the point (nullptr is accepted).
void xy_ecpoint_free(xy_ecpoint *p);

// The operations below return 0 on success and -1 when an argument is
// missing or OpenSSL refuses the operation (a coordinate pair that is not on
// the curve, a result at infinity where affine coordinates are needed, ...).
// `ctx` may be nullptr.

// p = (x, y).
int xy_ecpoint_init_xy(xy_ecpoint *p, const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx);

// r = k * p (r may be p).  Secret scalars are safe here: OpenSSL uses its
// constant-time ladder for a single point and scalar.
int xy_ecpoint_mul_bignum(xy_ecpoint *r, const xy_ecpoint *p, const BIGNUM *k, BN_CTX *ctx);

// r = p + q (r may be p or q).
int xy_ecpoint_add_xy_ecpoint(xy_ecpoint *r, const xy_ecpoint *p, const xy_ecpoint *q, BN_CTX *ctx);
