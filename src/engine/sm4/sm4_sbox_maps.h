// The SM4 S-box as an affine map around inversion in GF(2^8), moved into the
// AES field so that AES-NI or GFNI can do the inversion.
//
// SM4's S-box is S(x) = A * inv(A * x + C) + C, with inversion modulo
// x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1, A the circulant bit matrix below and
// C = 0xD3.  T maps that field onto AES's (x^8 + x^4 + x^3 + x + 1) by
// sending x to a root of SM4's polynomial in the AES field, so
//   S(x) = A * T^-1 * invAes(T * A * x + T * C) + C.
// GFNI: GF2P8AFFINEQB with (T*A, T*C), then GF2P8AFFINEINVQB with (A*T^-1, C).
// AES-NI: AESENCLAST with a zero key gives ShiftRows(Aaes * invAes(y) + 0x63),
// so after the inverse ShiftRows the output map is A*T^-1*Aaes^-1 with the
// constant folded in.  Everything here is computed at compile time and
// checked against the table in sm4.cpp.
#pragma once

#include <array>
#include <cstdint>

namespace tevo::engine::sm4::maps {

// An 8x8 bit matrix by its columns: col[j] is the image of bit j.
struct Bits8 {
    uint8_t col[8];
};

constexpr uint8_t apply(const Bits8 &m, uint8_t x) {
    uint8_t y = 0;
    for (int j = 0; j < 8; ++j)
        if ((x >> j) & 1) y ^= m.col[j];
    return y;
}

constexpr Bits8 compose(const Bits8 &outer, const Bits8 &inner) {
    Bits8 r{};
    for (int j = 0; j < 8; ++j) r.col[j] = apply(outer, inner.col[j]);
    return r;
}

constexpr Bits8 invert(const Bits8 &m) {
    Bits8 r{};
    for (int y = 0; y < 256; ++y)
        for (int j = 0; j < 8; ++j)
            if (apply(m, static_cast<uint8_t>(y)) == (1u << j)) r.col[j] = static_cast<uint8_t>(y);
    return r;
}

constexpr uint8_t gfMul(uint8_t a, uint8_t b, unsigned poly) {
    unsigned r = 0, x = a;
    for (int i = 0; i < 8; ++i) {
        if ((b >> i) & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return static_cast<uint8_t>(r);
}

constexpr uint8_t gfInv(uint8_t a, unsigned poly) {  // a^254, by square and multiply
    uint8_t r = 1, sq = a;
    for (unsigned e = 254; e != 0; e >>= 1) {
        if (e & 1) r = gfMul(r, sq, poly);
        sq = gfMul(sq, sq, poly);
    }
    return r;
}

inline constexpr unsigned kSm4Poly = 0x1F5;
inline constexpr unsigned kAesPoly = 0x11B;
inline constexpr uint8_t kC = 0xD3;

// Row i of A (output bit i), written most significant input bit first in the
// usual presentation; here bit j of the row mask is input bit j.
constexpr Bits8 makeA() {
    constexpr uint8_t rows[8] = {0xE5, 0xF2, 0x79, 0xBC, 0x5E, 0x2F, 0x97, 0xCB};
    Bits8 m{};
    for (int i = 0; i < 8; ++i) {
        uint8_t rev = 0;
        for (int b = 0; b < 8; ++b)
            if ((rows[i] >> b) & 1) rev |= static_cast<uint8_t>(0x80 >> b);
        for (int j = 0; j < 8; ++j)
            if ((rev >> j) & 1) m.col[j] |= static_cast<uint8_t>(1u << i);
    }
    return m;
}

constexpr uint8_t aesPow(uint8_t a, int n) {
    uint8_t r = 1;
    for (int i = 0; i < n; ++i) r = gfMul(r, a, kAesPoly);
    return r;
}

// T: bit j (x^j in SM4's field) goes to beta^j, beta the smallest root of
// SM4's polynomial in the AES field.
constexpr Bits8 makeT() {
    for (int beta = 2; beta < 256; ++beta) {
        uint8_t b = static_cast<uint8_t>(beta);
        uint8_t v = 0;
        for (int k = 0; k <= 8; ++k)
            if ((kSm4Poly >> k) & 1) v ^= aesPow(b, k);
        if (v == 0) {
            Bits8 t{};
            for (int j = 0; j < 8; ++j) t.col[j] = aesPow(b, j);
            return t;
        }
    }
    return {};
}

// AES's affine map without its constant: b ^ rotl(b,1) ^ ... ^ rotl(b,4).
constexpr Bits8 makeAesAffine() {
    Bits8 m{};
    for (int j = 0; j < 8; ++j) {
        unsigned b = 1u << j, v = 0;
        for (int k = 0; k <= 4; ++k) v ^= ((b << k) | (b >> (8 - k))) & 0xff;
        m.col[j] = static_cast<uint8_t>(v);
    }
    return m;
}

inline constexpr Bits8 kA = makeA();
inline constexpr Bits8 kT = makeT();
inline constexpr Bits8 kTInv = invert(kT);
inline constexpr Bits8 kIn = compose(kT, kA);  // into the AES field
inline constexpr uint8_t kInConst = apply(kT, kC);
inline constexpr Bits8 kOutGfni = compose(kA, kTInv);  // after inversion
inline constexpr uint8_t kOutGfniConst = kC;
inline constexpr Bits8 kOutAes = compose(kOutGfni, invert(makeAesAffine()));  // after AESENCLAST
inline constexpr uint8_t kOutAesConst = static_cast<uint8_t>(apply(kOutAes, 0x63) ^ kC);

// GF2P8AFFINEQB's matrix operand: byte 7 - i holds the row of output bit i.
constexpr uint64_t gfniMatrix(const Bits8 &m) {
    uint64_t q = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t row = 0;
        for (int j = 0; j < 8; ++j)
            if ((m.col[j] >> i) & 1) row |= 1u << j;
        q |= row << (8 * (7 - i));
    }
    return q;
}

inline constexpr uint64_t kGfniIn = gfniMatrix(kIn);
inline constexpr uint64_t kGfniOut = gfniMatrix(kOutGfni);

// Nibble tables for an affine map done with two byte shuffles:
// f(x) = lo[x & 15] ^ hi[x >> 4], the constant in `hi`.
struct NibbleTables {
    uint8_t lo[16];
    uint8_t hi[16];
};

constexpr NibbleTables nibbleTables(const Bits8 &m, uint8_t c) {
    NibbleTables t{};
    for (int n = 0; n < 16; ++n) {
        t.lo[n] = apply(m, static_cast<uint8_t>(n));
        t.hi[n] = static_cast<uint8_t>(apply(m, static_cast<uint8_t>(n << 4)) ^ c);
    }
    return t;
}

inline constexpr NibbleTables kAesIn = nibbleTables(kIn, kInConst);
inline constexpr NibbleTables kAesOut = nibbleTables(kOutAes, kOutAesConst);

// Byte shuffle that undoes AESENCLAST's ShiftRows (state bytes r + 4c):
// ShiftRows takes byte r + 4((c + r) mod 4) to position r + 4c.
constexpr std::array<uint8_t, 16> makeInvShiftRows() {
    std::array<uint8_t, 16> m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[static_cast<size_t>(r + 4 * ((c + r) & 3))] = static_cast<uint8_t>(r + 4 * c);
    return m;
}
inline constexpr std::array<uint8_t, 16> kInvShiftRows = makeInvShiftRows();

// The reference the maps are checked against: SM4's S-box from its
// algebraic form, and the AES-NI and GFNI routes to it.
constexpr uint8_t sboxAlgebraic(uint8_t x) {
    return static_cast<uint8_t>(apply(kA, gfInv(static_cast<uint8_t>(apply(kA, x) ^ kC), kSm4Poly)) ^ kC);
}
constexpr uint8_t sboxViaGfni(uint8_t x) {
    uint8_t y = static_cast<uint8_t>(apply(kIn, x) ^ kInConst);
    return static_cast<uint8_t>(apply(kOutGfni, gfInv(y, kAesPoly)) ^ kOutGfniConst);
}
constexpr uint8_t sboxViaAes(uint8_t x) {
    uint8_t y = static_cast<uint8_t>(kAesIn.lo[x & 15] ^ kAesIn.hi[x >> 4]);
    uint8_t s = static_cast<uint8_t>(apply(makeAesAffine(), gfInv(y, kAesPoly)) ^ 0x63);
    return static_cast<uint8_t>(kAesOut.lo[s & 15] ^ kAesOut.hi[s >> 4]);
}

}  // namespace tevo::engine::sm4::maps
