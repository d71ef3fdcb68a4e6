// DER in both directions: a reader that walks an encoding one
// tag-length-value at a time and can never run past the bytes it was given,
// and a writer that builds definite-length encodings, nested ones included.
//
// The reader takes single-octet tags and definite lengths: the short form,
// or the long form with one to four length octets (a long form that could
// have been shorter is accepted, as the certificate code has always read
// it).  A length that runs past the range, an indefinite length and more
// than four length octets are refused.
//
// The writer always writes minimal lengths: the short form below 128, else
// the long form with as few octets as the length needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tevo::engine::der {

inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagBitString = 0x03;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagOid = 0x06;
inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr uint8_t kTagSet = 0x31;
inline constexpr uint8_t kConstructed = 0x20;

// [n] of a context-specific element, constructed or primitive (n below 31).
constexpr uint8_t contextTag(uint8_t n, bool constructed) {
    return static_cast<uint8_t>(0x80 | (constructed ? kConstructed : 0) | n);
}

struct Tlv {
    uint8_t tag = 0;
    const uint8_t *value = nullptr;  // the content octets
    size_t length = 0;
    const uint8_t *whole = nullptr;  // tag, length and content
    size_t wholeLength = 0;
};

// A position in a byte range.  Every read either takes one whole element
// and moves past it, or fails and leaves the cursor where it was.
class Cursor {
public:
    Cursor() : Cursor(nullptr, 0) {}
    Cursor(const uint8_t *data, size_t len) : p_(data), end_(data ? data + len : data) {}
    // The content of a (constructed) element.
    explicit Cursor(const Tlv &constructed) : Cursor(constructed.value, constructed.length) {}

    bool atEnd() const { return p_ == end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }

    // Reads the next element; false when the bytes left do not hold a
    // whole element.
    bool next(Tlv *out);
    // As next(), and the element must carry `tag`.
    bool expect(uint8_t tag, Tlv *out);
    // The next element without moving past it.
    bool peek(Tlv *out) const;
    // True when a next element exists and carries `tag`.
    bool peekTag(uint8_t tag) const;
    // Moves past the next element, whatever it is.
    bool skip() { return next(nullptr); }
    // Reads a constructed element carrying `tag` (which has the constructed
    // bit) and gives a cursor over its content.
    bool enter(uint8_t tag, Cursor *inner);

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// The content of a DER INTEGER as a big-endian magnitude: leading zero
// octets dropped.  False for a negative value or one longer than `maxLen`
// octets; `out` then stays untouched.  The value is right-aligned into
// `maxLen` octets at `out`.
bool unsignedIntegerInto(const Tlv &integer, uint8_t *out, size_t maxLen);

// The number of octets a definite length takes (1 below 128, 2 below 256,
// 3 below 65536, ...), and the size of a whole element with that content.
size_t lengthOctets(size_t contentLen);
inline size_t elementLength(size_t contentLen) { return 1 + lengthOctets(contentLen) + contentLen; }

// Builds an encoding front to back.  Growing the buffer may throw
// std::bad_alloc; callers with a result code turn that into theirs.
class Writer {
public:
    // One element with the given content.
    void add(uint8_t tag, const uint8_t *content, size_t len);
    // A non-negative INTEGER from a big-endian magnitude of any width:
    // leading zeros dropped, a zero octet put before a high bit, zero as
    // the single octet 00.
    void addUnsignedInteger(const uint8_t *magnitude, size_t len);
    void addUnsignedInteger(uint64_t value);
    void addOctetString(const uint8_t *data, size_t len) { add(kTagOctetString, data, len); }
    // A BIT STRING of whole octets (no unused bits).
    void addBitString(const uint8_t *data, size_t len);
    void addNull() { add(kTagNull, nullptr, 0); }
    // An OBJECT IDENTIFIER from its dotted text; false (nothing written)
    // when the text is not one: fewer than two arcs, a first arc above 2, a
    // second above 39 under arcs 0 and 1, an empty or non-digit arc, or an
    // arc past 64 bits.
    bool addOid(std::string_view dotted);
    // Bytes already encoded, taken as they are.
    void addRaw(const uint8_t *data, size_t len);

    // A constructed element whose content `body(Writer &)` writes; the
    // length is filled in when the body returns.
    template <typename Body>
    void nest(uint8_t tag, Body &&body) {
        const size_t mark = open(tag);
        body(*this);
        close(mark);
    }

    const std::vector<uint8_t> &bytes() const { return out_; }
    size_t size() const { return out_.size(); }

private:
    size_t open(uint8_t tag);
    void close(size_t mark);

    std::vector<uint8_t> out_;
};

}  // namespace tevo::engine::der
