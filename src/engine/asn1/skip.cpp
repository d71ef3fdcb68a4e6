/*
 * Both entry points parse the element at pos with the DER cursor and turn its pointers back into
 * offsets from buf; *newPos stays untouched on failure.
 */
#include "engine/asn1/skip.h"

#include "engine/asn1/der.h"

namespace {

bool readAt(uint8_t tag, const uint8_t *buf, size_t bufLen, size_t pos, tevo::engine::der::Tlv *t) {
    // A pos equal to bufLen passes here and fails in next, since an empty range holds no element.
    if (!buf || pos > bufLen) return false;
    tevo::engine::der::Cursor c(buf + pos, bufLen - pos);
    if (!c.next(t)) return false;
    return tag == 0 || t->tag == tag;
}

}  // namespace

int xasn1_skip_tl(uint8_t tag, const uint8_t *buf, size_t bufLen, size_t pos, size_t *newPos) {
    tevo::engine::der::Tlv t;
    if (!newPos || !readAt(tag, buf, bufLen, pos, &t)) return kAsn1SkipFailed;
    *newPos = static_cast<size_t>(t.value - buf);
    return kAsn1SkipOk;
}

int xasn1_skip_tlv(uint8_t tag, const uint8_t *buf, size_t bufLen, size_t pos, size_t *newPos) {
    tevo::engine::der::Tlv t;
    if (!newPos || !readAt(tag, buf, bufLen, pos, &t)) return kAsn1SkipFailed;
    *newPos = static_cast<size_t>(t.whole + t.wholeLength - buf);
    return kAsn1SkipOk;
}
