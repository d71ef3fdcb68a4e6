// Opening PKCS#7 and GM enveloped messages.
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <cstring>
#include <new>

#include "base/log.h"
#include "base/ossl_ptr.h"
#include "engine/asn1/der.h"
#include "saf.h"
#include "services/messages/envelope_builder.h"
#include "services/messages/envelope_open.h"
#include "services/messages/enveloped_message.h"
#include "services/messages/gm_content_types.h"

namespace tevo::services::messages {

namespace der = engine::der;

namespace {

// Turns the DER of a PKCS#7 or GM envelope into a ParsedEnvelope and passes that on to the device
// steps. Both dialects share one reader built on OpenSSL's PKCS7 type; a GM message first has its
// outer type checked and replaced by the PKCS#7 one, because OpenSSL does not recognise the GM
// type as enveloped. The PKCS#7 entry point can instead leave the whole envelope to the legacy key
// library, depending on the handle.
constexpr char kPkcs7[] = "S_SAF_Pkcs7_DecodeEnvelopedData, ";
constexpr char kSm2[] = "S_SAF_SM2_DecodeEnvelopedData, ";

using EnvelopePkcs7Ptr = base::OsslPtr<PKCS7, PKCS7_free>;

// Gives the dotted form, never a name, because the last argument is 1; the callers' constants are
// dotted too. OBJ_obj2txt returns the length the full text needs, so a result of 128 or more means
// it was cut short. That case, a null object and an error yield an empty string.
std::string oidText(const ASN1_OBJECT *obj) {
    char buf[128];
    const int n = obj ? OBJ_obj2txt(buf, sizeof buf, obj, 1) : -1;
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// The parts of an enveloped PKCS7 the opening needs.  `gm` chooses the
// dialect's algorithm table and messages.
uint32_t readEnvelope(const char *prefix, const uint8_t *der, size_t derLen, bool gm, ParsedEnvelope *out) {
    // d2i_PKCS7 advances the pointer it is given, so it works on a copy and der keeps its place.
    const uint8_t *p = der;
    EnvelopePkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(derLen)));
    if (!p7) {
        TEVO_LOG_ERR(gm ? "%sp7 decode error \n" : "%sp7envelopedData decode error \n", prefix);
        return SAR_EnvelopedDataDecodeErr;
    }
    // The type must be tested first: d is a union, and its enveloped member has meaning only for
    // that type.
    if (!PKCS7_type_is_enveloped(p7.get()) || !p7->d.enveloped || !p7->d.enveloped->enc_data) {
        TEVO_LOG_ERR("%sp7 type error \n", prefix);
        return SAR_EnvelopedDataDecodeErr;
    }
    const PKCS7_ENVELOPE *env = p7->d.enveloped;
    const PKCS7_ENC_CONTENT *enc = env->enc_data;
    // A missing algorithm becomes an empty string, which matches none of the OIDs below and leaves
    // through the unsupported branch. The later use of enc->algorithm->parameter relies on that.
    const std::string alg = enc->algorithm ? oidText(enc->algorithm->algorithm) : std::string();
    if (alg == kOidSm1) {
        out->symmAlg = kSymmSm1Cbc;
    } else if (alg == kOidDesEde3Cbc) {
        out->symmAlg = kSymmTripleDesCbc;
    } else if (gm && alg == kOidSm4) {
        // The SM4 OID does not tell ECB from CBC; it is opened as ECB.
        out->symmAlg = kSymmSm4Ecb;
    } else {
        TEVO_LOG_ERR("S_SAF_Pkcs7_DecodeEnvelopedData, unsupport symmetric algorithm \n");
        return SAR_EnvelopedDataDecodeErr;
    }
    // The IV: the parameter's OCTET STRING, at most 32 bytes.
    const ASN1_TYPE *param = enc->algorithm->parameter;
    // The type is tested before the value because the value is a union. A zero-length OCTET STRING
    // passes and gives an empty IV, whereas an absent or NULL parameter is refused, for ECB as
    // well.
    if (!param || param->type != V_ASN1_OCTET_STRING || !param->value.octet_string ||
        param->value.octet_string->length > static_cast<int>(engine::cms::kMaxEnvelopeIvLen)) {
        TEVO_LOG_ERR("%sbad iv parameter \n", prefix);
        return SAR_EnvelopedDataDecodeErr;
    }
    const ASN1_OCTET_STRING *iv = param->value.octet_string;
    out->iv.assign(iv->data, iv->data + iv->length);
    const PKCS7_RECIP_INFO *ri =
        sk_PKCS7_RECIP_INFO_num(env->recipientinfo) > 0 ? sk_PKCS7_RECIP_INFO_value(env->recipientinfo, 0) : nullptr;
    // Only the first recipient is looked at; further ones are ignored. Its key must be non-empty
    // and within the limit, and an empty recipient set ends here too through the null ri.
    if (!ri || !ri->enc_key || ri->enc_key->length <= 0 ||
        ri->enc_key->length > static_cast<int>(engine::cms::kMaxEncryptedKeyLen)) {
        TEVO_LOG_ERR("%sno usable recipient \n", prefix);
        return SAR_EnvelopedDataDecodeErr;
    }
    out->encryptedKey.assign(ri->enc_key->data, ri->enc_key->data + ri->enc_key->length);
    // encryptedContent is optional in the format, so the pointer can be null in an envelope that
    // otherwise decoded well.
    if (!enc->enc_data) {
        TEVO_LOG_ERR("%sno encrypted content \n", prefix);
        return SAR_EnvelopedDataDecodeErr;
    }
    out->content.assign(enc->enc_data->data, enc->enc_data->data + enc->enc_data->length);
    return SAR_Ok;
}

// The outer ContentInfo again with `outerOid` as its type and its [0]
// content unchanged.
bool withOuterType(const uint8_t *msg, uint32_t len, const char *outerOid, std::vector<uint8_t> *out) {
    // Walks just the outer layer: one SEQUENCE holding an OID and a constructed [0]. The atEnd
    // test rejects anything after those two, which would otherwise be dropped silently in the
    // rebuilt message.
    der::Cursor top(msg, len);
    der::Cursor ci;
    der::Tlv oid, content;
    if (!top.enter(der::kTagSequence, &ci) || !ci.expect(der::kTagOid, &oid) ||
        !ci.expect(der::contextTag(0, true), &content) || !ci.atEnd())
        return false;
    der::Writer w;
    bool ok = true;
    // The lengths around the new OID are produced by the writer, so the two OIDs may differ in
    // size. The callback cannot return a failure, so it reports through ok.
    w.nest(der::kTagSequence, [&](der::Writer &x) {
        ok = x.addOid(outerOid);
        x.addRaw(content.whole, content.wholeLength);
    });
    if (!ok) return false;
    *out = w.bytes();
    return true;
}

}  // namespace

uint32_t parsePkcs7Envelope(const uint8_t *env, uint32_t envLen, ParsedEnvelope *out) {
    try {
        // Filling the output vectors can throw, and the catch turns that into a return code for
        // the caller.
        return readEnvelope(kPkcs7, env, envLen, false, out);
    } catch (const std::bad_alloc &) {
        return SAR_MemoryErr;
    }
}

uint32_t parseGmEnvelope(const uint8_t *env, uint32_t envLen, ParsedEnvelope *out) {
    // The check has to come before the rewrite: withOuterType discards the original OID, so
    // afterwards any outer type would look like a PKCS#7 envelope.
    if (s_saf_checkSM2Pkcs7Type(env, envLen, kOidGmEnveloped) != kTypeMatches) {
        TEVO_LOG_ERR("%sp7 type error \n", kSm2);
        return SAR_EnvelopedDataDecodeErr;
    }
    try {
        std::vector<uint8_t> pkcs7;
        if (!withOuterType(env, envLen, kOidPkcs7Enveloped, &pkcs7)) {
            TEVO_LOG_ERR("%sp7 decode error \n", kSm2);
            return SAR_EnvelopedDataDecodeErr;
        }
        // readEnvelope copies what it needs into out, so the temporary pkcs7 bytes may go when
        // this block ends.
        return readEnvelope(kSm2, pkcs7.data(), pkcs7.size(), true, out);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%sS_SAF_Malloc error, need length = %d\n", kSm2, static_cast<int>(envLen + 4096));
        return SAR_MemoryErr;
    }
}

uint32_t S_SAF_Pkcs7_DecodeEnvelopedData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                         uint32_t /*keyUsage*/, const uint8_t *env, uint32_t envLen,
                                         base::SecretBytes *plain) {
    // A null handle or any other legacyKey value takes the device route. On the legacy route
    // nothing is parsed here, so the cipher and size limits of readEnvelope do not apply to it.
    if (h && h->legacyKey == 1) return openPkcs7WithLegacyKey(kPkcs7, containerName, nameLen, env, envLen, plain);
    ParsedEnvelope parsed;
    if (uint32_t rv = parsePkcs7Envelope(env, envLen, &parsed)) return rv;
    return openOnDevice(kPkcs7, h, containerName, nameLen, parsed.symmAlg, parsed.iv, parsed.encryptedKey.data(),
                        static_cast<uint32_t>(parsed.encryptedKey.size()), parsed.content, plain);
}

uint32_t S_SAF_SM2_DecodeEnvelopedData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                       uint32_t /*keyUsage*/, const uint8_t *env, uint32_t envLen,
                                       base::SecretBytes *plain) {
    ParsedEnvelope parsed;
    // There is no legacy branch for GM messages; the handle's legacyKey is not consulted.
    if (uint32_t rv = parseGmEnvelope(env, envLen, &parsed)) return rv;
    return openOnDevice(kSm2, h, containerName, nameLen, parsed.symmAlg, parsed.iv, parsed.encryptedKey.data(),
                        static_cast<uint32_t>(parsed.encryptedKey.size()), parsed.content, plain);
}

}  // namespace tevo::services::messages
