// The trees of the signature: the standalone SignedInfo whose canonical form
// is signed, and the Signature element appended to a signed document.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>

namespace tevo::services::xml {

// What a SignedInfo is made of.
struct SignedInfoValues {
    std::string signatureUri;
    std::string digestUri;
    std::string digestValue;  // the DigestValue text
};

// The canonical form of a document whose root is SignedInfo with its own
// default namespace declaration (the signature namespace) and these
// children, in order: CanonicalizationMethod, SignatureMethod, Reference
// (URI "", Transforms with the two transforms, DigestMethod, DigestValue).
// Results: 0; SAR_FileErr when the document cannot be created;
// SAR_IndataErr when it does not canonicalise.
uint32_t signedInfoCanonicalForm(const SignedInfoValues &values, std::string *out);

// Appends Signature (SignedInfo, SignatureValue, KeyInfo / X509Data /
// X509Certificate) as the last child of the document's root element.
// False when libxml2 has no memory.
bool appendSignature(xmlDoc *doc, const SignedInfoValues &values, const std::string &signatureValue,
                     const std::string &certificateBase64);

}  // namespace tevo::services::xml
