/*
 * Turns a ciphertext whose fields sit at fixed offsets into one DER SEQUENCE. sm2CipherToDer
 * slices the input, appends four elements to a body buffer and wraps that last, because a DER
 * length comes before content whose size must already be known. The helpers append to the buffer
 * they are given, so call order is field order.
 */
#include "sm2_cipher_der.h"

#include <stdexcept>

namespace saftool {
namespace {

constexpr size_t kCoordinateLen = 32, kHashLen = 32;

// Below 128 the length is one byte. From there on, a count byte with its top bit set precedes the
// big-endian digits: 300 becomes 82 01 2C.
void appendLength(Bytes *out, size_t len) {
    if (len < 0x80) {
        out->push_back(static_cast<uint8_t>(len));
        return;
    }
    Bytes digits;
    for (size_t v = len; v; v >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(v & 0xFF));
    out->push_back(static_cast<uint8_t>(0x80 | digits.size()));
    out->insert(out->end(), digits.begin(), digits.end());
}

// `content` must not point into `*out`, whose storage may move as it grows.
void appendElement(Bytes *out, uint8_t tag, const uint8_t *content, size_t len, bool leadingZero = false) {
    out->push_back(tag);
    appendLength(out, len + (leadingZero ? 1 : 0));
    if (leadingZero) out->push_back(0);
    out->insert(out->end(), content, content + len);
}

// A non-negative INTEGER from big-endian bytes: leading zeros dropped, one
// put back when the top bit is set; zero is one zero byte.
void appendUnsigned(Bytes *out, const uint8_t *value, size_t len) {
    while (len > 1 && value[0] == 0) {
        ++value;
        --len;
    }
    appendElement(out, 0x02, value, len, (value[0] & 0x80) != 0);
}

}  // namespace

Bytes sm2CipherToDer(const Bytes &raw) {
    // The least size is 97 bytes (1 + 64 + 32), which leaves an empty cipher element. Shorter
    // input must stop here, or the length computed below would wrap around.
    if (raw.size() < 1 + 2 * kCoordinateLen + kHashLen || raw[0] != 0x04)
        throw std::runtime_error("not an SM2 ciphertext in the 04 || x1 || y1 || C3 || C2 form");
    const uint8_t *x = raw.data() + 1, *y = x + kCoordinateLen, *hash = y + kCoordinateLen, *cipher = hash + kHashLen;
    const size_t cipherLen = raw.size() - (cipher - raw.data());
    Bytes body;
    appendUnsigned(&body, x, kCoordinateLen);
    appendUnsigned(&body, y, kCoordinateLen);
    appendElement(&body, 0x04, hash, kHashLen);
    appendElement(&body, 0x04, cipher, cipherLen);
    Bytes out;
    appendElement(&out, 0x30, body.data(), body.size());
    return out;
}

}  // namespace saftool
