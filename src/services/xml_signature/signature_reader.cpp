/*
 * Parses a signed XML document into the pieces a verification needs, then yields the canonical
 * text the document has without its signature. The first step keeps the parsed tree and a pointer
 * to the Signature element in the caller's ReadSignature; the second cuts that element out of the
 * same tree. They must therefore run in that order on the same object.
 */
#include "services/xml_signature/signature_reader.h"

#include "base/log.h"
#include "saf.h"
#include "services/xml_signature/xml_algorithms.h"

namespace tevo::services::xml {

namespace {

// DigestValue and SignatureValue texts are shorter than this.
constexpr size_t kValueTextRoom = 2048;

// Shared exit for absent or unusable input; the text goes through "%s", so it is never taken as a
// format string.
uint32_t missing(const char *line) {
    TEVO_LOG_ERR("%s", line);
    return SAR_IndataErr;
}

}  // namespace

// Checks run in a fixed order, and the first failure decides the result code and log line. Fields
// filled before a failure stay set in *out.
uint32_t readSignature(const uint8_t *xml, uint32_t xmlLen, ReadSignature *out) {
    QuietErrors quiet;
    out->doc = parseDocument(xml, xmlLen);
    if (!out->doc) return missing("xmlReadMemory error\n");
    xmlNode *signature = firstChildElement(xmlDocGetRootElement(out->doc.get()), "Signature");
    if (!signature) return missing("Signature not found\n");
    // A bare pointer into out->doc, usable only while that document lives and the element is still
    // in it.
    out->signature = signature;

    xmlNode *signedInfo = firstChildElement(signature, "SignedInfo");
    if (!signedInfo) return missing("SignedInfo not found\n");
    xmlNode *signatureValue = firstChildElement(signature, "SignatureValue");
    if (signatureValue) out->signatureValue = textOf(signatureValue);
    // Covers both an absent SignatureValue element and one without text.
    if (out->signatureValue.empty()) return missing("signature not found\n");
    // The longest accepted text is 2047 bytes; 2048 is already refused.
    if (out->signatureValue.size() >= kValueTextRoom) {
        TEVO_LOG_ERR("SignatureValue too long, length = %zu\n", out->signatureValue.size());
        return SAR_IndataLenErr;
    }
    xmlNode *keyInfo = firstChildElement(signature, "KeyInfo");
    if (!keyInfo) return missing("keyInfoNode not found\n");

    xmlNode *signatureMethod = firstChildElement(signedInfo, "SignatureMethod");
    if (!signatureMethod) return missing("signature algorithm not found\n");
    if (!attributeOf(signatureMethod, "Algorithm", &out->signedInfo.signatureUri))
        return missing("failed to get digest algorithm\n");
    // An unrecognised URI gives an empty result, reported as an algorithm error rather than as bad
    // input.
    out->signatureKind = signatureKindOfUri(out->signedInfo.signatureUri);
    if (!out->signatureKind) {
        TEVO_LOG_ERR("unsupport algorithm type\n");
        return SAR_AlgoTypeErr;
    }

    xmlNode *x509Data = firstChildElement(keyInfo, "X509Data");
    if (!x509Data) return missing("X509Data not found\n");
    xmlNode *certificate = firstChildElement(x509Data, "X509Certificate");
    if (!certificate) return missing("certificate not found\n");
    out->certificate = textOf(certificate);

    xmlNode *reference = firstChildElement(signedInfo, "Reference");
    if (!reference) return missing("referenceNode not found\n");
    xmlNode *digestMethod = firstChildElement(reference, "DigestMethod");
    if (!digestMethod) return missing("digest algorithm not found\n");
    if (!attributeOf(digestMethod, "Algorithm", &out->signedInfo.digestUri))
        return missing("failed to get digest algorithm\n");
    out->digestCode = digestCodeOfUri(out->signedInfo.digestUri);
    if (!out->digestCode) {
        TEVO_LOG_ERR("unsupport algorithm type\n");
        return SAR_AlgoTypeErr;
    }
    xmlNode *digestValue = firstChildElement(reference, "DigestValue");
    if (!digestValue) return missing("digest value not found\n");
    out->signedInfo.digestValue = textOf(digestValue);
    if (out->signedInfo.digestValue.size() >= kValueTextRoom) {
        TEVO_LOG_ERR("DigestValue too long, length = %zu\n", out->signedInfo.digestValue.size());
        return SAR_IndataLenErr;
    }
    return SAR_Ok;
}

// Changes the tree for good, so anything that still needs the Signature element must be done
// before this call.
uint32_t canonicalWithoutSignature(ReadSignature *read, std::string *out) {
    // xmlFreeNode does not detach the node, so without the unlink the tree would keep pointers to
    // freed memory.
    xmlUnlinkNode(read->signature);
    xmlFreeNode(read->signature);
    read->signature = nullptr;
    QuietErrors quiet;
    // Empty canonical output counts as a failure too.
    if (!canonicalForm(read->doc.get(), out) || out->empty())
        return missing("failed to create original text C14N\n");
    return SAR_Ok;
}

}  // namespace tevo::services::xml
