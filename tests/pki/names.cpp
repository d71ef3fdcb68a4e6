/*
 * Turns a list of name attributes into an OpenSSL X509_NAME. Name::build walks the list in order,
 * resolves the field to an object, encodes the value for its string type and appends one entry, so
 * list order becomes DER order. Failures throw PkiError, and the holders free what was built so
 * far.
 */
#include "pki/names.h"

#include <openssl/objects.h>

namespace tevo::pki {

int asn1Tag(StringType type) {
    switch (type) {
    case StringType::Utf8: return V_ASN1_UTF8STRING;
    case StringType::Bmp: return V_ASN1_BMPSTRING;
    case StringType::Printable: return V_ASN1_PRINTABLESTRING;
    case StringType::Ia5: return V_ASN1_IA5STRING;
    case StringType::Teletex: return V_ASN1_T61STRING;
    }
    // Reached only for a value outside the enumerators, since each listed case returns.
    return V_ASN1_UTF8STRING;
}

std::string utf8ToUtf16be(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the top bits and the number of continuation bytes, which add six
        // bits each. E9 83 A8 starts as 9, becomes 0x243, then 0x90E8, and is written as 90 E8.
        uint32_t cp;
        size_t extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else throw PkiError("test PKI: text outside the BMP or not UTF-8");
        for (size_t k = 1; k <= extra; ++k) {
            // Checked before the read, so a sequence cut off at the end of the text throws.
            if (i + k >= utf8.size()) throw PkiError("test PKI: truncated UTF-8");
            auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) throw PkiError("test PKI: bad UTF-8 continuation");
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += extra + 1;
        out.push_back(static_cast<char>(cp >> 8));
        out.push_back(static_cast<char>(cp & 0xFF));
    }
    return out;
}

Name Name::common(const std::string &commonName, StringType type) {
    Name n;
    n.add("CN", commonName, type);
    return n;
}

Name &Name::add(const std::string &field, const std::string &value, StringType type) {
    attributes.push_back(NameAttribute{field, value, type, false});
    return *this;
}

X509NamePtr Name::build() const {
    X509NamePtr name(X509_NAME_new());
    require(name != nullptr, "X509_NAME_new");
    for (const NameAttribute &a : attributes) {
        Asn1ObjectPtr obj(OBJ_txt2obj(a.field.c_str(), 0));
        if (!obj) throwOpenssl("unknown name attribute " + a.field);
        std::string bytes = a.type == StringType::Bmp ? utf8ToUtf16be(a.value) : a.value;
        // A plain (non-MBSTRING) type stores the bytes as given under that
        // tag.  set 0 opens a new RDN, -1 joins the last one.
        int set = a.sameRdnAsPrevious && X509_NAME_entry_count(name.get()) > 0 ? -1 : 0;
        // The length is passed explicitly because BMP text contains zero bytes: "A" is 00 41.
        X509NameEntryPtr entry(X509_NAME_ENTRY_create_by_OBJ(
            nullptr, obj.get(), asn1Tag(a.type), reinterpret_cast<const unsigned char *>(bytes.data()),
            static_cast<int>(bytes.size())));
        require(entry != nullptr, "X509_NAME_ENTRY_create_by_OBJ");
        require(X509_NAME_add_entry(name.get(), entry.get(), -1, set) == 1, "X509_NAME_add_entry");
    }
    return name;
}

}  // namespace tevo::pki
