/*
 * Small helpers over OpenSSL objects: parsing a PKCS#7 message, mapping digest codes to OIDs and
 * back, and making an algorithm identifier. Results come back in owning pointers, and null or 0
 * stands for failure.
 */
#include "services/messages/pkcs7_objects.h"

#include <openssl/objects.h>

#include <cstring>

namespace tevo::services::messages {

namespace {

constexpr char kOidSha1[] = "1.3.14.3.2.26";
constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";
constexpr char kOidSm3[] = "1.2.156.10197.1.401";

bool startsWith(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

Pkcs7Ptr parsePkcs7(const uint8_t *der, uint32_t len) {
    const unsigned char *p = der;
    return Pkcs7Ptr(d2i_PKCS7(nullptr, &p, static_cast<long>(len)));
}

uint32_t digestCodeOf(const ASN1_OBJECT *algorithm) {
    if (!algorithm) return 0;
    // The final argument 1 below asks for dotted digits; a known OID would otherwise come out as a
    // name and match no prefix.
    char text[128];
    const int n = OBJ_obj2txt(text, sizeof text, algorithm, 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return 0;
    if (startsWith(text, kOidSha1)) return kDigestSha1;
    if (startsWith(text, kOidSha256)) return kDigestSha256;
    if (startsWith(text, kOidSm3)) return kDigestSm3;
    return 0;
}

Asn1ObjectPtr digestOidOf(uint32_t code) {
    switch (code) {
    case kDigestSm3: return Asn1ObjectPtr(OBJ_txt2obj(kOidSm3, 1));
    case kDigestSha1: return Asn1ObjectPtr(OBJ_txt2obj(kOidSha1, 1));
    case kDigestSha256: return Asn1ObjectPtr(OBJ_txt2obj(kOidSha256, 1));
    default: return nullptr;
    }
}

X509AlgorPtr algorithmWithNull(Asn1ObjectPtr oid) {
    if (!oid) return nullptr;
    X509AlgorPtr alg(X509_ALGOR_new());
    // X509_ALGOR_set0 takes the OID only on success, so until then `oid` still frees it.
    if (!alg || !X509_ALGOR_set0(alg.get(), oid.get(), V_ASN1_NULL, nullptr)) return nullptr;
    oid.release();  // owned by the identifier now
    return alg;
}

}  // namespace tevo::services::messages
