// The algorithm URIs of the XML signature and the codes they map to.
#pragma once

#include <cstdint>
#include <string>

namespace tevo::services::xml {

inline constexpr char kDsigNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
// Named in CanonicalizationMethod and the first Transform.  The computation
// is inclusive Canonical XML 1.0 without comments (canonicalForm), in
// signing and verifying alike: verifiers of this format rebuild SignedInfo
// with these URIs and compute the same form.
inline constexpr char kExcC14nUri[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
// The second Transform.  The order (exclusive canonicalisation first, then
// the enveloped-signature transform) is the one this format writes.
inline constexpr char kEnvelopedUri[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

// GM/T 0006 digest identifiers accepted by the signing routine.
inline constexpr uint32_t kXmlSm3 = 1;
inline constexpr uint32_t kXmlSha1 = 2;
inline constexpr uint32_t kXmlSha256 = 4;

// The signature kinds a SignatureMethod names.
inline constexpr uint32_t kXmlRsaSignature = 0x00010000;
inline constexpr uint32_t kXmlSm2Signature = 0x00020100;

struct XmlAlgorithm {
    const char *digestUri;
    const char *signatureUri;
};

// The URIs of a digest identifier (1, 2, 4); false for any other.
bool xmlAlgorithmOf(uint32_t digestCode, XmlAlgorithm *out);

// The digest identifier a DigestMethod URI names: 2 for "#sha1", else 4 for
// "#sha256", else 1 for "#sm3" (each found anywhere in the URI); 0 if none.
uint32_t digestCodeOfUri(const std::string &uri);

// The signature kind a SignatureMethod URI names: RSA for "#rsa-sha1" or
// "#rsa-sha256", SM2 for "#sm2-sm3"; 0 if none.
uint32_t signatureKindOfUri(const std::string &uri);

}  // namespace tevo::services::xml
