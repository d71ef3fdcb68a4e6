#include "engine/sm2/point.h"

namespace tevo::engine::sm2::ec {

namespace {

// The table of multiples of G, built on first use by the build in use (the
// builds compute the same values).  65 536 bytes of static storage; the
// build costs about 1100 point additions and nine inversions.
struct GTableHolder {
    GTable table;
    GTableHolder() { ops().buildGTable(&table); }
};

bool belowP(const Scalar *a) {
    static constexpr uint64_t kP[4] = {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF00000000ULL, 0xFFFFFFFFFFFFFFFFULL,
                                       0xFFFFFFFEFFFFFFFFULL};
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 d = (unsigned __int128)a->v[i] - kP[i] - borrow;
        borrow = uint64_t(d >> 64) & 1;
    }
    return borrow != 0;
}

}  // namespace

const GTable &gTable() {
    static const GTableHolder holder;   // thread-safe initialisation
    return holder.table;
}

bool decodePoint(Affine *r, const uint8_t x[32], const uint8_t y[32]) {
    feFromBytes(&r->x, x);
    feFromBytes(&r->y, y);
    return onCurve(portableOps(), r);
}

bool verifyCore(const Ops &o, const Affine *p, const Scalar *r, const Scalar *s, const Scalar *e) {
    Scalar t;
    scalarAddModN(&t, r, s);
    if (scalarIsZero(&t)) {
        return false;
    }
    Jacobian sum;
    o.mulGAddVar(&sum, &gTable(), s, p, &t);
    if (feIsZero(&sum.z)) {
        return false;
    }
    // x1 = X / Z^2 with x1 < p < 2n, so (e + x1) mod n == r when x1 is
    // c = (r - e) mod n, or c + n when that is below p: compare X with
    // c Z^2 instead of inverting Z.
    Scalar c;
    scalarSubModN(&c, r, e);
    Fe z2;
    o.sqr(&z2, &sum.z);
    for (int candidate = 0; candidate < 2; ++candidate) {
        if (candidate == 1) {
            // c + n, when below p.
            Scalar cn;
            unsigned __int128 acc = 0;
            for (int i = 0; i < 4; ++i) {
                acc += (unsigned __int128)c.v[i] + kN.v[i];
                cn.v[i] = uint64_t(acc);
                acc >>= 64;
            }
            if (acc != 0 || !belowP(&cn)) {
                return false;
            }
            c = cn;
        }
        uint8_t cb[32];
        scalarToBytes(cb, &c);
        Fe cm, prod;
        feFromBytes(&cm, cb);
        o.mul(&prod, &cm, &z2);
        if (feEqual(&prod, &sum.x)) {
            return true;
        }
    }
    return false;
}

void encryptPoints(const Ops &o, const Affine *p, const Scalar *k, uint8_t c1[64], uint8_t x2y2[64]) {
    Jacobian kg, kp;
    o.mulGCt(&kg, &gTable(), k);
    o.mulCt(&kp, p, k);
    Affine a1, a2;
    toAffine2(o, &a1, &kg, &a2, &kp);
    feToBytes(c1, &a1.x);
    feToBytes(c1 + 32, &a1.y);
    feToBytes(x2y2, &a2.x);
    feToBytes(x2y2 + 32, &a2.y);
    wipe(&kg, sizeof kg);
    wipe(&kp, sizeof kp);
    wipe(&a1, sizeof a1);
    wipe(&a2, sizeof a2);
}

}  // namespace tevo::engine::sm2::ec
