// Arithmetic on the SM2 curve without big numbers: the field of the prime
//   p = 2^256 - 2^224 - 2^96 + 2^64 - 1
// in four 64-bit limbs, Montgomery form (R = 2^256; since p = -1 mod 2^64
// each reduction step needs no multiplication), points in Jacobian
// coordinates with a = -3, and the scalar multiplications the engine needs.
//
// Two builds of the same code (ec_arith.inc) exist: a portable one, limb
// products over unsigned __int128, and on x86-64 one compiled for BMI2/ADX
// whose 512-bit product is MULX with the two carry chains of ADCX/ADOX.
// The build is picked at run time from the CPU; setPathForTesting() forces
// one, so that a machine with ADX still runs the portable code in the
// tests.  Everything here lives on the stack or in static storage; no call
// allocates.
//
// Values: Fe is a field element in Montgomery form, always fully reduced
// (< p).  Scalar is an integer below 2^256, limbs little-endian.  A Jacobian
// point with z == 0 is the point at infinity.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::engine::sm2::ec {

struct Fe {
    uint64_t v[4];
};
struct Scalar {
    uint64_t v[4];
};
struct Affine {
    Fe x, y;
};
struct Jacobian {
    Fe x, y, z;
};

// Fixed-base tables for G, affine: p[i][j] = (j + 1) * 16^i * G for the
// constant-time multiplication (encryption), and the odd multiples
// (2j + 1) * G, j < kGOdd, for the width-8 NAF of verification.  Each is
// built on first use of its operation.
inline constexpr int kGWindows = 64;
inline constexpr int kGEntries = 15;
inline constexpr int kGOddWidth = 8;
inline constexpr int kGOdd = 1 << (kGOddWidth - 2);
struct GTable {
    Affine p[kGWindows][kGEntries];
};

// One build of the arithmetic.  Every function is constant time except
// those marked "public data".
struct Ops {
    const char *name;
    void (*add)(Fe *r, const Fe *a, const Fe *b);
    void (*sub)(Fe *r, const Fe *a, const Fe *b);
    void (*mul)(Fe *r, const Fe *a, const Fe *b);
    void (*sqr)(Fe *r, const Fe *a);
    void (*inv)(Fe *r, const Fe *a);   // a^(p-2) by a fixed chain; 0 gives 0
    void (*dbl)(Jacobian *r, const Jacobian *a);
    // Complete addition (equal points, opposite points, infinity); public data.
    void (*addVar)(Jacobian *r, const Jacobian *a, const Jacobian *b);
    // k * P with a fixed 4-bit window and full table scans; P must not be
    // the point at infinity; k below n.
    void (*mulCt)(Jacobian *r, const Affine *p, const Scalar *k);
    // k * G from the table, full scans of every window; k below n.
    void (*mulGCt)(Jacobian *r, const GTable *t, const Scalar *k);
    // s * G + t * P in one chain of doublings, s by width-8 NAF over the
    // kGOdd odd multiples of G, t by width-5 NAF; public data.
    void (*mulGAddVar)(Jacobian *r, const Affine *oddG, const Scalar *s, const Affine *p, const Scalar *t);
    void (*buildGTable)(GTable *t);
};

enum class Path { Auto, Portable, Adx };

const Ops &portableOps();
const Ops *adxOps();   // nullptr when not built for this target
bool cpuHasAdx();      // BMI2 and ADX on this CPU

// The build in use: the one forced by setPathForTesting, else ADX when the
// CPU has it, else portable.
const Ops &ops();
// Tests only: force a build (Path::Adx on a CPU without it falls back to
// portable).  Not for concurrent use with running operations.
void setPathForTesting(Path path);

// The lazily built tables for G (each built once, thread-safe).
const GTable &gTable();
const Affine *gOddMultiples();   // kGOdd entries
// Fills `out` with the kGOdd odd multiples of G using the build `o`.
void buildGOddMultiples(const Ops &o, Affine out[kGOdd]);

// Conversions and constants (path independent).
extern const Fe kFeOne;   // 1 in Montgomery form
extern const Fe kFeB;     // b in Montgomery form
extern const Affine kG;   // G in Montgomery form
extern const Scalar kN;   // the group order
// 32 big-endian bytes to a field element, reducing values >= p.
void feFromBytes(Fe *r, const uint8_t in[32]);
void feToBytes(uint8_t out[32], const Fe *a);
bool feEqual(const Fe *a, const Fe *b);
bool feIsZero(const Fe *a);

void scalarFromBytes(Scalar *r, const uint8_t in[32]);
void scalarToBytes(uint8_t out[32], const Scalar *a);
bool scalarIsZero(const Scalar *a);
bool scalarBelowN(const Scalar *a);
// (a + b) mod n and (a - b) mod n for a, b below n.
void scalarAddModN(Scalar *r, const Scalar *a, const Scalar *b);
void scalarSubModN(Scalar *r, const Scalar *a, const Scalar *b);
// a mod n for any a below 2^256.
void scalarReduceOnce(Scalar *r, const Scalar *a);

// Is (x, y) on the curve (y^2 = x^3 - 3x + b)?
bool onCurve(const Ops &o, const Affine *p);
// Affine coordinates of two finite points with one inversion.
void toAffine2(const Ops &o, Affine *ra, const Jacobian *a, Affine *rb, const Jacobian *b);
void toAffine(const Ops &o, Affine *r, const Jacobian *a);

// Wipes secret values.
void wipe(void *p, size_t n);

}  // namespace tevo::engine::sm2::ec
