/*
 * Walks DER elements in a byte range one after another. Cursor::next does the parsing and the
 * bounds checks; expect and peek run it on a copy of the cursor, so a failed match leaves the
 * position where it was. Results point into the caller's buffer, which must outlive them.
 */
#include "engine/asn1/der.h"

#include <cstring>

namespace tevo::engine::der {

bool Cursor::next(Tlv *out) {
    const uint8_t *p = p_;
    if (end_ - p < 2) return false;
    const uint8_t tag = *p++;
    if ((tag & 0x1F) == 0x1F) return false;  // multi-octet tags are not used here
    size_t len = *p++;
    if (len & 0x80) {
        const size_t octets = len & 0x7F;
        if (octets == 0 || octets > 4 || static_cast<size_t>(end_ - p) < octets) return false;
        len = 0;
        // Octets 82 01 00 give a length of 256; the limit of four octets keeps the shift within a
        // 32-bit size_t.
        for (size_t i = 0; i < octets; ++i) len = (len << 8) | *p++;
    }
    if (static_cast<size_t>(end_ - p) < len) return false;
    if (out) {
        out->tag = tag;
        out->value = p;
        out->length = len;
        out->whole = p_;
        out->wholeLength = static_cast<size_t>(p + len - p_);
    }
    p_ = p + len;
    return true;
}

bool Cursor::expect(uint8_t tag, Tlv *out) {
    Cursor probe = *this;
    Tlv t;
    if (!probe.next(&t) || t.tag != tag) return false;
    *this = probe;
    if (out) *out = t;
    return true;
}

bool Cursor::peek(Tlv *out) const {
    Cursor probe = *this;
    return probe.next(out);
}

bool Cursor::peekTag(uint8_t tag) const {
    Tlv t;
    return peek(&t) && t.tag == tag;
}

bool Cursor::enter(uint8_t tag, Cursor *inner) {
    Tlv t;
    if ((tag & kConstructed) == 0 || !expect(tag, &t)) return false;
    if (inner) *inner = Cursor(t);
    return true;
}

bool unsignedIntegerInto(const Tlv &integer, uint8_t *out, size_t maxLen) {
    if (integer.tag != kTagInteger || integer.length == 0) return false;
    if (integer.value[0] & 0x80) return false;  // negative
    const uint8_t *v = integer.value;
    size_t n = integer.length;
    while (n > 1 && *v == 0) {
        ++v;
        --n;
    }
    // Zero counts as no bytes, so it fits even a maxLen of 0. Content 00 80 with maxLen 4 becomes
    // 00 00 00 80.
    if (n == 1 && *v == 0) n = 0;
    if (n > maxLen) return false;
    std::memset(out, 0, maxLen - n);
    if (n) std::memcpy(out + (maxLen - n), v, n);
    return true;
}

}  // namespace tevo::engine::der
