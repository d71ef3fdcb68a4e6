// OpenSSL PKCS#7 objects as the signed-message routines hold them, and the
// digest-algorithm codes the readers report.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>

#include "base/ossl_ptr.h"

namespace tevo::services::messages {

using Pkcs7Ptr = base::OsslPtr<PKCS7, PKCS7_free>;
using SignerInfoPtr = base::OsslPtr<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using X509AlgorPtr = base::OsslPtr<X509_ALGOR, X509_ALGOR_free>;
using Asn1ObjectPtr = base::OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;

// GM/T 0006 digest codes.
inline constexpr uint32_t kDigestSm3 = 1;
inline constexpr uint32_t kDigestSha1 = 2;
inline constexpr uint32_t kDigestSha256 = 4;

// The SM2 signature algorithm written in GM signer infos.
inline constexpr char kOidSm2Sign[] = "1.2.156.10197.1.301.1";

// d2i_PKCS7 over the bytes (anything after the first element is not read);
// empty when they do not parse.
Pkcs7Ptr parsePkcs7(const uint8_t *der, uint32_t len);

// The code of a digest algorithm OID: 2 when its dotted text begins with
// "1.3.14.3.2.26", 4 with "2.16.840.1.101.3.4.2.1", 1 with
// "1.2.156.10197.1.401"; 0 for anything else.
uint32_t digestCodeOf(const ASN1_OBJECT *algorithm);

// The OID of a digest code (1, 2, 4) as a new object; null for another code.
Asn1ObjectPtr digestOidOf(uint32_t code);

// A new AlgorithmIdentifier { oid, NULL }; takes `oid` whatever happens.
// Null when it cannot be made.
X509AlgorPtr algorithmWithNull(Asn1ObjectPtr oid);

}  // namespace tevo::services::messages
