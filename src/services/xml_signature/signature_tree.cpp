/*
 * Builds a signature's libxml2 trees from one set of values: first SignedInfo alone, whose
 * canonical bytes are what gets signed, then the Signature put into the document. Signing calls
 * signedInfoCanonicalForm, signs its output and passes the same values to appendSignature. Both go
 * through fillSignedInfo, so the SignedInfo written has the same children and texts as the one
 * signed. The top element declares the namespace and its descendants share that pointer.
 */
#include "services/xml_signature/signature_tree.h"

#include "base/log.h"
#include "saf.h"
#include "services/xml_signature/xml_algorithms.h"
#include "services/xml_signature/xml_document.h"

namespace tevo::services::xml {

namespace {

const xmlChar *x(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *x(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

// An empty child with an Algorithm attribute.
bool algorithmChild(xmlNode *parent, xmlNs *ns, const char *name, const std::string &algorithm) {
    xmlNode *n = xmlNewChild(parent, ns, x(name), nullptr);
    // On failure the child stays linked under parent and is freed with the tree the caller
    // discards.
    return n && xmlNewProp(n, x("Algorithm"), x(algorithm));
}

// The children of SignedInfo, under `signedInfo`.  Texts go in as text
// (escaped on output), never as markup.
bool fillSignedInfo(xmlNode *signedInfo, xmlNs *ns, const SignedInfoValues &v) {
    // Canonical form keeps element order, so reordering these steps changes the signed bytes, and
    // documents signed before would no longer match.
    if (!algorithmChild(signedInfo, ns, "CanonicalizationMethod", kExcC14nUri) ||
        !algorithmChild(signedInfo, ns, "SignatureMethod", v.signatureUri))
        return false;
    xmlNode *reference = xmlNewChild(signedInfo, ns, x("Reference"), nullptr);
    // An empty URI refers to the document that holds the signature.
    if (!reference || !xmlNewProp(reference, x("URI"), x(""))) return false;
    xmlNode *transforms = xmlNewChild(reference, ns, x("Transforms"), nullptr);
    if (!transforms || !algorithmChild(transforms, ns, "Transform", kExcC14nUri) ||
        !algorithmChild(transforms, ns, "Transform", kEnvelopedUri))
        return false;
    return algorithmChild(reference, ns, "DigestMethod", v.digestUri) &&
           xmlNewTextChild(reference, ns, x("DigestValue"), x(v.digestValue));
}

// A new element of the signature namespace, declared on itself as the
// default namespace.
xmlNode *namespacedElement(xmlDoc *doc, const char *name, xmlNs **ns) {
    // Created without a namespace because xmlNewNs needs an existing element to carry the
    // declaration. The node has no parent yet, so the caller owns it.
    xmlNode *n = xmlNewDocNode(doc, nullptr, x(name), nullptr);
    if (!n) return nullptr;
    *ns = xmlNewNs(n, x(kDsigNamespace), nullptr);
    if (!*ns) {
        xmlFreeNode(n);
        return nullptr;
    }
    // xmlNewNs only records the declaration; this call puts the element itself in the namespace.
    xmlSetNs(n, *ns);
    return n;
}

}  // namespace

uint32_t signedInfoCanonicalForm(const SignedInfoValues &values, std::string *out) {
    DocPtr doc = newDocument();
    if (!doc) {
        TEVO_LOG_ERR("SignedInfo c14n\n");
        return SAR_FileErr;
    }
    xmlNs *ns = nullptr;
    xmlNode *root = namespacedElement(doc.get(), "SignedInfo", &ns);
    if (!root) {
        TEVO_LOG_ERR("SignedInfo c14n\n");
        return SAR_FileErr;
    }
    // The document owns root from here, so the failure returns below free it through doc.
    xmlDocSetRootElement(doc.get(), root);
    if (!fillSignedInfo(root, ns, values)) {
        TEVO_LOG_ERR("SignedInfo c14n\n");
        return SAR_FileErr;
    }
    QuietErrors quiet;
    if (!canonicalForm(doc.get(), out) || out->empty()) {
        TEVO_LOG_ERR("SignedInfo c14n\n");
        return SAR_IndataErr;
    }
    return SAR_Ok;
}

bool appendSignature(xmlDoc *doc, const SignedInfoValues &values, const std::string &signatureValue,
                     const std::string &certificateBase64) {
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root) return false;
    xmlNs *ns = nullptr;
    // Held apart from the document until complete: an early return frees the whole subtree and
    // leaves the caller's tree unchanged.
    NodePtr signature(namespacedElement(doc, "Signature", &ns));
    if (!signature) return false;
    xmlNode *signedInfo = xmlNewChild(signature.get(), ns, x("SignedInfo"), nullptr);
    if (!signedInfo || !fillSignedInfo(signedInfo, ns, values) ||
        !xmlNewTextChild(signature.get(), ns, x("SignatureValue"), x(signatureValue)))
        return false;
    xmlNode *keyInfo = xmlNewChild(signature.get(), ns, x("KeyInfo"), nullptr);
    xmlNode *x509Data = keyInfo ? xmlNewChild(keyInfo, ns, x("X509Data"), nullptr) : nullptr;
    if (!x509Data || !xmlNewTextChild(x509Data, ns, x("X509Certificate"), x(certificateBase64))) return false;
    if (!xmlAddChild(root, signature.get())) return false;
    signature.release();  // the document owns it now
    return true;
}

}  // namespace tevo::services::xml
