// CMS envelopes whose recipients are named by subject key identifier
// (RFC 5652 KeyTransRecipientInfo version 2): the GM SM2 envelope
// (gcms_envelop_t) written here, and one parser for it and for the RSA
// envelopes OpenSSL's CMS writes.
//
// gcms_envelop_t ::= SEQUENCE {
//   top_oid  OBJECT IDENTIFIER 1.2.156.10197.6.1.4.2.3,
//   body     [0] EXPLICIT SEQUENCE {                       -- gcms_env_body_t
//     ver    INTEGER 2,
//     recip  SET OF SEQUENCE {                              -- gcms_env_recip_t
//       ver        INTEGER 2,
//       keyid      [0] IMPLICIT OCTET STRING,
//       oid        SEQUENCE { OBJECT IDENTIFIER, NULL },    -- gcms_env_asymm_enc_oid_t
//       key_cipher OCTET STRING },
//     data   SEQUENCE {                                     -- gcms_env_data_t
//       sm2_data_oid OBJECT IDENTIFIER 1.2.156.10197.6.1.4.2.1,
//       iv           SEQUENCE { symm_alg_oid OBJECT IDENTIFIER, iv_val OCTET STRING },
//       cipher       [0] IMPLICIT OCTET STRING } } }
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/asn1/der.h"
#include "engine/cms/envelope_record.h"
#include "engine/core/engine_result.h"

namespace tevo::engine::cms {

// The parser's one failure code.
inline constexpr EngineResult kErrCmsEnvelope = -59;
// Recipient room of a record made for parsing.
inline constexpr size_t kParseRecipientRoom = 3;
// Longest dotted OID text the reader gives.
inline constexpr size_t kMaxOidTextLen = 127;

// The small DER reader (over der::Cursor, so that no element runs past the
// one that holds it).  Each returns 0, or -1 when the element is missing,
// does not fit, or does not carry the expected tag (0: any tag).
// Enters the next element: `inner` covers its content.
int TEVO_Asn1_SkipTL(der::Cursor *c, uint8_t tag, der::Cursor *inner);
// Moves past the next element; `whole` (may be null) receives it.
int TEVO_Asn1_SkipTLV(der::Cursor *c, uint8_t tag, der::Tlv *whole = nullptr);
// An INTEGER's content with one leading 0x00 removed.
int TEVO_Asn1_ReadInteger(der::Cursor *c, const uint8_t **value, size_t *len);
// An OBJECT IDENTIFIER as dotted text (at most 127 characters, terminated;
// `text` holds kMaxOidTextLen + 1 bytes).
int TEVO_Asn1_Der_GetOidAndSkip(der::Cursor *c, char *text);
// The content length and whole size of the next element.
int TEVO_Asn1_GetLength(const der::Cursor &c, size_t *contentLen, size_t *totalLen);

}  // namespace tevo::engine::cms

// Encodes the record as gcms_envelop_t: versions 2, the first recipient's
// key identifier and encrypted key, symm_alg_oid from the record's SAF
// identifier (0x401 / 0x402 SM4, 0x102 SM1, 0x2002 triple DES CBC), its IV
// and content.  With `out` null: *outLen = the length, 0.  With *outLen
// below the length: *outLen = the length, -500.  -501 for a record it
// cannot encode, -502 no memory.
EngineResult TEVO_Openssl_CMS_Envelop_Create(const tevo::engine::cms::EnvelopeRecord &rec, uint8_t *out,
                                             uint32_t *outLen);

// Parses an envelope into `rec` (its recipient room as made: 3 for
// opening).  Fills kind (1 PKCS#7 type, 2 GM type), version, the content
// cipher as an engine type (108 SM4, 101 triple DES, 103 SM1, 107 AES-128),
// IV, content and per recipient version, key algorithm (SGD_SM2 0x00020100,
// SGD_RSA 0x00010000), key identifier and encrypted key.  0 or -59.
// Bytes after the envelope are ignored.
EngineResult TEVO_Openssl_CMS_Envelop_ParseV2(const uint8_t *env, size_t envLen,
                                              tevo::engine::cms::EnvelopeRecord *rec);
// One recipient element (the whole SEQUENCE) and the content element.  0 or -59.
EngineResult TEVO_Openssl_CMS_Envelop_ParseRecip(const uint8_t *el, size_t elLen,
                                                 tevo::engine::cms::RecipientRecord *recip);
EngineResult TEVO_Openssl_CMS_Envelop_ParseData(const uint8_t *el, size_t elLen,
                                                tevo::engine::cms::EnvelopeRecord *rec);
