// Reading the Signature of a signed document: the steps verification and
// parsing share.
#pragma once

#include <cstdint>
#include <string>

#include "services/xml_signature/signature_tree.h"
#include "services/xml_signature/xml_document.h"

namespace tevo::services::xml {

struct ReadSignature {
    DocPtr doc;
    xmlNode *signature = nullptr;  // in doc
    SignedInfoValues signedInfo;   // SignatureMethod, DigestMethod, DigestValue
    std::string signatureValue;    // texts as they stand
    std::string certificate;
    uint32_t signatureKind = 0;    // kXmlRsaSignature or kXmlSm2Signature
    uint32_t digestCode = 0;       // 1, 2 or 4
};

// Parses `xml` and reads its Signature: the first child of the root named
// Signature, its SignedInfo, SignatureValue and KeyInfo, the SignatureMethod,
// the certificate text, the Reference's DigestMethod and DigestValue.
// SAR_IndataErr for a document that does not parse or a missing element,
// SAR_AlgoTypeErr for an unknown algorithm URI, SAR_IndataLenErr for a
// DigestValue or SignatureValue text of 2048 bytes or more.
uint32_t readSignature(const uint8_t *xml, uint32_t xmlLen, ReadSignature *out);

// The canonical form of the document without its Signature (which is
// removed from the tree).  SAR_IndataErr when it does not canonicalise.
uint32_t canonicalWithoutSignature(ReadSignature *read, std::string *out);

}  // namespace tevo::services::xml
