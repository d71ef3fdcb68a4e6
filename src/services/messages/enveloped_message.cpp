// The parts of an enveloped message and their DER form.
#include "services/messages/enveloped_message.h"

#include <new>

#include "base/log.h"
#include "engine/asn1/der.h"
#include "services/messages/envelope_builder.h"

namespace tevo::services::messages {

namespace der = engine::der;

namespace {

// Holds the message model between the encryption and the final DER. A recipient is first added
// from its certificate, then the cipher OID, IV, content and encrypted keys are filled in from the
// record, and last the whole is written as nested DER. Names and serial numbers are kept already
// encoded, so the writer copies them in unchanged. The steps share nothing but the EnvelopeMessage
// and have to run in that order.
bool toDer(const X509_NAME *name, std::vector<uint8_t> *out) {
    const int n = i2d_X509_NAME(name, nullptr);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    uint8_t *p = out->data();
    return i2d_X509_NAME(name, &p) == n;
}

// Same two passes as for the name: the first call with a null target only measures, the second
// writes. The result includes tag and length, so a serial of 5 becomes 02 01 05.
bool toDer(const ASN1_INTEGER *serial, std::vector<uint8_t> *out) {
    const int n = i2d_ASN1_INTEGER(serial, nullptr);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    // i2d moves the pointer past what it wrote, so it gets a copy and the vector's own pointer is
    // untouched.
    uint8_t *p = out->data();
    return i2d_ASN1_INTEGER(serial, &p) == n;
}

}  // namespace

// The mapping loses the SM4 mode: ECB and CBC share one OID, so a reader cannot tell from the
// message which was used. Null marks an algorithm with no OID here, and callers must test for it.
const char *contentAlgOidOf(uint32_t symmAlg) {
    switch (symmAlg) {
    case kSymmSm1Cbc: return kOidSm1;
    case kSymmSm4Ecb:
    case kSymmSm4Cbc: return kOidSm4;
    case kSymmTripleDesCbc: return kOidDesEde3Cbc;
    default: return nullptr;
    }
}

int32_t s_saf_setRecipientInfo(EnvelopeMessage *msg, X509 *cert, uint32_t keyAlg) {
    PendingRecipient ri;
    ri.version = keyAlg == kKeyAlgSm2_3 ? 1 : 0;
    if (!toDer(X509_get_issuer_name(cert), &ri.issuer)) {
        TEVO_LOG_ERR("s_saf_setRecipientInfo, set issuer error \n");
        return -1;
    }
    if (!toDer(X509_get0_serialNumber(cert), &ri.serial)) {
        TEVO_LOG_ERR("s_saf_setRecipientInfo, set serial error \n");
        return -1;
    }
    if (keyAlg == kKeyAlgRsa) {
        ri.keyEncOid = kOidRsaEncryption;
    } else if (keyAlg == kKeyAlgSm2_3) {
        ri.keyEncOid = kOidSm2Encryption;
    } else {
        TEVO_LOG_ERR("s_saf_setRecipientInfo, unsupport enc algorithm \n");
        return -1;
    }
    // The recipient is appended only once all its parts are set, so a failure above leaves the
    // message without a half-filled entry.
    msg->recipients.push_back(std::move(ri));
    return 0;
}

int32_t s_saf_setEncryptedContentInfo(EnvelopeMessage *msg, const engine::cms::EnvelopeRecord &rec) {
    const char *oid = contentAlgOidOf(rec.symmAlg);
    // The IV length is checked against its array because the assign below takes ivLen bytes from
    // it.
    if (!oid || rec.ivLen > rec.iv.size()) {
        TEVO_LOG_ERR("s_saf_setEncryptedContentInfo, malloc error \n");
        return -1;
    }
    msg->contentAlgOid = oid;
    msg->iv.assign(rec.iv.begin(), rec.iv.begin() + rec.ivLen);
    msg->content = rec.content;
    // Recipients are paired by index: message entry 0 gets the key of record entry 0. A record
    // with fewer entries than the message fails, while surplus record entries are ignored. By then
    // the message is partly changed, so after -1 it should be dropped, as finish does.
    for (size_t i = 0; i < msg->recipients.size(); ++i) {
        if (i >= rec.recipients.size()) return -1;
        const auto &r = rec.recipients[i];
        if (r.encryptedKeyLen > r.encryptedKey.size()) return -1;
        msg->recipients[i].encryptedKey.assign(r.encryptedKey.begin(), r.encryptedKey.begin() + r.encryptedKeyLen);
    }
    return 0;
}

bool encodeEnvelopeMessage(const EnvelopeMessage &msg, std::vector<uint8_t> *out) {
    // The OID stays null until s_saf_setEncryptedContentInfo succeeds, so a message that skipped
    // that step stops here.
    if (!msg.contentAlgOid) return false;
    try {
        der::Writer w;
        bool ok = true;
        w.nest(der::kTagSequence, [&](der::Writer &ci) {
            // The nested callbacks return nothing, so failures gather in ok. Once it is false the
            // && skips later addOid calls, the remaining writes still run, and the bytes are
            // discarded at the end.
            ok = ok && ci.addOid(msg.outerOid);
            ci.nest(der::contextTag(0, true), [&](der::Writer &x) {
                x.nest(der::kTagSequence, [&](der::Writer &ed) {
                    ed.addUnsignedInteger(msg.version);
                    ed.nest(der::kTagSet, [&](der::Writer &set) {
                        for (const PendingRecipient &r : msg.recipients) {
                            set.nest(der::kTagSequence, [&](der::Writer &ri) {
                                ri.addUnsignedInteger(r.version);
                                ri.nest(der::kTagSequence, [&](der::Writer &ias) {
                                    // Issuer and serial are complete DER elements already; adding
                                    // them as anything but raw bytes would wrap them in a second
                                    // header.
                                    ias.addRaw(r.issuer.data(), r.issuer.size());
                                    ias.addRaw(r.serial.data(), r.serial.size());
                                });
                                ri.nest(der::kTagSequence, [&](der::Writer &alg) {
                                    ok = ok && alg.addOid(r.keyEncOid);
                                    alg.addNull();
                                });
                                ri.addOctetString(r.encryptedKey.data(), r.encryptedKey.size());
                            });
                        }
                    });
                    ed.nest(der::kTagSequence, [&](der::Writer &eci) {
                        ok = ok && eci.addOid(msg.contentTypeOid);
                        eci.nest(der::kTagSequence, [&](der::Writer &alg) {
                            ok = ok && alg.addOid(msg.contentAlgOid);
                            // Written even when the IV is empty, giving 04 00. readEnvelope
                            // insists on an OCTET STRING here, so omitting it would make the
                            // envelope unreadable to it.
                            alg.addOctetString(msg.iv.data(), msg.iv.size());
                        });
                        // The tag is primitive because encryptedContent is an implicitly tagged
                        // OCTET STRING: the [0] replaces the string's own tag. The [0] around the
                        // whole EnvelopedData is explicit, hence constructed.
                        eci.add(der::contextTag(0, false), msg.content.data(), msg.content.size());
                    });
                });
            });
        });
        // Tested before the assignment, so on failure the caller's vector keeps its former
        // contents.
        if (!ok) return false;
        *out = w.bytes();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

}  // namespace tevo::services::messages
