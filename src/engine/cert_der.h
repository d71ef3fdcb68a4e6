// A small DER reader: a cursor over a byte range that reads one
// tag-length-value at a time and never reads past its range.  Only the
// definite, minimal-or-not length forms of up to four length octets and
// single-octet tags are accepted, which covers every structure the
// certificate code walks by hand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::engine::der {

inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagBitString = 0x03;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagSequence = 0x30;

struct Tlv {
    uint8_t tag = 0;
    const uint8_t *value = nullptr;  // the content octets
    size_t length = 0;
    const uint8_t *whole = nullptr;  // tag, length and content
    size_t wholeLength = 0;
};

class Cursor {
public:
    Cursor(const uint8_t *data, size_t len) : p_(data), end_(data ? data + len : data) {}
    explicit Cursor(const Tlv &constructed) : Cursor(constructed.value, constructed.length) {}

    bool atEnd() const { return p_ == end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }

    // Reads the next element; false (the cursor unchanged) when the bytes
    // left do not hold a whole element.
    bool next(Tlv *out);
    // As next(), and the element must carry `tag`.
    bool expect(uint8_t tag, Tlv *out);

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// The content of a DER INTEGER as a big-endian magnitude: leading zero
// octets dropped.  False for a negative value or one longer than `maxLen`
// octets; `out` then stays untouched.  The value is right-aligned into
// `maxLen` octets at `out`.
bool unsignedIntegerInto(const Tlv &integer, uint8_t *out, size_t maxLen);

}  // namespace tevo::engine::der
