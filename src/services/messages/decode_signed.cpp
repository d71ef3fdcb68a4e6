// The readers of signed messages: S_SAF_Pkcs7_DecodeSignedData,
// S_SAF_SM2_DecodeSignedData and their common s_saf_getSignInfo.  Nothing
// is verified here; the caller checks the signature with the certificate.
#include <new>
#include <vector>

#include "base/log.h"
#include "saf.h"
#include "services/messages/gm_content_types.h"
#include "services/messages/pkcs7_objects.h"
#include "services/messages/signed_messages.h"
#include "services/messages/signer_info.h"

namespace tevo::services::messages {

namespace {

// The content of signed data, when it is data and present.
bool copyContent(PKCS7 *p7, std::vector<uint8_t> *content) {
    // False means that memory ran out and nothing else. A message with no content, as with a
    // detached signature, gives true and an empty vector, which looks the same to the caller as
    // attached content of zero length.
    content->clear();
    PKCS7 *inner = p7->d.sign ? p7->d.sign->contents : nullptr;
    if (!inner || !PKCS7_type_is_data(inner) || !inner->d.data) return true;
    const ASN1_OCTET_STRING *os = inner->d.data;
    try {
        content->assign(os->data, os->data + os->length);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The body shared by both readers once `p7` is parsed PKCS#7.
uint32_t readSigned(const char *routine, PKCS7 *p7, DecodedSignedData *out) {
    // The members of p7->d share storage, so d.sign means something only after the type check.
    // copyContent and s_saf_getSignInfo both follow d.sign without checking the type again, which
    // is why this comes first.
    if (!PKCS7_type_is_signed(p7) || !p7->d.sign) {
        TEVO_LOG_ERR("%s, p7 type error \n", routine);
        return SAR_SignedDataDecodeErr;
    }
    if (!copyContent(p7, &out->content)) {
        TEVO_LOG_ERR("%s, malloc error \n", routine);
        return SAR_MemoryErr;
    }
    return s_saf_getSignInfo(p7, out);
}

}  // namespace

// Expects p7 to be signed data already, as readSigned ensures. The fields of out are filled one
// after another: certificate, digest, signature. A failure part way leaves the earlier ones set,
// so out is complete only with SAR_Ok.
uint32_t s_saf_getSignInfo(PKCS7 *p7, DecodedSignedData *out) {
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(p7);
    // Signed data may legally carry certificates and no signer at all; such a message is refused
    // here. The stack belongs to p7 and is not freed.
    if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) <= 0) {
        TEVO_LOG_ERR("s_saf_getSignInfo, no signer \n");
        return SAR_SignedDataDecodeErr;
    }
    // Only the first signer is read.
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    X509 *cert = nullptr;
    // The signer names its certificate by issuer and serial number, and the match is sought among
    // the certificates inside the message. The result is borrowed from p7. A message sent without
    // the signer's certificate leaves cert null.
    if (si->issuer_and_serial && p7->d.sign->cert)
        cert = X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                              si->issuer_and_serial->serial);
    // No certificate found and a failed measurement both give a value that is not positive, so one
    // check handles them.
    const int certLen = cert ? i2d_X509(cert, nullptr) : -1;
    if (certLen <= 0) {
        TEVO_LOG_ERR("s_saf_getSignInfo, decode x509 cert error \n");
        return SAR_SignedDataDecodeErr;
    }
    try {
        out->signerCert.resize(static_cast<size_t>(certLen));
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("s_saf_getSignInfo, malloc error \n");
        return SAR_MemoryErr;
    }
    // i2d_X509 moves p to the end of what it wrote, so the vector's own pointer is not used for
    // the call. The length must match the one measured above.
    unsigned char *p = out->signerCert.data();
    if (i2d_X509(cert, &p) != certLen) {
        TEVO_LOG_ERR("s_saf_getSignInfo, decode x509 cert error \n");
        return SAR_SignedDataDecodeErr;
    }

    // A missing algorithm is passed as null. A code of 0 stands for a digest that is not known,
    // and the whole message is then refused although its content and certificate were already
    // copied.
    out->digestAlg = digestCodeOf(si->digest_alg ? si->digest_alg->algorithm : nullptr);
    if (out->digestAlg == 0) {
        TEVO_LOG_ERR("s_saf_getSignInfo, unknown digest algorithm error \n");
        return SAR_SignedDataDecodeErr;
    }

    const ASN1_OCTET_STRING *sig = si->enc_digest;
    // A missing signature counts as length 0 and is no error here: the caller gets SAR_Ok with an
    // empty signature.
    const uint32_t sigLen = sig ? static_cast<uint32_t>(sig->length) : 0;
    // Checked before the copy, so a longer signature is refused whole and never cut short.
    if (sigLen > kMaxSignatureLen) {
        TEVO_LOG_ERR("s_saf_getSignInfo, outdata len not enough\n");
        return SAR_IndataErr;
    }
    try {
        // Two null pointers make an empty range, which clears the vector when there is no
        // signature.
        out->signature.assign(sig ? sig->data : nullptr, sig ? sig->data + sigLen : nullptr);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("s_saf_getSignInfo, malloc error \n");
        return SAR_MemoryErr;
    }
    return SAR_Ok;
}

// Takes the message as standard PKCS#7, with no change of object identifiers. Resetting out first
// keeps results of an earlier call from surviving a failure.
uint32_t S_SAF_Pkcs7_DecodeSignedData(const uint8_t *msg, uint32_t msgLen, DecodedSignedData *out) {
    *out = {};
    const Pkcs7Ptr p7 = parsePkcs7(msg, msgLen);
    if (!p7) {
        TEVO_LOG_ERR("S_SAF_Pkcs7_DecodeSignedData, p7signedData decode error \n");
        return SAR_SignedDataDecodeErr;
    }
    return readSigned("S_SAF_Pkcs7_DecodeSignedData", p7.get(), out);
}

// Reads the GM dialect by rewriting its content types to the PKCS#7 ones and then using the same
// parser and readSigned as the other reader.
uint32_t S_SAF_SM2_DecodeSignedData(const uint8_t *msg, uint32_t msgLen, DecodedSignedData *out) {
    *out = {};
    // The type is checked on the original bytes, because after the replacement the GM type can no
    // longer be seen.
    const int32_t type = s_saf_checkSM2Pkcs7Type(msg, msgLen, kOidGmSigned);
    if (type != kTypeMatches) {
        TEVO_LOG_ERR("S_SAF_SM2_DecodeSignedData, pkcs7 type error %d \n", static_cast<int>(type));
        return SAR_SignedDataDecodeErr;
    }
    std::vector<uint8_t> pkcs7Der;
    // The replacement goes into a new buffer and msg stays as it was. Running out of memory keeps
    // its own code; other failures become a decoding error.
    if (uint32_t rv = s_saf_replaceSM2Pkcs7SignedOID(kToPkcs7Oids, msg, msgLen, &pkcs7Der)) {
        if (rv == SAR_MemoryErr) {
            TEVO_LOG_ERR("S_SAF_SM2_DecodeSignedData, malloc error \n");
            return SAR_MemoryErr;
        }
        TEVO_LOG_ERR("S_SAF_SM2_DecodeSignedData, s_saf_replaceSM2Pkcs7SignedOID rv = 0x%08X\n", rv);
        return SAR_SignedDataDecodeErr;
    }
    // The PKCS7 object is parsed from the rewritten copy, so the content, certificate and
    // signature given out come from there.
    const Pkcs7Ptr p7 = parsePkcs7(pkcs7Der.data(), static_cast<uint32_t>(pkcs7Der.size()));
    if (!p7) {
        TEVO_LOG_ERR("S_SAF_SM2_DecodeSignedData, pkcs7 decode error \n");
        return SAR_SignedDataDecodeErr;
    }
    return readSigned("S_SAF_SM2_DecodeSignedData", p7.get(), out);
}

}  // namespace tevo::services::messages
