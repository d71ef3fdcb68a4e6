// The small DER reader of the CMS envelope parser.
#include <cstdio>
#include <cstring>

#include "engine/cms/cms_envelope.h"

namespace tevo::engine::cms {

namespace {

// Looks through a const cursor, so a caller whose tag check fails still has its cursor in front of
// the same element.
bool tagMatches(const der::Cursor &c, uint8_t tag) {
    der::Tlv t;
    return c.peek(&t) && (tag == 0 || t.tag == tag);
}

}  // namespace

// On success `c` stands after the whole element while `inner` covers only its content, so siblings
// are read on from `c` and children from `inner`.
int TEVO_Asn1_SkipTL(der::Cursor *c, uint8_t tag, der::Cursor *inner) {
    if (!tagMatches(*c, tag)) return -1;
    der::Tlv t;
    if (!c->next(&t)) return -1;
    *inner = der::Cursor(t);
    return 0;
}

int TEVO_Asn1_SkipTLV(der::Cursor *c, uint8_t tag, der::Tlv *whole) {
    if (!tagMatches(*c, tag)) return -1;
    der::Tlv t;
    if (!c->next(&t)) return -1;
    if (whole) *whole = t;
    return 0;
}

// The result points into the input and is not a copy. Content 00 80 gives the single octet 80, and
// content 00 gives length 0, so a caller must test the length before it reads value[0].
int TEVO_Asn1_ReadInteger(der::Cursor *c, const uint8_t **value, size_t *len) {
    der::Tlv t;
    if (!c->peekTag(der::kTagInteger) || !c->next(&t)) return -1;
    const uint8_t *v = t.value;
    size_t n = t.length;
    if (n > 0 && v[0] == 0x00) {
        ++v;
        --n;
    }
    *value = v;
    *len = n;
    return 0;
}

// The element is only peeked at until the text is complete, so a refused OID leaves the cursor in
// front of it. `text` may by then hold unterminated output and is meaningful only after a 0.
int TEVO_Asn1_Der_GetOidAndSkip(der::Cursor *c, char *text) {
    der::Tlv t;
    if (!c->peekTag(der::kTagOid) || !c->peek(&t) || t.length == 0) return -1;
    // The last octet ends an arc.
    if (t.value[t.length - 1] & 0x80) return -1;
    size_t used = 0;
    bool first = true;
    uint64_t arc = 0;
    for (size_t i = 0; i < t.length; ++i) {
        // Shifting by 7 would push bits out of the 64 if the arc were already above 2^57 - 1.
        if (arc > (UINT64_MAX >> 7)) return -1;
        arc = (arc << 7) | (t.value[i] & 0x7F);
        if (t.value[i] & 0x80) continue;
        char part[48];
        int n;
        if (first) {
            // The first encoded number packs two arcs as 40 * top + second, with top at most 2.
            // Octet 0x2A is 42 and gives 1.2, while 0x60 is 96 and gives 2.16.
            const uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            n = std::snprintf(part, sizeof part, "%llu.%llu", static_cast<unsigned long long>(top),
                              static_cast<unsigned long long>(arc - top * 40));
            first = false;
        } else {
            n = std::snprintf(part, sizeof part, ".%llu", static_cast<unsigned long long>(arc));
        }
        // Checked before the copy, so at most 127 characters are stored and the terminator still
        // has its place.
        if (n <= 0 || used + static_cast<size_t>(n) > kMaxOidTextLen) return -1;
        std::memcpy(text + used, part, static_cast<size_t>(n));
        used += static_cast<size_t>(n);
        arc = 0;
    }
    text[used] = '\0';
    return c->skip() ? 0 : -1;
}

int TEVO_Asn1_GetLength(const der::Cursor &c, size_t *contentLen, size_t *totalLen) {
    der::Tlv t;
    if (!c.peek(&t)) return -1;
    *contentLen = t.length;
    *totalLen = t.wholeLength;
    return 0;
}

}  // namespace tevo::engine::cms
