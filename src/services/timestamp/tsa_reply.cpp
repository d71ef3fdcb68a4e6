/*
 * Gets a timestamp token out of an authority's reply and hangs it on a signer info. One of two
 * readers, picked by digest name, fills the caller's byte vector with the token's complete DER
 * encoding. That vector is what the attaching step takes, so the extraction has to succeed first.
 * The two steps share no state beyond it.
 */
#include "services/timestamp/tsa_reply.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include "base/log.h"
#include "base/ossl_ptr.h"
#include "engine/asn1/der.h"
#include "engine/asn1/skip.h"
#include "saf.h"

namespace tevo::services::timestamp {
namespace {

using TsRespPtr = base::OsslPtr<TS_RESP, TS_RESP_free>;
using Asn1StringPtr = base::OsslPtr<ASN1_STRING, ASN1_STRING_free>;

// Works on offsets alone. For the reply 30 0A, 30 03 02 01 00, 30 03 02 01 01, content is 2,
// outerEnd 12, afterStatus 7 and tokenEnd 12, so the token is the five bytes from offset 7.
uint32_t tokenByPosition(const uint8_t *reply, size_t replyLen, std::vector<uint8_t> *token) {
    using engine::der::kTagSequence;
    size_t content = 0, outerEnd = 0, afterStatus = 0, tokenEnd = 0;
    if (xasn1_skip_tl(kTagSequence, reply, replyLen, 0, &content) != kAsn1SkipOk ||
        xasn1_skip_tlv(kTagSequence, reply, replyLen, 0, &outerEnd) != kAsn1SkipOk) {
        TEVO_LOG_ERR("s_saf_setSignInfo->xasn1_skip_tl asn1_sequence\n");
        return SAR_SignedDataEncodeErr;
    }
    // Within the TimeStampResp: the PKIStatusInfo, then the token.
    if (xasn1_skip_tlv(kTagSequence, reply, outerEnd, content, &afterStatus) != kAsn1SkipOk) {
        TEVO_LOG_ERR("s_saf_setSignInfo->xasn1_skip_tlv asn1_sequence\n");
        return SAR_SignedDataEncodeErr;
    }
    // Tested before the next skip so that a reply holding only a status gets its own result code
    // instead of an encoding error.
    if (afterStatus == outerEnd) {
        TEVO_LOG_ERR("s_saf_setSignInfo->no timeStampToken after PKIStatusInfo\n");
        return SAR_TspResponseErr;
    }
    if (xasn1_skip_tlv(kTagSequence, reply, outerEnd, afterStatus, &tokenEnd) != kAsn1SkipOk ||
        tokenEnd != outerEnd) {
        TEVO_LOG_ERR("s_saf_setSignInfo->xasn1_skip_tlv timeStampToken\n");
        return SAR_SignedDataEncodeErr;
    }
    token->assign(reply + afterStatus, reply + outerEnd);
    return SAR_Ok;
}

uint32_t tokenByDecoding(const uint8_t *reply, size_t replyLen, std::vector<uint8_t> *token) {
    // d2i_TS_RESP advances the pointer it is given, so it gets a copy.
    const unsigned char *p = reply;
    TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(replyLen)));
    if (!resp) {
        TEVO_LOG_ERR("s_saf_setSignInfo->d2i_TS_RESP\n");
        return SAR_TspResponseErr;
    }
    // The token still belongs to resp and must not be freed here.
    PKCS7 *tok = TS_RESP_get_token(resp.get());
    // With a null output, i2d_PKCS7 only measures; a missing token counts as length 0 and fails
    // below.
    const int len = tok ? i2d_PKCS7(tok, nullptr) : 0;
    if (len <= 0) {
        TEVO_LOG_ERR("s_saf_setSignInfo->i2d_PKCS7!\n");
        return SAR_TspResponseErr;
    }
    if (!PKCS7_type_is_signed(tok)) {
        TEVO_LOG_ERR("s_saf_setSignInfo->PKCS7_type_is_signed!\n");
        return SAR_SignedDataEncodeErr;
    }
    token->resize(static_cast<size_t>(len));
    // i2d_PKCS7 moves this pointer past what it writes, hence the separate variable.
    unsigned char *out = token->data();
    if (i2d_PKCS7(tok, &out) != len) {
        TEVO_LOG_ERR("s_saf_setSignInfo->i2d_PKCS7!\n");
        return SAR_TspResponseErr;
    }
    return SAR_Ok;
}

}  // namespace

uint32_t tokenFromReply(std::string_view digestAlg, const uint8_t *reply, size_t replyLen,
                        std::vector<uint8_t> *token) {
    token->clear();
    // The match is case-sensitive: "SM3" would go to the decoder.
    if (digestAlg == "sm3") return tokenByPosition(reply, replyLen, token);
    return tokenByDecoding(reply, replyLen, token);
}

uint32_t attachToken(PKCS7_SIGNER_INFO *signerInfo, const std::vector<uint8_t> &token, bool sm3Branch) {
    Asn1StringPtr value(ASN1_STRING_new());
    // ASN1_STRING_set takes an int length, so the size is bounded before the cast.
    if (!value || token.size() > 0x7FFFFFFF ||
        ASN1_STRING_set(value.get(), token.data(), static_cast<int>(token.size())) != 1) {
        TEVO_LOG_ERR("s_saf_setSignInfo->ASN1_STRING_set\n");
        return SAR_SignedDataEncodeErr;
    }
    // A SEQUENCE-typed value is written as its bytes stand: the attribute's
    // value is the token's ContentInfo itself.  On success the attribute
    // owns the string.
    if (PKCS7_add_attribute(signerInfo, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, value.get()) != 1) {
        if (sm3Branch)
            TEVO_LOG_ERR("s_saf_setSignInfo->PKCS7_add_attribute sm3\n");
        else
            TEVO_LOG_ERR("s_saf_setSignInfo->PKCS7_add_attribute\n");
        return SAR_SignedDataEncodeErr;
    }
    (void)value.release();
    return SAR_Ok;
}

}  // namespace tevo::services::timestamp
