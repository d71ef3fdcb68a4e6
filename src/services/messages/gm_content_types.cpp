/*
 * Tells which signed-data dialect a message is in and turns one dialect into the other. The type
 * check parses the message with OpenSSL and compares the outer content type's dotted text. The
 * rewrite does not use that parser: walk() accepts one strict DER shape and records byte runs in
 * SignedParts, and the writer then rebuilds the wrappers around those runs with the two OIDs of
 * the wanted direction. Nothing is written until the whole input has been walked, so a refused
 * message leaves the output empty.
 */
#include "services/messages/gm_content_types.h"

#include <openssl/objects.h>

#include <cstring>
#include <new>
#include <string_view>

#include "base/log.h"
#include "engine/asn1/der.h"
#include "saf.h"
#include "services/messages/pkcs7_objects.h"

namespace tevo::services::messages {

namespace {

namespace der = engine::der;

constexpr uint8_t kContext0 = der::contextTag(0, true);  // [0] constructed
constexpr uint8_t kContext1 = der::contextTag(1, true);  // crls [1]

// The dotted text of a DER OID element's content.
bool oidText(const der::Tlv &oid, char *text, size_t cap) {
    // d2i_ASN1_OBJECT reads a complete element, so it gets the tag and length bytes too, through a
    // local pointer because it moves the one it is given.
    const unsigned char *p = oid.whole;
    Asn1ObjectPtr obj(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(oid.wholeLength)));
    if (!obj) return false;
    const int n = OBJ_obj2txt(text, static_cast<int>(cap), obj.get(), 1);
    // OBJ_obj2txt returns the full text length even when it had to cut the text. With a cap of 64,
    // 63 characters fit beside the terminator and 64 are refused.
    return n > 0 && static_cast<size_t>(n) < cap;
}

// Taking either dialect's OID makes a rewrite to the dialect the message already has succeed as
// well. The whole text must be equal, not just its beginning.
bool oidIsOneOf(const der::Tlv &oid, const char *a, const char *b) {
    char text[64];
    if (!oidText(oid, text, sizeof text)) return false;
    return std::strcmp(text, a) == 0 || std::strcmp(text, b) == 0;
}

// The pieces of signed data the rewrite keeps.
struct SignedParts {
    der::Tlv versionAndDigestAlgs;  // one byte run: version INTEGER, digestAlgorithms SET
    bool hasContent = false;
    der::Tlv content;               // contentInfo's [0] element, whole
    der::Tlv certsToSignerInfos;    // one byte run: [0] certificates OPTIONAL, signerInfos SET
};

// The byte run from the start of `first` to the end of `last`.
der::Tlv runOf(const der::Tlv &first, const der::Tlv &last) {
    // Both elements must lie in the same buffer with `last` not before `first`: a 3-byte version
    // followed by a 16-byte SET gives a run of 19. Only the whole-element fields are set, which is
    // all addRaw is given.
    der::Tlv run;
    run.whole = first.whole;
    run.wholeLength = static_cast<size_t>(last.whole + last.wholeLength - first.whole);
    return run;
}

// Walks the input; false (with the reason logged) for any other shape.
bool walk(const uint8_t *in, uint32_t inLen, SignedParts *parts) {
    auto refuse = [](const char *what) {
        TEVO_LOG_ERR("s_saf_replaceSM2Pkcs7SignedOID, %s\n", what);
        return false;
    };
    der::Cursor top(in, inLen);
    der::Cursor contentInfo, explicit0, signedData, innerInfo;
    der::Tlv outerOid, version, digestAlgs, innerInfoTlv, innerOid, certs, signerInfos;
    if (!top.enter(der::kTagSequence, &contentInfo)) return refuse("not a ContentInfo");
    // The atEnd() checks here and below refuse leftover bytes at each level; the rewrite copies
    // only the recorded parts, so leftovers would otherwise vanish silently.
    if (!top.atEnd()) return refuse("bytes after the ContentInfo");
    if (!contentInfo.expect(der::kTagOid, &outerOid) || !oidIsOneOf(outerOid, kOidPkcs7Signed, kOidGmSigned))
        return refuse("not signed data");
    if (!contentInfo.enter(kContext0, &explicit0) || !contentInfo.atEnd()) return refuse("bad content element");
    if (!explicit0.enter(der::kTagSequence, &signedData) || !explicit0.atEnd()) return refuse("bad SignedData");
    if (!signedData.expect(der::kTagInteger, &version) || !signedData.expect(der::kTagSet, &digestAlgs))
        return refuse("bad version or digestAlgorithms");
    parts->versionAndDigestAlgs = runOf(version, digestAlgs);
    if (!signedData.expect(der::kTagSequence, &innerInfoTlv)) return refuse("bad contentInfo");
    innerInfo = der::Cursor(innerInfoTlv);
    if (!innerInfo.expect(der::kTagOid, &innerOid) || !oidIsOneOf(innerOid, kOidPkcs7Data, kOidGmData))
        return refuse("inner content is not data");
    // An OID with nothing after it is detached data: hasContent stays false and the rewrite writes
    // no [0] element.
    if (!innerInfo.atEnd()) {
        if (!innerInfo.expect(kContext0, &parts->content) || !innerInfo.atEnd()) return refuse("bad inner content");
        parts->hasContent = true;
    }
    const bool hasCerts = signedData.peekTag(kContext0);
    if (hasCerts && !signedData.expect(kContext0, &certs)) return refuse("bad certificates");
    // Tested before signerInfos so that the log names the crls instead of reporting bad
    // signerInfos.
    if (signedData.peekTag(kContext1)) return refuse("crls not supported");
    if (!signedData.expect(der::kTagSet, &signerInfos) || !signedData.atEnd()) return refuse("bad signerInfos");
    // Without certificates the run starts and ends at signerInfos, so it covers that one SET.
    parts->certsToSignerInfos = runOf(hasCerts ? certs : signerInfos, signerInfos);
    return true;
}

}  // namespace

int32_t s_saf_checkSM2Pkcs7Type(const uint8_t *msg, uint32_t msgLen, const char *expectedOid) {
    const Pkcs7Ptr p7 = parsePkcs7(msg, msgLen);
    if (!p7 || !p7->type) return kTypeUnparsable;
    char text[128];
    const int n = OBJ_obj2txt(text, sizeof text, p7->type, 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return kTypeUnparsable;
    // For S_SAF_Pkcs7_ReadContentData a mismatch is no failure: it goes on to read the message as
    // PKCS#7, so this line is also logged for ordinary PKCS#7 input.
    if (std::strncmp(text, expectedOid, std::strlen(expectedOid)) != 0) {
        TEVO_LOG_ERR("s_saf_checkSM2Pkcs7Type:oid not match [%s] [%s]\n", text, expectedOid);
        return kTypeOther;
    }
    return kTypeMatches;
}

uint32_t s_saf_replaceSM2Pkcs7SignedOID(uint32_t direction, const uint8_t *in, uint32_t inLen,
                                        std::vector<uint8_t> *out) {
    out->clear();
    if (direction != kToPkcs7Oids && direction != kToGmOids) {
        TEVO_LOG_ERR("s_saf_replaceSM2Pkcs7SignedOID, unsupported direction %u\n", direction);
        return SAR_NotSupportYetErr;
    }
    SignedParts parts;
    if (!in || !walk(in, inLen, &parts)) return SAR_IndataErr;
    const bool toGm = direction == kToGmOids;
    try {
        der::Writer w;
        bool oidsWritten = true;
        // Lengths cannot be copied, because the OID contents differ: 9 bytes in PKCS#7, 10 in GM.
        // A detached inner contentInfo goes from 30 0B 06 09 ... to 30 0C 06 0A ..., and each
        // enclosing length follows.
        w.nest(der::kTagSequence, [&](der::Writer &ci) {
            oidsWritten &= ci.addOid(toGm ? kOidGmSigned : kOidPkcs7Signed);
            ci.nest(kContext0, [&](der::Writer &e) {
                e.nest(der::kTagSequence, [&](der::Writer &sd) {
                    sd.addRaw(parts.versionAndDigestAlgs.whole, parts.versionAndDigestAlgs.wholeLength);
                    sd.nest(der::kTagSequence, [&](der::Writer &inner) {
                        oidsWritten &= inner.addOid(toGm ? kOidGmData : kOidPkcs7Data);
                        if (parts.hasContent) inner.addRaw(parts.content.whole, parts.content.wholeLength);
                    });
                    sd.addRaw(parts.certsToSignerInfos.whole, parts.certsToSignerInfos.wholeLength);
                });
            });
        });
        if (!oidsWritten) return SAR_IndataErr;  // the constants are valid OIDs; kept for the writer's contract
        *out = w.bytes();
    } catch (const std::bad_alloc &) {
        out->clear();
        TEVO_LOG_ERR("s_saf_replaceSM2Pkcs7SignedOID malloc error\n");
        return SAR_MemoryErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services::messages
