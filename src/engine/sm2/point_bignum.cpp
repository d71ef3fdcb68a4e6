// The SM2 point work of point.h and the scalar helpers of field.h for
// targets without a 128-bit integer type (32-bit builds), over OpenSSL's
// big numbers and its SM2 curve.  The dedicated arithmetic of field.cpp and
// point.cpp needs unsigned __int128 and is left out of such builds
// (src/engine/CMakeLists.txt); everything else of the engine is the same.
// Field elements here hold plain integers (no Montgomery form).
#if !defined(__SIZEOF_INT128__)

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/crypto.h>

#include <mutex>

#include "engine/sm2/field.h"
#include "engine/sm2/point.h"

namespace tevo::engine::sm2::ec {

// n, the order of the base point, little-endian limbs.
const Scalar kN = {{0x53BBF40939D54123ull, 0x7203DF6B21C6052Bull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEFFFFFFFFull}};

namespace {

// Limb i is read from bytes (3 - i) * 8 onward, so limb 0 takes in[24..31], the least significant
// end of the big-endian input.
void loadLimbs(uint64_t v[4], const uint8_t in[32]) {
    for (int i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) w = (w << 8) | in[(3 - i) * 8 + j];
        v[i] = w;
    }
}

// Inverse of loadLimbs: the shift 56 - 8 * j emits each limb's top byte first, so out[0] is the
// highest byte of v[3].
void storeLimbs(uint8_t out[32], const uint64_t v[4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) out[(3 - i) * 8 + j] = static_cast<uint8_t>(v[i] >> (56 - 8 * j));
}

// r = a - b over four limbs; the final borrow (0 or 1).
uint64_t subLimbs(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) {
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t d = a[i] - b[i];
        const uint64_t b1 = a[i] < b[i];
        r[i] = d - borrow;
        // The second borrow arises only when d is 0 and a borrow comes in. After a[i] < b[i], d
        // cannot be 0, so the two cases exclude each other and OR gives the exact borrow.
        borrow = b1 | (d < borrow);
    }
    return borrow;
}

// r = a - m when a (with carry `hi` above it) >= m, else a; constant time.
void subIfAbove(uint64_t r[4], const uint64_t a[4], const uint64_t m[4], uint64_t hi) {
    uint64_t d[4];
    const uint64_t borrow = subLimbs(d, a, m);
    // With hi = 1 the value is 2^256 + a, so a borrow is expected and d is still the right result.
    // With hi = 0 and a = m there is no borrow, and r becomes 0.
    const uint64_t keep = 0 - ((borrow & (hi ^ 1)) & 1);  // all ones: a < m
    for (int i = 0; i < 4; ++i) r[i] = (a[i] & keep) | (d[i] & ~keep);
}

struct Curve {
    EC_GROUP *group = nullptr;
};

// The group is created once, under call_once, and shared by later calls. It stays null if OpenSSL
// cannot create it, which is why the callers test it before making points.
const Curve &curve() {
    static Curve c;
    static std::once_flag once;
    std::call_once(once, [] { c.group = EC_GROUP_new_by_curve_name(NID_sm2); });
    return c;
}

// Goes through big-endian bytes, the format BN_bin2bn reads. The caller owns the result, which is
// null when allocation fails; the byte copy is wiped because the limbs may be a secret scalar.
BIGNUM *bnFromLimbs(const uint64_t v[4]) {
    uint8_t b[32];
    storeLimbs(b, v);
    BIGNUM *n = BN_bin2bn(b, sizeof b, nullptr);
    OPENSSL_cleanse(b, sizeof b);
    return n;
}

// Pads with leading zeros to a fixed width, so 5 becomes 31 zero bytes and 05. A number that needs
// more than 32 bytes makes the call fail and gives false.
bool bnToBytes(const BIGNUM *n, uint8_t out[32]) { return BN_bn2binpad(n, out, 32) == 32; }

// Frees the context on every way out of a function. Allocation can fail, so users test ctx before
// relying on it.
struct Ctx {
    BN_CTX *ctx = BN_CTX_new();
    ~Ctx() { BN_CTX_free(ctx); }
};

}  // namespace

void scalarFromBytes(Scalar *r, const uint8_t in[32]) { loadLimbs(r->v, in); }

void scalarToBytes(uint8_t out[32], const Scalar *a) { storeLimbs(out, a->v); }

bool scalarIsZero(const Scalar *a) { return (a->v[0] | a->v[1] | a->v[2] | a->v[3]) == 0; }

bool scalarBelowN(const Scalar *a) {
    uint64_t d[4];
    // The difference is discarded; a final borrow means a < n, so n itself gives false.
    return subLimbs(d, a->v, kN.v) != 0;
}

void scalarAddModN(Scalar *r, const Scalar *a, const Scalar *b) {
    uint64_t s[4];
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t t = a->v[i] + b->v[i];
        // Unsigned addition wrapped exactly when the sum is smaller than an operand.
        const uint64_t c1 = t < a->v[i];
        s[i] = t + carry;
        // Both carries cannot occur together: a wrapped t is at most 2^64 - 2, so adding 1 to it
        // cannot wrap again.
        carry = c1 | (s[i] < t);
    }
    subIfAbove(r->v, s, kN.v, carry);
}

void scalarSubModN(Scalar *r, const Scalar *a, const Scalar *b) {
    uint64_t d[4];
    const uint64_t borrow = subLimbs(d, a->v, b->v);
    // A borrow turns the mask into all ones, and n is added back. For 2 - 7 the limbs hold 2^256 -
    // 5, and adding n leaves n - 5 once the last carry is dropped.
    const uint64_t mask = 0 - borrow;
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t add = kN.v[i] & mask;
        const uint64_t t = d[i] + add;
        const uint64_t c1 = t < d[i];
        r->v[i] = t + carry;
        carry = c1 | (r->v[i] < t);
    }
}

void scalarReduceOnce(Scalar *r, const Scalar *a) { subIfAbove(r->v, a->v, kN.v, 0); }

// The table carries only a name; its function pointers are all null, so nothing may be called
// through it in this build. verifyCore and encryptPoints accept it to keep the shared signatures
// and ignore it.
const Ops &ops() {
    static const Ops kOps = {"openssl-bignum", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr,          nullptr, nullptr, nullptr, nullptr};
    return kOps;
}

void wipe(void *p, size_t n) { OPENSSL_cleanse(p, n); }

bool decodePoint(Affine *r, const uint8_t x[32], const uint8_t y[32]) {
    const EC_GROUP *g = curve().group;
    Ctx c;
    BIGNUM *p = BN_new(), *bx = BN_bin2bn(x, 32, nullptr), *by = BN_bin2bn(y, 32, nullptr);
    EC_POINT *pt = g ? EC_POINT_new(g) : nullptr;
    // The order of the chain matters: p must be fetched before the coordinates are reduced by it,
    // and the reduced values are what the point is set from. OpenSSL refuses coordinates that are
    // not on the curve, which serves as the curve check.
    bool ok = c.ctx && p && bx && by && pt && EC_GROUP_get_curve(g, p, nullptr, nullptr, c.ctx) &&
              BN_nnmod(bx, bx, p, c.ctx) && BN_nnmod(by, by, p, c.ctx) &&
              EC_POINT_set_affine_coordinates(g, pt, bx, by, c.ctx) == 1;
    // r is written only for an accepted point. The limbs are plain integers, as verifyCore and
    // encryptPoints expect when they turn them back into big numbers.
    if (ok) {
        uint8_t b[32];
        ok = bnToBytes(bx, b);
        loadLimbs(r->x.v, b);
        ok = ok && bnToBytes(by, b);
        loadLimbs(r->y.v, b);
    }
    // The free functions accept null, so one cleanup path serves success and each kind of failure.
    EC_POINT_free(pt);
    BN_free(p);
    BN_free(bx);
    BN_free(by);
    return ok;
}

bool verifyCore(const Ops &, const Affine *p, const Scalar *r, const Scalar *s, const Scalar *e) {
    Scalar t;
    scalarAddModN(&t, r, s);
    // With t = 0 the public key would drop out of s G + t P, so such a signature is rejected
    // before any curve work.
    if (scalarIsZero(&t)) return false;
    const EC_GROUP *g = curve().group;
    Ctx c;
    // Allocation results are not checked one by one; the condition below tests them together
    // before the first use. e + x1 is reduced mod n there because x1 is only below p, which is
    // larger than n, and the comparison relies on r being below n.
    BIGNUM *bs = bnFromLimbs(s->v), *bt = bnFromLimbs(t.v), *px = bnFromLimbs(p->x.v), *py = bnFromLimbs(p->y.v);
    BIGNUM *x1 = BN_new(), *n = BN_new(), *sum = BN_new(), *be = bnFromLimbs(e->v), *br = bnFromLimbs(r->v);
    EC_POINT *pp = g ? EC_POINT_new(g) : nullptr, *q = g ? EC_POINT_new(g) : nullptr;
    // (x1, y1) = s G + t P; valid when (e + x1) mod n == r.
    bool ok = c.ctx && bs && bt && px && py && x1 && n && sum && be && br && pp && q &&
              EC_POINT_set_affine_coordinates(g, pp, px, py, c.ctx) == 1 &&
              EC_POINT_mul(g, q, bs, pp, bt, c.ctx) == 1 && !EC_POINT_is_at_infinity(g, q) &&
              EC_POINT_get_affine_coordinates(g, q, x1, nullptr, c.ctx) == 1 && BN_copy(n, EC_GROUP_get0_order(g)) &&
              BN_mod_add(sum, be, x1, n, c.ctx) && BN_cmp(sum, br) == 0;
    EC_POINT_free(pp);
    EC_POINT_free(q);
    for (BIGNUM *b : {bs, bt, px, py, x1, n, sum, be, br}) BN_free(b);
    return ok;
}

// There is no return value: a failure shows only as both outputs being all zero.
void encryptPoints(const Ops &, const Affine *p, const Scalar *k, uint8_t c1[64], uint8_t x2y2[64]) {
    const EC_GROUP *g = curve().group;
    Ctx c;
    BIGNUM *bk = bnFromLimbs(k->v), *px = bnFromLimbs(p->x.v), *py = bnFromLimbs(p->y.v);
    // x and y serve both points in turn, so C1 has to be written out before the coordinates of k P
    // overwrite them.
    BIGNUM *x = BN_new(), *y = BN_new();
    EC_POINT *pp = g ? EC_POINT_new(g) : nullptr, *kg = g ? EC_POINT_new(g) : nullptr,
             *kp = g ? EC_POINT_new(g) : nullptr;
    // k is secret, and the flag asks OpenSSL for its constant-time code paths. It must be set
    // before the multiplications, and a null bk is left for the check below.
    if (bk) BN_set_flags(bk, BN_FLG_CONSTTIME);
    // C1 = k G, then k P.
    bool ok = c.ctx && bk && px && py && x && y && pp && kg && kp &&
              EC_POINT_set_affine_coordinates(g, pp, px, py, c.ctx) == 1 &&
              EC_POINT_mul(g, kg, bk, nullptr, nullptr, c.ctx) == 1 &&
              EC_POINT_mul(g, kp, nullptr, pp, bk, c.ctx) == 1 &&
              EC_POINT_get_affine_coordinates(g, kg, x, y, c.ctx) == 1 && bnToBytes(x, c1) &&
              bnToBytes(y, c1 + 32) && EC_POINT_get_affine_coordinates(g, kp, x, y, c.ctx) == 1 &&
              bnToBytes(x, x2y2) && bnToBytes(y, x2y2 + 32);
    // A late step can fail after c1 has been filled, so both buffers are cleared rather than
    // leaving half a result.
    if (!ok) {
        OPENSSL_cleanse(c1, 64);
        OPENSSL_cleanse(x2y2, 64);
    }
    // The clearing variants are used because k and the coordinates of k P are secret.
    EC_POINT_clear_free(pp);
    EC_POINT_clear_free(kg);
    EC_POINT_clear_free(kp);
    BN_clear_free(bk);
    for (BIGNUM *b : {px, py, x, y}) BN_clear_free(b);
}

}  // namespace tevo::engine::sm2::ec

#endif  // !__SIZEOF_INT128__
