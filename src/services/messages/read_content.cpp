// S_SAF_Pkcs7_ReadContentData: the signed attributes of a message's first
// signer, in either dialect.
#include <openssl/asn1t.h>

#include <new>
#include <vector>

#include "base/log.h"
#include "engine/core/ossl_ptr.h"
#include "saf.h"
#include "services/messages/gm_content_types.h"
#include "services/messages/pkcs7_objects.h"
#include "services/messages/signed_messages.h"

namespace tevo::services::messages {

namespace {

constexpr char kRoutine[] = "S_SAF_Pkcs7_ReadContentData";

}  // namespace

uint32_t S_SAF_Pkcs7_ReadContentData(const uint8_t *msg, uint32_t msgLen, SignedAttributes *out) {
    *out = {};
    // A GM message is read through its PKCS#7 form.
    std::vector<uint8_t> pkcs7Der;
    if (s_saf_checkSM2Pkcs7Type(msg, msgLen, kOidGmSigned) == kTypeMatches) {
        if (uint32_t rv = s_saf_replaceSM2Pkcs7SignedOID(kToPkcs7Oids, msg, msgLen, &pkcs7Der)) {
            if (rv == SAR_MemoryErr) {
                TEVO_LOG_ERR("%s, malloc error \n", kRoutine);
                return SAR_MemoryErr;
            }
            TEVO_LOG_ERR("%s, s_saf_replaceSM2Pkcs7SignedOID rv = 0x%08X\n", kRoutine, rv);
            return SAR_SignedDataDecodeErr;
        }
        msg = pkcs7Der.data();
        msgLen = static_cast<uint32_t>(pkcs7Der.size());
    }
    const Pkcs7Ptr p7 = parsePkcs7(msg, msgLen);
    if (!p7) {
        TEVO_LOG_ERR("%s, p7signedData decode error \n", kRoutine);
        return SAR_SignedDataDecodeErr;
    }
    if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign) {
        TEVO_LOG_ERR("%s, p7 type error \n", kRoutine);
        return SAR_SignedDataDecodeErr;
    }
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(p7.get());
    if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) <= 0) {
        TEVO_LOG_ERR("%s, no signer \n", kRoutine);
        return SAR_SignedDataDecodeErr;
    }
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    STACK_OF(X509_ATTRIBUTE) *attrs = si->auth_attr;
    if (!attrs || sk_X509_ATTRIBUTE_num(attrs) <= 0) return SAR_Ok;  // present stays false

    out->present = true;
    out->digestAlg = digestCodeOf(si->digest_alg ? si->digest_alg->algorithm : nullptr);
    if (out->digestAlg == 0) {
        TEVO_LOG_ERR("%s, unknown digest algorithm error \n", kRoutine);
        return SAR_SignedDataDecodeErr;
    }
    // The SET OF Attribute the signature covers (tag 0x31, not the [0] of
    // the SignerInfo).
    unsigned char *der = nullptr;
    const int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(attrs), &der, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    const engine::OsslBytesPtr owned(der);
    if (n <= 0) {
        TEVO_LOG_ERR("%s, ASN1_item_i2d error \n", kRoutine);
        return SAR_SignedDataDecodeErr;
    }
    // Attributes longer than the room the callers of this routine have
    // always been given are refused as a fixed field too small.
    if (static_cast<uint32_t>(n) > kMaxSignedAttributesLen) {
        TEVO_LOG_ERR("%s, attributes too long, len = %d\n", kRoutine, n);
        return SAR_IndataLenErr;
    }
    // The messageDigest value, which must be an OCTET STRING (OpenSSL's
    // PKCS7_digest_from_attributes would hand out any type's value).
    const ASN1_TYPE *mdType = PKCS7_get_signed_attribute(si, NID_pkcs9_messageDigest);
    const ASN1_OCTET_STRING *md =
        mdType && mdType->type == V_ASN1_OCTET_STRING ? mdType->value.octet_string : nullptr;
    if (!md) {
        TEVO_LOG_ERR("%s, PKCS7_digest_from_attributes error \n", kRoutine);
        return SAR_SignedDataDecodeErr;
    }
    try {
        out->attributes.assign(der, der + n);
        out->messageDigest.assign(md->data, md->data + md->length);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%s, malloc error \n", kRoutine);
        return SAR_MemoryErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services::messages
