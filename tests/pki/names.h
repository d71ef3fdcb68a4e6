// Distinguished names for test certificates, built attribute by attribute
// with a chosen ASN.1 string type per value.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include "pki/ossl_ptr.h"

namespace tevo::pki {

enum class StringType { Utf8, Bmp, Printable, Ia5, Teletex };

struct NameAttribute {
    std::string field;   // short name ("CN", "O", "OU", "C", "emailAddress", ...) or dotted OID
    std::string value;   // UTF-8 text; converted to UTF-16BE for BMPString
    StringType type = StringType::Utf8;
    bool sameRdnAsPrevious = false;  // multi-valued RDN with the attribute before it
};

// An ordered list of attributes (the DER order).  Repeating a field (two CNs)
// is allowed and kept.
struct Name {
    std::vector<NameAttribute> attributes;

    Name() = default;
    Name(std::initializer_list<NameAttribute> attrs) : attributes(attrs) {}
    // "CN=<commonName>" as a UTF8String, the common case.
    static Name common(const std::string &commonName, StringType type = StringType::Utf8);
    Name &add(const std::string &field, const std::string &value, StringType type = StringType::Utf8);

    bool empty() const { return attributes.empty(); }
    X509NamePtr build() const;
};

// ASN.1 tag (V_ASN1_...) of a string type.
int asn1Tag(StringType type);

// UTF-8 to UTF-16BE (BMP range only; throws for anything else).
std::string utf8ToUtf16be(const std::string &utf8);

}  // namespace tevo::pki
