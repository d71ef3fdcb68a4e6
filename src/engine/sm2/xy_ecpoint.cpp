/*
 * Wraps OpenSSL point arithmetic so that the cached affine x and y follow the point. Each
 * operation that changes a point updates ec_point first and ends in refreshXY, whose failure
 * becomes its own -1. By then the point has already changed, so the cached coordinates must not be
 * relied on after a failure.
 */
#include "engine/sm2/xy_ecpoint.h"

#include <new>

namespace {

// Refreshes x and y from the OpenSSL point.
int refreshXY(xy_ecpoint *p, BN_CTX *ctx) {
    // The point at infinity has no affine coordinates, so it gives -1 here.
    return EC_POINT_get_affine_coordinates(p->group, p->ec_point, p->x, p->y, ctx) == 1 ? 0 : -1;
}

}  // namespace

xy_ecpoint *xy_ecpoint_new(const EC_GROUP *group) {
    if (group == nullptr) {
        return nullptr;
    }
    // Any of the three allocations may fail on its own; the check below then frees the others.
    auto *p = new (std::nothrow) xy_ecpoint{group, EC_POINT_new(group), BN_new(), BN_new()};
    if (p == nullptr) {
        return nullptr;
    }
    if (p->ec_point == nullptr || p->x == nullptr || p->y == nullptr) {
        xy_ecpoint_free(p);
        return nullptr;
    }
    BN_zero(p->x);
    BN_zero(p->y);
    return p;
}

void xy_ecpoint_free(xy_ecpoint *p) {
    if (p == nullptr) {
        return;
    }
    // The clearing variants overwrite the values before release, so results computed from secret
    // scalars do not linger in freed memory.
    EC_POINT_clear_free(p->ec_point);
    BN_clear_free(p->x);
    BN_clear_free(p->y);
    delete p;
}

int xy_ecpoint_init_xy(xy_ecpoint *p, const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx) {
    if (p == nullptr || x == nullptr || y == nullptr) {
        return -1;
    }
    if (EC_POINT_set_affine_coordinates(p->group, p->ec_point, x, y, ctx) != 1) {
        return -1;
    }
    return refreshXY(p, ctx);
}

int xy_ecpoint_mul_bignum(xy_ecpoint *r, const xy_ecpoint *p, const BIGNUM *k, BN_CTX *ctx) {
    if (r == nullptr || p == nullptr || k == nullptr) {
        return -1;
    }
    // The null third argument leaves out the generator term, so the result is k * p alone.
    if (EC_POINT_mul(r->group, r->ec_point, nullptr, p->ec_point, k, ctx) != 1) {
        return -1;
    }
    return refreshXY(r, ctx);
}

int xy_ecpoint_add_xy_ecpoint(xy_ecpoint *r, const xy_ecpoint *p, const xy_ecpoint *q, BN_CTX *ctx) {
    if (r == nullptr || p == nullptr || q == nullptr) {
        return -1;
    }
    if (EC_POINT_add(r->group, r->ec_point, p->ec_point, q->ec_point, ctx) != 1) {
        return -1;
    }
    return refreshXY(r, ctx);
}
