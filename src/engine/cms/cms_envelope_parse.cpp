// Parsing CMS envelopes (GM SM2 and RSA, recipients by subject key
// identifier).  Every element must lie within the one that holds it.
#include <cstring>
#include <new>

#include "base/engine_log.h"
#include "engine/cms/cms_envelope.h"

namespace {

namespace der = tevo::engine::der;
namespace cms = tevo::engine::cms;
using cms::kErrCmsEnvelope;

constexpr char kP[] = "TEVO_Openssl_CMS_Envelop_ParseV2, ";

constexpr uint32_t kKeyAlgSm2 = 0x00020100;
constexpr uint32_t kKeyAlgRsa = 0x00010000;

// Gives the engine's cipher type, not the SAF identifier that the writer takes: a record written
// with 0x401 reads back as 108. For an OID outside the table `type` is left alone.
bool symmTypeOf(const char *oid, uint32_t *type) {
    struct Entry {
        const char *oid;
        uint32_t type;
    };
    static constexpr Entry kTable[] = {
        {"1.2.156.10197.1.104", 108},
        {"1.2.840.113549.3.7", 101},
        {"1.2.156.10197.1.102", 103},
        {"2.16.840.1.101.3.4.1.2", 107},
    };
    for (const Entry &e : kTable) {
        if (std::strcmp(oid, e.oid) == 0) {
            *type = e.type;
            return true;
        }
    }
    return false;
}

// The content of the single element of [el, el + elLen), which must carry `tag`.
bool onlyElement(const uint8_t *el, size_t elLen, uint8_t tag, der::Cursor *inner) {
    // Entering moves `c` past the element, so the end test then refuses any bytes that trail it.
    der::Cursor c(el, elLen);
    return c.enter(tag, inner) && c.atEnd();
}

}  // namespace

// Checks the entire element before storing anything: `recip` is unchanged unless the structure,
// both lengths and the algorithm OID have been accepted.
EngineResult TEVO_Openssl_CMS_Envelop_ParseRecip(const uint8_t *el, size_t elLen, cms::RecipientRecord *recip) {
    constexpr char kFail[] = "TEVO_Openssl_CMS_Envelop_ParseRecip, d2i_gcms_env_recip_t\n";
    der::Cursor r, alg;
    der::Tlv ver, keyId, keyCipher;
    char oid[cms::kMaxOidTextLen + 1];
    // The order of these tests is the order of the fields, because each one moves the cursor on
    // for the next. The final end test refuses extra fields after the encrypted key.
    if (!el || !recip || !onlyElement(el, elLen, der::kTagSequence, &r) || !r.expect(der::kTagInteger, &ver) ||
        !r.expect(der::contextTag(0, false), &keyId) || !r.enter(der::kTagSequence, &alg) ||
        cms::TEVO_Asn1_Der_GetOidAndSkip(&alg, oid) != 0 || !r.expect(der::kTagOctetString, &keyCipher) ||
        !r.atEnd()) {
        TEVO_ELOG_MSG("%s", kFail);
        return kErrCmsEnvelope;
    }
    // The algorithm's parameters: NULL, or none.
    der::Tlv null;
    // An algorithm SEQUENCE that ends after the OID passes, and so does one followed by 05 00. A
    // NULL with content, another element type or anything after the NULL is refused.
    if (!alg.atEnd() && (!alg.expect(der::kTagNull, &null) || null.length != 0 || !alg.atEnd())) {
        TEVO_ELOG_MSG("%s", kFail);
        return kErrCmsEnvelope;
    }
    // The arrays hold 32 and 1024 octets, and the copies below rely on this test. A 20-octet key
    // identifier fits; one of 33 octets fails the parse instead of being cut.
    if (keyId.length > recip->keyId.size() || keyCipher.length > recip->encryptedKey.size()) {
        TEVO_ELOG_MSG("TEVO_Openssl_CMS_Envelop_ParseRecip, keyid [%zu] or key cipher [%zu] too long\n",
                      keyId.length, keyCipher.length);
        return kErrCmsEnvelope;
    }
    // The key algorithm is judged on its own and not compared with the outer envelope type.
    if (std::strcmp(oid, "1.2.156.10197.1.301.3") == 0) {
        recip->keyEncAlg = kKeyAlgSm2;
    } else if (std::strcmp(oid, "1.2.840.113549.1.1.1") == 0) {
        recip->keyEncAlg = kKeyAlgRsa;
    } else {
        TEVO_ELOG_MSG("TEVO_Openssl_CMS_Envelop_ParseRecip, wrong oid [%s]!\n", oid);
        return kErrCmsEnvelope;
    }
    // A version INTEGER of any other length does not fail the parse; the field then keeps its
    // earlier value, which is 0 in a fresh record.
    if (ver.length == 1) recip->version = ver.value[0];
    // Empty content is skipped because memcpy must not be given a null pointer, even for zero
    // bytes.
    if (keyId.length) std::memcpy(recip->keyId.data(), keyId.value, keyId.length);
    recip->keyIdLen = static_cast<uint32_t>(keyId.length);
    if (keyCipher.length) std::memcpy(recip->encryptedKey.data(), keyCipher.value, keyCipher.length);
    recip->encryptedKeyLen = static_cast<uint32_t>(keyCipher.length);
    return 0;
}

// Reads the content type, the cipher with its IV, and the encrypted content. The content type must
// be an OID but its value is not compared, so the GM and the PKCS#7 content types both pass.
EngineResult TEVO_Openssl_CMS_Envelop_ParseData(const uint8_t *el, size_t elLen, cms::EnvelopeRecord *rec) {
    constexpr char kFail[] = "TEVO_Openssl_CMS_Envelop_ParseData, d2i_gcms_env_data_t\n";
    der::Cursor d, iv;
    der::Tlv dataOid, ivVal, cipher;
    char oid[cms::kMaxOidTextLen + 1];
    if (!el || !rec || !onlyElement(el, elLen, der::kTagSequence, &d) || !d.expect(der::kTagOid, &dataOid) ||
        !d.enter(der::kTagSequence, &iv) || cms::TEVO_Asn1_Der_GetOidAndSkip(&iv, oid) != 0 ||
        !iv.expect(der::kTagOctetString, &ivVal) || !iv.atEnd() || !d.expect(der::contextTag(0, false), &cipher) ||
        !d.atEnd()) {
        TEVO_ELOG_MSG("%s", kFail);
        return kErrCmsEnvelope;
    }
    uint32_t type = 0;
    if (!symmTypeOf(oid, &type)) {
        TEVO_ELOG_MSG("TEVO_Openssl_CMS_Envelop_ParseData, unknow symm alg [%s]\n", oid);
        return kErrCmsEnvelope;
    }
    // Only the upper bound of the IV is checked here; whether its length suits the cipher is left
    // to whoever decrypts.
    if (ivVal.length > rec->iv.size()) {
        TEVO_ELOG_MSG("TEVO_Openssl_CMS_Envelop_ParseData, iv too long [%zu]\n", ivVal.length);
        return kErrCmsEnvelope;
    }
    // The ciphertext is copied, so the record does not depend on the input buffer afterwards. This
    // is the one step that can throw, and it comes before the cipher and IV fields are set, so a
    // failure leaves those as they were.
    try {
        rec->content.assign(cipher.value, cipher.value + cipher.length);
    } catch (const std::bad_alloc &) {
        TEVO_ELOG_MSG("TEVO_Openssl_CMS_Envelop_ParseData, no memory for [%zu] bytes\n", cipher.length);
        return kErrCmsEnvelope;
    }
    rec->symmAlg = type;
    if (ivVal.length) std::memcpy(rec->iv.data(), ivVal.value, ivVal.length);
    rec->ivLen = static_cast<uint32_t>(ivVal.length);
    return 0;
}

// Walks down the nested elements with one cursor per level, handing each recipient and the content
// part to the two functions above. Fields are filled as the walk goes on, so after a failure the
// record may hold a kind, a version and some recipients; use it only after a 0.
EngineResult TEVO_Openssl_CMS_Envelop_ParseV2(const uint8_t *env, size_t envLen, cms::EnvelopeRecord *rec) {
    if (!env || !rec) return kErrCmsEnvelope;
    // `top` is not tested for its end after the outer SEQUENCE, which is how bytes behind the
    // envelope come to be ignored.
    der::Cursor top(env, envLen), outer, ctx, body, set;
    char oid[cms::kMaxOidTextLen + 1];
    if (cms::TEVO_Asn1_SkipTL(&top, der::kTagSequence, &outer) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTL 0x%02X\n", kP, der::kTagSequence);
        return kErrCmsEnvelope;
    }
    if (cms::TEVO_Asn1_Der_GetOidAndSkip(&outer, oid) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_Der_GetOidAndSkip\n", kP);
        return kErrCmsEnvelope;
    }
    // Both types have the same layout from here on, so the kind is only recorded and does not
    // change the path taken below.
    if (std::strcmp(oid, "1.2.840.113549.1.7.3") == 0) {
        rec->kind = cms::kEnvelopeKindPkcs7;
    } else if (std::strcmp(oid, "1.2.156.10197.6.1.4.2.3") == 0) {
        rec->kind = cms::kEnvelopeKindGm;
    } else {
        TEVO_ELOG_MSG("%sunknow envelop type [%s]\n", kP, oid);
        return kErrCmsEnvelope;
    }
    const uint8_t ctx0 = der::contextTag(0, true);
    if (cms::TEVO_Asn1_SkipTL(&outer, ctx0, &ctx) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTL 0x%02X\n", kP, ctx0);
        return kErrCmsEnvelope;
    }
    if (cms::TEVO_Asn1_SkipTL(&ctx, der::kTagSequence, &body) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTL 0x%02X\n", kP, der::kTagSequence);
        return kErrCmsEnvelope;
    }
    const uint8_t *ver = nullptr;
    size_t verLen = 0;
    if (cms::TEVO_Asn1_ReadInteger(&body, &ver, &verLen) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_ReadInteger 0x%02X\n", kP, der::kTagInteger);
        return kErrCmsEnvelope;
    }
    // The reader drops a leading zero octet, so a version of 0 arrives with length 0 and ver[0]
    // must not be read. Octets 02 01 02 give 2, and 02 01 00 give 0.
    rec->version = verLen ? ver[0] : 0;
    if (cms::TEVO_Asn1_SkipTL(&body, der::kTagSet, &set) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTL 0x%02X\n", kP, der::kTagSet);
        return kErrCmsEnvelope;
    }
    // The recipients: the SEQUENCEs of the SET that begin with an INTEGER.
    uint32_t count = 0;
    while (!set.atEnd()) {
        // The test runs on a copy, so `set` still stands before the element when the loop reads it
        // for real.
        der::Cursor probe = set, inner;
        if (cms::TEVO_Asn1_SkipTL(&probe, der::kTagSequence, &inner) != 0) {
            TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTL 0x%02X\n", kP, der::kTagSequence);
            return kErrCmsEnvelope;
        }
        // The first SEQUENCE that does not open with an INTEGER ends the list, and the rest of the
        // SET is not looked at. No recipient at all is no error here, so a caller must look at
        // recipientCount.
        if (!inner.peekTag(der::kTagInteger)) break;
        // The vector is never grown: its size on entry is the limit. With room for 3, a fourth
        // recipient fails the whole parse instead of being dropped.
        if (count >= rec->recipients.size()) {
            TEVO_ELOG_MSG("%srecip buf is too small need %u given:%u \n", kP, count + 1,
                          static_cast<unsigned>(rec->recipients.size()));
            return kErrCmsEnvelope;
        }
        der::Tlv el;
        // This read moves `set` on. It takes the element with its tag and length, because
        // ParseRecip enters the SEQUENCE itself.
        if (cms::TEVO_Asn1_SkipTLV(&set, der::kTagSequence, &el) != 0) {
            TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTLV 0x%02X\n", kP, der::kTagSequence);
            return kErrCmsEnvelope;
        }
        if (EngineResult rv = TEVO_Openssl_CMS_Envelop_ParseRecip(el.whole, el.wholeLength, &rec->recipients[count])) {
            TEVO_ELOG_MSG("%sParseCMSEnvRecip rv = %d\n", kP, rv);
            return kErrCmsEnvelope;
        }
        ++count;
    }
    rec->recipientCount = count;
    // The content part follows the SET.
    der::Tlv data;
    // Tag 0 takes whatever element comes next, and ParseData then insists on a SEQUENCE. Elements
    // of the body after this one are not read.
    if (cms::TEVO_Asn1_SkipTLV(&body, 0, &data) != 0) {
        TEVO_ELOG_MSG("%sTEVO_Asn1_SkipTLV 0x%02X\n", kP, der::kTagSet);
        return kErrCmsEnvelope;
    }
    if (EngineResult rv = TEVO_Openssl_CMS_Envelop_ParseData(data.whole, data.wholeLength, rec)) {
        TEVO_ELOG_MSG("%sParseCMSEnvData rv = %d\n", kP, rv);
        return kErrCmsEnvelope;
    }
    return 0;
}
