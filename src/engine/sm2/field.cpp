// The portable build of the SM2 arithmetic, the choice between builds and
// the conversions shared by both.
#include "engine/sm2/field.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace tevo::engine::sm2::ec {

// This is R mod p = 2^256 - p = 2^224 + 2^96 - 2^64 + 1, written least significant limb first.
const Fe kFeOne = {{0x0000000000000001ULL, 0x00000000FFFFFFFFULL, 0x0000000000000000ULL, 0x0000000100000000ULL}};
// Stored already multiplied by R, so onCurve can add it to Montgomery products without a
// conversion.
const Fe kFeB = {{0x90D230632BC0DD42ULL, 0x71CF379AE9B537ABULL, 0x527981505EA51C3CULL, 0x240FE188BA20E2C8ULL}};
const Affine kG = {
    {{0x61328990F418029EULL, 0x3E7981EDDCA6C050ULL, 0xD6A1ED99AC24C3C3ULL, 0x91167A5EE1C13B05ULL}},
    {{0xC1354E593C2D0DDDULL, 0xC1F5E5788D3295FAULL, 0x8D4CFB066E2A48F8ULL, 0x63CD65D481D735BDULL}}};
// A plain integer, unlike the field constants above, because scalars are never put into Montgomery
// form.
const Scalar kN = {{0x53BBF40939D54123ULL, 0x7203DF6B21C6052BULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFEFFFFFFFFULL}};

namespace {
// R^2 mod p, for the conversion into Montgomery form.
const Fe kRR = {{0x0000000200000003ULL, 0x00000002FFFFFFFFULL, 0x0000000100000001ULL, 0x0000000400000002ULL}};
}  // namespace

// OPENSSL_cleanse is used since a compiler may drop a memset on a buffer that is about to go out
// of scope.
void wipe(void *p, size_t n) { OPENSSL_cleanse(p, n); }

// GCC's straight-line vectorizer turns the masked selects into SSE loads of
// values just stored as 64-bit words, which stalls on store forwarding at
// every field operation; the arithmetic is faster without it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize", "no-tree-loop-vectorize")
#endif
namespace portable {
namespace {
#include "engine/sm2/ec_arith.inc"
}  // namespace

// The initialiser is positional, so its order must match the members of Ops; paddVar lands in
// addVar, for example. Several members share a signature, and a swap between those would still
// compile.
const Ops &opsTable() {
    static const Ops o = {"portable", addFn,    subFn,      mulFn,      sqrFn,      invFn,
                          dblFn,      paddVar, mulCt,      mulGCt,     mulGAddVar, buildGTable};
    return o;
}
}  // namespace portable

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

const Ops &portableOps() { return portable::opsTable(); }

namespace {

// Relaxed access is enough because the value stands alone: no other data is published through it.
std::atomic<int> gForced{static_cast<int>(Path::Auto)};

// The choice is made once, on the first call, and kept, so the CPU is not queried for every
// operation.
const Ops &autoOps() {
    static const Ops *chosen = (cpuHasAdx() && adxOps() != nullptr) ? adxOps() : &portableOps();
    return *chosen;
}

}  // namespace

bool cpuHasAdx() {
#if defined(__x86_64__)
    // CPUID leaf 7: EBX bit 8 is BMI2, bit 19 ADX.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A zero return means the CPU does not offer leaf 7, and the registers then hold no feature
    // bits to test.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // Both bits are needed: MULX belongs to BMI2, ADCX and ADOX to ADX.
    return (ebx & (1u << 8)) != 0 && (ebx & (1u << 19)) != 0;
#else
    return false;
#endif
}

const Ops &ops() {
    switch (static_cast<Path>(gForced.load(std::memory_order_relaxed))) {
        case Path::Portable: return portableOps();
        case Path::Adx:
            // A forced ADX path is still checked, since running those instructions on a CPU
            // without them raises an illegal-instruction fault.
            if (cpuHasAdx() && adxOps() != nullptr) {
                return *adxOps();
            }
            return portableOps();
        case Path::Auto: break;
    }
    return autoOps();
}

void setPathForTesting(Path path) { gForced.store(static_cast<int>(path), std::memory_order_relaxed); }

// ---- conversions ---------------------------------------------------------

namespace {

uint64_t load64be(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void store64be(uint8_t *p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

// Limb 0 is the least significant and comes from the last eight bytes, in[24..31]; limb 3 comes
// from in[0..7].
void loadLimbs(uint64_t r[4], const uint8_t in[32]) {
    for (int i = 0; i < 4; ++i) {
        r[i] = load64be(in + 8 * (3 - i));
    }
}

void storeLimbs(uint8_t out[32], const uint64_t a[4]) {
    for (int i = 0; i < 4; ++i) {
        store64be(out + 8 * (3 - i), a[i]);
    }
}

// r = a - m when a >= m, else a (constant time); for a < 2m.
void subIfAbove(uint64_t r[4], const uint64_t a[4], const uint64_t m[4], uint64_t carryIn) {
    uint64_t t[4];
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        // A negative difference wraps in 128 bits and sets the whole upper half, so its lowest bit
        // is the borrow: 0 - 1 gives t[i] = 2^64 - 1 and borrow 1.
        const unsigned __int128 d = (unsigned __int128)a[i] - m[i] - borrow;
        t[i] = uint64_t(d);
        borrow = uint64_t(d >> 64) & 1;
    }
    // keep is all ones only when the subtraction borrowed and there was no incoming carry. With
    // carryIn = 1 the true value is a + 2^256, so the borrow just cancels the carry and the
    // difference t is the right result.
    uint64_t keep = 0 - (borrow & (carryIn ^ 1));
    __asm__("" : "+r"(keep));   // keep the select branch-free
    for (int i = 0; i < 4; ++i) {
        r[i] = (a[i] & keep) | (t[i] & ~keep);
    }
}

constexpr uint64_t kPLimbs[4] = {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF00000000ULL, 0xFFFFFFFFFFFFFFFFULL,
                                 0xFFFFFFFEFFFFFFFFULL};

}  // namespace

void feFromBytes(Fe *r, const uint8_t in[32]) {
    uint64_t a[4];
    loadLimbs(a, in);
    Fe reduced;
    // One subtraction suffices for any 32-byte input because 2^256 < 2p; p itself becomes 0.
    subIfAbove(reduced.v, a, kPLimbs, 0);
    // Montgomery multiplication divides by R, so a * R^2 / R leaves a * R, the Montgomery form.
    portableOps().mul(r, &reduced, &kRR);
    wipe(a, sizeof a);
    wipe(&reduced, sizeof reduced);
}

void feToBytes(uint8_t out[32], const Fe *a) {
    const Fe one = {{1, 0, 0, 0}};
    Fe plain;
    // Multiplying by a plain 1 divides by R once: (a * R) * 1 / R = a.
    portableOps().mul(&plain, a, &one);
    storeLimbs(out, plain.v);
    wipe(&plain, sizeof plain);
}

// Comparing limbs is valid only because field elements are fully reduced; otherwise 0 and p would
// count as different. The differences are gathered without an early exit.
bool feEqual(const Fe *a, const Fe *b) {
    uint64_t d = 0;
    for (int i = 0; i < 4; ++i) {
        d |= a->v[i] ^ b->v[i];
    }
    return d == 0;
}

bool feIsZero(const Fe *a) { return (a->v[0] | a->v[1] | a->v[2] | a->v[3]) == 0; }

// Nothing is reduced here: a value of n or more is kept as it is, and scalarBelowN or
// scalarReduceOnce has to deal with it.
void scalarFromBytes(Scalar *r, const uint8_t in[32]) { loadLimbs(r->v, in); }

void scalarToBytes(uint8_t out[32], const Scalar *a) { storeLimbs(out, a->v); }

bool scalarIsZero(const Scalar *a) { return (a->v[0] | a->v[1] | a->v[2] | a->v[3]) == 0; }

// Only the final borrow of a - n matters: it is 1 exactly when a < n. Zero passes, n itself does
// not.
bool scalarBelowN(const Scalar *a) {
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 d = (unsigned __int128)a->v[i] - kN.v[i] - borrow;
        borrow = uint64_t(d >> 64) & 1;
    }
    return borrow != 0;
}

void scalarAddModN(Scalar *r, const Scalar *a, const Scalar *b) {
    uint64_t s[4];
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 t = (unsigned __int128)a->v[i] + b->v[i] + carry;
        s[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    // The sum can exceed 2^256, so the carry goes along. For a = b = n - 1 the sum is 2n - 2, and
    // one subtraction gives n - 2.
    subIfAbove(r->v, s, kN.v, carry);
}

void scalarSubModN(Scalar *r, const Scalar *a, const Scalar *b) {
    uint64_t d[4];
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 t = (unsigned __int128)a->v[i] - b->v[i] - borrow;
        d[i] = uint64_t(t);
        borrow = uint64_t(t >> 64) & 1;
    }
    // n is added back only after a borrow, but through a mask, so the same steps run either way.
    // For 3 - 5, d is 2^256 - 2; adding n gives n - 2, and the dropped last carry cancels the
    // borrow.
    const uint64_t mask = 0 - borrow;
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 t = (unsigned __int128)d[i] + (kN.v[i] & mask) + carry;
        r->v[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
}

// One subtraction is enough since 2^256 < 2n; n + 5 becomes 5.
void scalarReduceOnce(Scalar *r, const Scalar *a) { subIfAbove(r->v, a->v, kN.v, 0); }

// ---- helpers over a build -------------------------------------------------

bool onCurve(const Ops &o, const Affine *p) {
    Fe y2, x3, t;
    o.sqr(&y2, &p->y);
    o.sqr(&t, &p->x);
    o.mul(&x3, &t, &p->x);
    // x^3 - 3x + b
    o.add(&t, &p->x, &p->x);
    o.add(&t, &t, &p->x);
    o.sub(&x3, &x3, &t);
    o.add(&x3, &x3, &kFeB);
    return feEqual(&y2, &x3);
}

namespace {
// Jacobian coordinates stand for x = X / Z^2 and y = Y / Z^3, so the caller's inverse of Z is
// squared and cubed. Both powers are wiped because Z may derive from a secret scalar.
void scale(const Ops &o, Affine *r, const Jacobian *a, const Fe *zInv) {
    Fe z2, z3;
    o.sqr(&z2, zInv);
    o.mul(&z3, &z2, zInv);
    o.mul(&r->x, &a->x, &z2);
    o.mul(&r->y, &a->y, &z3);
    wipe(&z2, sizeof z2);
    wipe(&z3, sizeof z3);
}
}  // namespace

// The point must be finite: for z = 0 the inverse is 0 and the result is (0, 0), with no error
// reported.
void toAffine(const Ops &o, Affine *r, const Jacobian *a) {
    Fe zInv;
    o.inv(&zInv, &a->z);
    scale(o, r, a, &zInv);
    wipe(&zInv, sizeof zInv);
}

void toAffine2(const Ops &o, Affine *ra, const Jacobian *a, Affine *rb, const Jacobian *b) {
    Fe zz, inv, za, zb;
    // Inverting the product replaces a second costly inversion by multiplications. With z values 2
    // and 3, inv is 1/6; times 3 it is 1/2, times 2 it is 1/3. A zero z in either point spoils
    // both results.
    o.mul(&zz, &a->z, &b->z);
    o.inv(&inv, &zz);
    o.mul(&za, &inv, &b->z);
    o.mul(&zb, &inv, &a->z);
    scale(o, ra, a, &za);
    scale(o, rb, b, &zb);
    wipe(&zz, sizeof zz);
    wipe(&inv, sizeof inv);
    wipe(&za, sizeof za);
    wipe(&zb, sizeof zb);
}

}  // namespace tevo::engine::sm2::ec
