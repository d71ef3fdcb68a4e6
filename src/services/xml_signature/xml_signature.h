// Enveloped XML signatures: signing with a container's key, verification
// with the certificate the signature carries, and splitting a signed
// document into its fields.  The signature is one Signature element, the last child of the
// document's root element, with one Reference to the whole document.
//
// The canonical form everywhere is inclusive Canonical XML 1.0 of the whole
// document without comments; the signed bytes are the canonical form of a
// standalone SignedInfo rebuilt from three values (signature URI, digest
// URI, DigestValue text), so that nothing else of a received SignedInfo
// counts.  Routines return 0 or a library result code and log failures.
#pragma once

#include <cstdint>
#include <string>

#include "services/context/app_handle.h"

namespace tevo::services {

// Texts a signed document is made of, as its parse hands them out.
struct XmlSignatureParts {
    std::string canonicalDocument;  // the document without its Signature
    std::string digestValue;        // DigestValue text
    std::string signatureValue;     // SignatureValue text (Base64)
    std::string certificate;        // X509Certificate text (Base64)
    std::string digestMethod;       // DigestMethod Algorithm
    std::string signatureMethod;    // SignatureMethod Algorithm
};

// The signed document: `xml` with the Signature of the container's key
// appended, serialised.  `algorithm` 1 (SM2 over SM3 with Z), 2 (RSA over
// SHA-1), 4 (RSA over SHA-256); `cert` the signer certificate (DER, at most
// 3072 bytes).  Every call signs on the device.
uint32_t S_SAF_Ext_XMLSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const uint8_t *cert,
                           uint32_t certLen, uint32_t algorithm, const uint8_t *xml, uint32_t xmlLen,
                           std::string *signedXml);

// 0 when the document's digest and signature verify with the certificate
// it carries (the certificate itself is not validated); SAR_CertVerifyErr
// when the digest differs; the signature check's code otherwise.
uint32_t S_SAF_Ext_XMLVerify(const uint8_t *xml, uint32_t xmlLen);

uint32_t S_SAF_Ext_XMLParse(const uint8_t *xml, uint32_t xmlLen, XmlSignatureParts *parts);

}  // namespace tevo::services
