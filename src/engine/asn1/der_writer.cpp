#include "engine/asn1/der.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace tevo::engine::der {

namespace {

// The definite length `len` in its minimal form, appended.
void putLength(std::vector<uint8_t> *out, size_t len) {
    if (len < 0x80) {
        out->push_back(static_cast<uint8_t>(len));
        return;
    }
    const size_t octets = lengthOctets(len) - 1;
    out->push_back(static_cast<uint8_t>(0x80 | octets));
    for (size_t i = octets; i > 0; --i) out->push_back(static_cast<uint8_t>(len >> (8 * (i - 1))));
}

// Base 128, most significant group first, the high bit set on all groups
// but the last.
void putBase128(std::vector<uint8_t> *out, uint64_t v) {
    uint8_t groups[10];
    size_t n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out->push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out->push_back(groups[0]);
}

// The next arc of a dotted OID text; false for an empty arc, a non-digit
// or a value past 64 bits.
bool nextArc(std::string_view *text, uint64_t *arc) {
    const size_t dot = text->find('.');
    const std::string_view digits = text->substr(0, dot);
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    *arc = v;
    if (dot == std::string_view::npos) {
        *text = std::string_view();
    } else {
        *text = text->substr(dot + 1);
        if (text->empty()) return false;  // a trailing dot
    }
    return true;
}

}  // namespace

size_t lengthOctets(size_t contentLen) {
    if (contentLen < 0x80) return 1;
    size_t octets = 1;
    for (size_t v = contentLen; v != 0; v >>= 8) ++octets;
    return octets;
}

void Writer::add(uint8_t tag, const uint8_t *content, size_t len) {
    out_.push_back(tag);
    putLength(&out_, len);
    if (len) out_.insert(out_.end(), content, content + len);
}

void Writer::addUnsignedInteger(const uint8_t *magnitude, size_t len) {
    while (len > 0 && *magnitude == 0) {
        ++magnitude;
        --len;
    }
    const bool pad = len == 0 || (magnitude[0] & 0x80) != 0;
    out_.push_back(kTagInteger);
    putLength(&out_, len + (pad ? 1 : 0));
    if (pad) out_.push_back(0);
    if (len) out_.insert(out_.end(), magnitude, magnitude + len);
}

void Writer::addUnsignedInteger(uint64_t value) {
    uint8_t be[8];
    for (size_t i = 0; i < sizeof be; ++i) be[i] = static_cast<uint8_t>(value >> (8 * (sizeof be - 1 - i)));
    addUnsignedInteger(be, sizeof be);
}

void Writer::addBitString(const uint8_t *data, size_t len) {
    out_.push_back(kTagBitString);
    putLength(&out_, len + 1);
    out_.push_back(0);  // no unused bits
    if (len) out_.insert(out_.end(), data, data + len);
}

bool Writer::addOid(std::string_view dotted) {
    uint64_t first = 0, second = 0;
    if (!nextArc(&dotted, &first) || dotted.empty() || !nextArc(&dotted, &second)) return false;
    if (first > 2 || (first < 2 && second > 39)) return false;
    if (second > std::numeric_limits<uint64_t>::max() - 80) return false;
    std::vector<uint8_t> content;
    putBase128(&content, first * 40 + second);
    while (!dotted.empty()) {
        uint64_t arc = 0;
        if (!nextArc(&dotted, &arc)) return false;
        putBase128(&content, arc);
    }
    add(kTagOid, content.data(), content.size());
    return true;
}

void Writer::addRaw(const uint8_t *data, size_t len) {
    if (len) out_.insert(out_.end(), data, data + len);
}

size_t Writer::open(uint8_t tag) {
    out_.push_back(tag);
    out_.push_back(0);  // the length, one octet for now
    return out_.size();
}

void Writer::close(size_t mark) {
    const size_t len = out_.size() - mark;
    if (len < 0x80) {
        out_[mark - 1] = static_cast<uint8_t>(len);
        return;
    }
    // The long form needs more octets than the one kept: move the content
    // up and write the length in front of it.
    std::vector<uint8_t> length;
    putLength(&length, len);
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(mark), length.size() - 1, 0);
    std::memcpy(out_.data() + mark - 1, length.data(), length.size());
}

}  // namespace tevo::engine::der
