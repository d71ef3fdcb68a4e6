// Conversions between the GM/T 0016 device-form structures and the values
// the crypto code works with.
#pragma once

#include "core/sm2.h"

#include <skf.h>

#include <cstring>

namespace softskf::drv {

// Reports failure for a length other than 256 bits or for a point sm2IsOnCurve refuses. In the
// second case p is already overwritten, so use it only after true.
inline bool fromPubBlob(const ECCPUBLICKEYBLOB &b, Sm2Public &p) {
    if (b.BitLen != 256) return false;
    // Values are right-aligned in wider big-endian fields, so the 256-bit number starts at byte
    // 32.
    std::memcpy(p.x.data(), b.XCoordinate + 32, 32);
    std::memcpy(p.y.data(), b.YCoordinate + 32, 32);
    return sm2IsOnCurve(p);
}

inline void toPubBlob(const Sm2Public &p, ECCPUBLICKEYBLOB &b) {
    // Clearing first leaves zeros in front of the number, so the whole field still reads as the
    // same value.
    std::memset(&b, 0, sizeof b);
    b.BitLen = 256;
    std::memcpy(b.XCoordinate + 32, p.x.data(), 32);
    std::memcpy(b.YCoordinate + 32, p.y.data(), 32);
}

inline bool fromPrivBlob(const ECCPRIVATEKEYBLOB &b, Secret &d) {
    if (b.BitLen != 256) return false;
    // A non-zero byte here means a number wider than 256 bits, which is refused rather than cut.
    for (int i = 0; i < 32; ++i)
        if (b.PrivateKey[i]) return false;
    d = Secret(b.PrivateKey + 32, 32);
    return true;
}

inline void toSigBlob(const U256 &r, const U256 &s, ECCSIGNATUREBLOB &b) {
    std::memset(&b, 0, sizeof b);
    std::memcpy(b.r + 32, r.data(), 32);
    std::memcpy(b.s + 32, s.data(), 32);
}

inline bool fromSigBlob(const ECCSIGNATUREBLOB &b, U256 &r, U256 &s) {
    // Both halves need zero padding, as toSigBlob writes it; r and s stay untouched on failure.
    for (int i = 0; i < 32; ++i)
        if (b.r[i] || b.s[i]) return false;
    std::memcpy(r.data(), b.r + 32, 32);
    std::memcpy(s.data(), b.s + 32, 32);
    return true;
}

// The caller's blob must hold CipherLen bytes of Cipher.
inline bool fromCipherBlob(const ECCCIPHERBLOB &b, Sm2Cipher &c) {
    for (int i = 0; i < 32; ++i)
        if (b.XCoordinate[i] || b.YCoordinate[i]) return false;
    // The limit is 1 MiB and is tested before CipherLen drives the copy below.
    if (b.CipherLen == 0 || b.CipherLen > 0x100000) return false;
    std::memcpy(c.x.data(), b.XCoordinate + 32, 32);
    std::memcpy(c.y.data(), b.YCoordinate + 32, 32);
    std::memcpy(c.hash.data(), b.HASH, 32);
    // Cipher has variable length, so its bytes are addressed from the end of the fixed header.
    const uint8_t *body = reinterpret_cast<const uint8_t *>(&b) + ECCCIPHERBLOB_HEADER_LEN;
    c.cipher.assign(body, body + b.CipherLen);
    return true;
}

// Fills a caller's blob; a non-zero CipherLen on input is the room of Cipher.
inline ULONG toCipherBlob(const Sm2Cipher &c, ECCCIPHERBLOB &b) {
    // Read before the memset clears it. With room 10 and 16 bytes of cipher, CipherLen becomes 16
    // and nothing else is written.
    ULONG room = b.CipherLen;
    if (room != 0 && room < c.cipher.size()) {
        b.CipherLen = static_cast<ULONG>(c.cipher.size());
        return SAR_BUFFER_TOO_SMALL;
    }
    // Only the header is cleared; the bytes after it are the caller's cipher area.
    std::memset(&b, 0, ECCCIPHERBLOB_HEADER_LEN);
    std::memcpy(b.XCoordinate + 32, c.x.data(), 32);
    std::memcpy(b.YCoordinate + 32, c.y.data(), 32);
    std::memcpy(b.HASH, c.hash.data(), 32);
    b.CipherLen = static_cast<ULONG>(c.cipher.size());
    std::memcpy(reinterpret_cast<uint8_t *>(&b) + ECCCIPHERBLOB_HEADER_LEN, c.cipher.data(), c.cipher.size());
    return SAR_OK;
}

}  // namespace softskf::drv
