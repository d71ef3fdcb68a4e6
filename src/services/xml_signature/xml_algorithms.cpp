/*
 * Maps a digest code to the two URIs written when signing, and maps URIs back to codes by
 * searching for their fragment.
 */
#include "services/xml_signature/xml_algorithms.h"

namespace tevo::services::xml {

bool xmlAlgorithmOf(uint32_t digestCode, XmlAlgorithm *out) {
    switch (digestCode) {
        case kXmlSm3:
            *out = {"http://www.w3.org/2001/04/xmlenc#sm3", "http://www.w3.org/2001/04/xmldsig-more#sm2-sm3"};
            return true;
        case kXmlSha1:
            *out = {"http://www.w3.org/2000/09/xmldsig#sha1", "http://www.w3.org/2000/09/xmldsig#rsa-sha1"};
            return true;
        case kXmlSha256:
            *out = {"http://www.w3.org/2001/04/xmlenc#sha256", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"};
            return true;
        default: return false;
    }
}

uint32_t digestCodeOfUri(const std::string &uri) {
    // The # must stand right before the name: a signature URI ending in #rsa-sha256 matches
    // nothing here and gives 0, while xmlenc#sha256 fails the #sha1 test and gives 4.
    if (uri.find("#sha1") != std::string::npos) return kXmlSha1;
    if (uri.find("#sha256") != std::string::npos) return kXmlSha256;
    if (uri.find("#sm3") != std::string::npos) return kXmlSm3;
    return 0;
}

uint32_t signatureKindOfUri(const std::string &uri) {
    // Both RSA URIs give the same kind, so the digest has to be learned from DigestMethod.
    if (uri.find("#rsa-sha1") != std::string::npos || uri.find("#rsa-sha256") != std::string::npos)
        return kXmlRsaSignature;
    if (uri.find("#sm2-sm3") != std::string::npos) return kXmlSm2Signature;
    return 0;
}

}  // namespace tevo::services::xml
