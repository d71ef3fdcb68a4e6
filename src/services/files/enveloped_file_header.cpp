// The readers of an enveloped file's header.
//
// The header is walked in the first bytes of the file, while the elements
// that enclose the encrypted content declare lengths that reach to the end
// of the file, far beyond those bytes.  The walk therefore reads the tag and
// length of an enclosing element on its own (HeaderWalk::enter), checking
// that its content fits in its parent's, and takes every element it copies
// or looks into whole, with der::Cursor, from the bytes at hand.
#include <cstring>
#include <limits>

#include "engine/asn1/der.h"
#include "engine/symm/symm.h"
#include "services/files/enveloped_file.h"

namespace tevo::services::files {

namespace {

namespace der = engine::der;

constexpr uint8_t kAnyTag = 0;
constexpr uint8_t kTagContext0 = 0xA0;  // [0], constructed

// A position in the header and the end of the element that encloses it,
// which may lie beyond the bytes at hand.
class HeaderWalk {
public:
    HeaderWalk(const uint8_t *data, size_t count) : data_(data), count_(data ? count : 0) {}

    // The next element's tag and length (its content may run past the
    // bytes at hand); moves into its content.  `tag` 0 takes any tag.
    bool enter(uint8_t tag) {
        uint64_t contentAt = 0, contentLen = 0;
        if (!header(tag, &contentAt, &contentLen)) return false;
        pos_ = contentAt;
        end_ = contentAt + contentLen;
        return true;
    }
    // Moves past the next element, whose content may run past the bytes at
    // hand (a later step then fails).
    bool skip(uint8_t tag) {
        uint64_t contentAt = 0, contentLen = 0;
        if (!header(tag, &contentAt, &contentLen)) return false;
        pos_ = contentAt + contentLen;
        return true;
    }
    // The next element taken whole from the bytes at hand; moves past it.
    bool take(uint8_t tag, der::Tlv *out) {
        if (pos_ >= count_) return false;
        const uint64_t limit = end_ < count_ ? end_ : count_;
        der::Cursor c(data_ + pos_, static_cast<size_t>(limit - pos_));
        if (!(tag == kAnyTag ? c.next(out) : c.expect(tag, out))) return false;
        pos_ += out->wholeLength;
        return true;
    }
    // The tag of the next element; false at the end of the bytes at hand
    // or of the enclosing element.
    bool peekTag(uint8_t *tag) const {
        if (pos_ >= count_ || pos_ >= end_) return false;
        *tag = data_[pos_];
        return true;
    }
    uint64_t position() const { return pos_; }
    uint64_t end() const { return end_; }

private:
    bool header(uint8_t tag, uint64_t *contentAt, uint64_t *contentLen) const {
        uint64_t p = pos_;
        if (p >= end_ || p + 2 > count_) return false;
        const uint8_t t = data_[p++];
        if ((t & 0x1F) == 0x1F || (tag != kAnyTag && t != tag)) return false;
        uint64_t len = data_[p++];
        if (len & 0x80) {
            const size_t octets = len & 0x7F;
            if (octets == 0 || octets > 4 || p + octets > count_) return false;
            len = 0;
            for (size_t i = 0; i < octets; ++i) len = (len << 8) | data_[p++];
        }
        if (p > end_ || len > end_ - p) return false;  // must fit in its parent
        *contentAt = p;
        *contentLen = len;
        return true;
    }

    const uint8_t *data_;
    uint64_t count_;
    uint64_t pos_ = 0;
    uint64_t end_ = std::numeric_limits<uint64_t>::max();  // the top element's parent: the file
};

// ContentInfo { type, [0] EnvelopedData { version, ... } }: positions the
// walk after the EnvelopedData's version.
bool walkToRecipientInfos(HeaderWalk *w) {
    return w->enter(der::kTagSequence) && w->skip(der::kTagOid) && w->enter(kAnyTag) &&
           w->enter(der::kTagSequence) && w->skip(der::kTagInteger);
}

// ... then into EncryptedContentInfo, past its content type.
bool walkToContentAlgorithm(HeaderWalk *w) {
    return walkToRecipientInfos(w) && w->skip(kAnyTag) && w->enter(der::kTagSequence) && w->skip(kAnyTag);
}

struct KnownOid {
    uint8_t len;
    uint8_t bytes[10];
    int32_t engineType;  // 0: known, not mapped
};

// The content encryption algorithms the file decoder knows.
constexpr KnownOid kKnownOids[] = {
    {8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02}, engine::kSymmRc2},        // RC2-CBC
    {8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x04}, engine::kSymmRc4},        // RC4
    {8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07}, engine::kSymmTripleDes},  // DES-EDE3-CBC
    {5, {0x2B, 0x0E, 0x03, 0x02, 0x07}, engine::kSymmDes},                          // DES-CBC
    {8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x33}, engine::kSymmSsf33},      // SSF33
    {8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x34}, engine::kSymmSm1},        // SM1
    {7, {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x68}, engine::kSymmSm4},              // SM4 1.2.156.10197.1.104
    {9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02}, 0},                 // AES-128-CBC
    {9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16}, 0},                 // AES-192-CBC
    {9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A}, 0},                 // AES-256-CBC
};

int32_t lookupOid(const der::Tlv &oid, uint32_t *engineType) {
    if (oid.length > kHeaderMaxOidLen) return kHeaderMalformed;
    for (const KnownOid &k : kKnownOids) {
        if (oid.length == k.len && std::memcmp(oid.value, k.bytes, k.len) == 0) {
            if (k.engineType == 0) return kHeaderUnknownAlgorithm;
            *engineType = static_cast<uint32_t>(k.engineType);
            return kHeaderOk;
        }
    }
    return kHeaderMalformed;
}

}  // namespace

int32_t Do_ReadContentEncryptionAlgorithm(const uint8_t *header, size_t count, uint32_t *engineType, uint8_t *iv,
                                          size_t ivRoom, uint32_t *ivLen) {
    HeaderWalk w(header, count);
    der::Tlv alg;
    if (!walkToContentAlgorithm(&w) || !w.take(der::kTagSequence, &alg)) return kHeaderMalformed;
    der::Cursor c(alg);
    der::Tlv oid;
    if (!c.expect(der::kTagOid, &oid)) return kHeaderMalformed;
    uint32_t type = 0;
    if (int32_t rv = lookupOid(oid, &type)) return rv;
    der::Tlv ivTlv;
    if (type == engine::kSymmRc4) {
        *engineType = type;
        *ivLen = 0;
        return kHeaderOk;
    }
    if (type == engine::kSymmRc2) {
        // RC2-CBC parameter: SEQUENCE { version INTEGER, iv OCTET STRING }.
        der::Cursor params;
        if (!c.enter(der::kTagSequence, &params) || !params.expect(der::kTagInteger, nullptr)) return kHeaderMalformed;
        c = params;
    }
    if (!c.expect(der::kTagOctetString, &ivTlv) || ivTlv.length > ivRoom) return kHeaderMalformed;
    if (ivTlv.length) std::memcpy(iv, ivTlv.value, ivTlv.length);
    *ivLen = static_cast<uint32_t>(ivTlv.length);
    *engineType = type;
    return kHeaderOk;
}

int32_t Do_ReadEncryptedKey(const uint8_t *header, size_t count, uint8_t *key, size_t keyRoom, uint32_t *keyLen) {
    HeaderWalk w(header, count);
    der::Tlv set;
    if (!walkToRecipientInfos(&w) || !w.take(der::kTagSet, &set)) return kHeaderMalformed;
    der::Cursor recipients(set), recipient;
    der::Tlv encryptedKey;
    if (!recipients.enter(der::kTagSequence, &recipient) || !recipient.expect(der::kTagInteger, nullptr) ||
        !recipient.expect(der::kTagSequence, nullptr) ||  // issuerAndSerialNumber
        !recipient.skip() ||                              // keyEncryptionAlgorithm
        !recipient.expect(der::kTagOctetString, &encryptedKey) || encryptedKey.length > keyRoom)
        return kHeaderMalformed;
    if (encryptedKey.length) std::memcpy(key, encryptedKey.value, encryptedKey.length);
    *keyLen = static_cast<uint32_t>(encryptedKey.length);
    return kHeaderOk;
}

int32_t Do_ReadEncryptedContentStartOffset(const uint8_t *header, size_t count, uint64_t *offset, uint64_t *length) {
    HeaderWalk w(header, count);
    if (!walkToContentAlgorithm(&w) || !w.skip(kAnyTag)) return kHeaderMalformed;
    uint8_t tag = 0;
    if (!w.peekTag(&tag)) return kHeaderMalformed;
    if (tag == kTagContext0) {
        // The constructed form is read only when it holds one piece that
        // fills it: the walk takes a single element's content.
        if (!w.enter(kTagContext0)) return kHeaderMalformed;
        const uint64_t constructedEnd = w.end();
        if (!w.enter(kAnyTag) || w.end() != constructedEnd) return kHeaderMalformed;
    } else if (!w.enter(kAnyTag)) {
        return kHeaderMalformed;
    }
    *offset = w.position();
    *length = w.end() - w.position();
    return kHeaderOk;
}

}  // namespace tevo::services::files
