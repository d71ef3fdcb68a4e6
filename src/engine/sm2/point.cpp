#include "engine/sm2/point.h"

namespace tevo::engine::sm2::ec {

namespace {

// The table of multiples of G for encryption, built on first use by the
// build in use (the builds compute the same values).  61 440 bytes of static
// storage; the build costs about 1 000 point additions and eight inversions.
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

void buildGOddMultiples(const Ops &o, Affine out[kGOdd]) {
    // Jacobian G, 3G, 5G, ..., then one inversion for all their z.
    Jacobian cur{kG.x, kG.y, kFeOne}, twoG;
    o.dbl(&twoG, &cur);
    Fe zs[kGOdd], prefix[kGOdd];
    for (int j = 0; j < kGOdd; ++j) {
        if (j > 0) {
            o.addVar(&cur, &cur, &twoG);
        }
        out[j].x = cur.x;
        out[j].y = cur.y;
        zs[j] = cur.z;
    }
    prefix[0] = zs[0];
    for (int i = 1; i < kGOdd; ++i) {
        o.mul(&prefix[i], &prefix[i - 1], &zs[i]);
    }
    Fe inv;
    o.inv(&inv, &prefix[kGOdd - 1]);
    for (int i = kGOdd - 1; i >= 0; --i) {
        Fe zi = inv;
        if (i > 0) {
            o.mul(&zi, &inv, &prefix[i - 1]);
            o.mul(&inv, &inv, &zs[i]);
        }
        Fe zi2, zi3;
        o.sqr(&zi2, &zi);
        o.mul(&zi3, &zi2, &zi);
        o.mul(&out[i].x, &out[i].x, &zi2);
        o.mul(&out[i].y, &out[i].y, &zi3);
    }
}

namespace {

// The odd multiples for verification: 64 points, one inversion; a process
// that only verifies never builds the larger table.
struct GOddHolder {
    Affine odd[kGOdd];
    GOddHolder() { buildGOddMultiples(ops(), odd); }
};

}  // namespace

const Affine *gOddMultiples() {
    static const GOddHolder holder;   // thread-safe initialisation
    return holder.odd;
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
    o.mulGAddVar(&sum, gOddMultiples(), s, p, &t);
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
