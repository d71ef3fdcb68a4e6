// The enveloped message under construction and its DER form (PKCS#7
// EnvelopedData and its GM twin), shared by the builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "engine/cms/envelope_record.h"
#include "services/messages/gm_content_types.h"

namespace tevo::services::messages {

// (The content-type OIDs of both dialects: gm_content_types.h.)
inline constexpr char kOidRsaEncryption[] = "1.2.840.113549.1.1.1";
inline constexpr char kOidSm2Encryption[] = "1.2.156.10197.1.301.3";
inline constexpr char kOidSm1[] = "1.2.156.10197.1.102";
inline constexpr char kOidSm4[] = "1.2.156.10197.1.104";
inline constexpr char kOidDesEde3Cbc[] = "1.2.840.113549.3.7";

// A RecipientInfo before its encryptedKey is known.
struct PendingRecipient {
    uint32_t version = 0;
    std::vector<uint8_t> issuer;  // DER Name
    std::vector<uint8_t> serial;  // DER INTEGER
    const char *keyEncOid = nullptr;
    std::vector<uint8_t> encryptedKey;
};

struct EnvelopeMessage {
    const char *outerOid = kOidPkcs7Enveloped;
    uint32_t version = 0;
    const char *contentTypeOid = kOidPkcs7Data;
    std::vector<PendingRecipient> recipients;
    const char *contentAlgOid = nullptr;
    std::vector<uint8_t> iv;
    std::vector<uint8_t> content;
};

// Appends a RecipientInfo for `cert` (keyAlg SGD_RSA: version 0,
// rsaEncryption; SGD_SM2_3: version 1, SM2 encryption; both with NULL
// parameters).  0 or -1 (logged).
int32_t s_saf_setRecipientInfo(EnvelopeMessage *msg, X509 *cert, uint32_t keyAlg);

// Writes the record's algorithm, IV, content and encrypted key into the
// message.  0 or -1 (logged).
int32_t s_saf_setEncryptedContentInfo(EnvelopeMessage *msg, const engine::cms::EnvelopeRecord &rec);

// The DER ContentInfo; false when the encoding cannot be made.
bool encodeEnvelopeMessage(const EnvelopeMessage &msg, std::vector<uint8_t> *der);

// The OID written for a SAF content algorithm, or null.
const char *contentAlgOidOf(uint32_t symmAlg);

}  // namespace tevo::services::messages
