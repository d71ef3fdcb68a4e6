/*
 * Finds extensions of a certificate by OID and renders them as text. A request is first reduced to
 * a dotted OID, given directly or through a kind number, then widened to the OIDs accepted in its
 * place. The certificate's extensions are compared with that list in their own order, and each
 * match is printed by the key identifier code, by OpenSSL or, failing both, as raw characters. The
 * exported function at the end passes the result to the shared output buffer helper.
 */
#include "engine/cert/cert_ext.h"

#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "base/engine_log.h"
#include "engine/cert/cert_parse.h"
#include "engine/cert/cert_text.h"
#include "engine/cert/internal.h"

namespace tevo::engine::cert {

namespace {

// One requested OID and the others accepted for it. The order within `also` has no effect, since
// the certificate's order decides which match comes first.
struct EquivalentRow {
    const char *wanted;
    std::vector<const char *> also;
};

const std::vector<EquivalentRow> &equivalentRows() {
    // Rows are looked up by their first OID alone, so equivalence in both directions takes a row
    // for each side. A request for 0.6.3.1040.54 accepts 1.2.86.11.7.1, but not the reverse.
    static const std::vector<EquivalentRow> kRows = {
        {"1.2.156.10260.4.1.1", {"1.2.86.11.7.1", "0.6.3.1040.55"}},
        {"1.2.156.10260.4.1.2", {"1.2.86.11.7.2"}},
        {"1.2.156.10260.4.1.3", {"1.2.86.11.7.4"}},
        {"1.2.156.10260.4.1.4", {"1.2.86.11.7.3", "0.6.3.1040.39"}},
        {"1.2.156.10260.4.1.5", {"1.2.86.11.7.5", "1.2.86.11.7.254"}},
        {"1.2.86.11.7.1", {"1.2.156.10260.4.1.1", "0.6.3.1040.55"}},
        {"1.2.86.11.7.2", {"1.2.156.10260.4.1.2"}},
        {"1.2.86.11.7.3", {"1.2.156.10260.4.1.4", "0.6.3.1040.39"}},
        {"1.2.86.11.7.4", {"1.2.156.10260.4.1.3"}},
        {"1.2.86.11.7.5", {"1.2.156.10260.4.1.5"}},
        {"1.2.86.11.7.249", {"0.6.3.1040.50"}},
        {"1.2.86.11.7.250", {"0.6.3.1040.51"}},
        {"1.2.86.11.7.251", {"0.6.3.1040.52"}},
        {"1.2.86.11.7.254", {"1.2.156.10260.4.1.5"}},
        {"0.6.3.1040.39", {"1.2.156.10260.4.1.4", "1.2.86.11.7.3"}},
        {"0.6.3.1040.50", {"1.2.86.11.7.249"}},
        {"0.6.3.1040.51", {"1.2.86.11.7.250"}},
        {"0.6.3.1040.52", {"1.2.86.11.7.251"}},
        {"0.6.3.1040.54", {"1.2.156.10260.4.1.1", "1.2.86.11.7.1"}},
        {"0.6.3.1040.55", {"1.2.156.10260.4.1.1", "1.2.86.11.7.1"}},
    };
    return kRows;
}

const char *kindOid(uint32_t type) {
    switch (type) {
    case kExtAuthorityKeyId: return "2.5.29.35";
    case kExtSubjectKeyId: return "2.5.29.14";
    case kExtKeyUsage: return "2.5.29.15";
    case kExtPrivateKeyUsage: return "2.5.29.16";
    case kExtPolicies: return "2.5.29.32";
    case kExtPolicyMappings: return "2.5.29.33";
    case kExtBasicConstraints: return "2.5.29.19";
    case kExtPolicyConstraints: return "2.5.29.36";
    case kExtExtendedKeyUsage: return "2.5.29.37";
    case kExtCrlDistPoints: return "2.5.29.31";
    case kExtNetscapeCertType: return "2.16.840.1.113730.1.1";
    // kExtByOid and unknown kinds end here; extensionInfo deals with the former before it asks.
    default: return nullptr;
    }
}

std::string hexColons(const unsigned char *p, size_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // The colon goes before each byte but the first, so bytes 0A F1 give "0A:F1" and no bytes
        // give an empty text.
        if (i) out += ':';
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 0x0F];
    }
    return out;
}

std::string rawText(const ASN1_OCTET_STRING *value) {
    std::string out;
    const unsigned char *p = ASN1_STRING_get0_data(value);
    const int n = ASN1_STRING_length(value);
    // The bytes are unsigned, as isprint requires of its argument. Content 04 41 reads ".A".
    for (int i = 0; p && i < n; ++i) out += std::isprint(p[i]) ? static_cast<char>(p[i]) : '.';
    return out;
}

std::string hexColonsOf(const ASN1_STRING *s) {
    return hexColons(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
}

// The key identifiers in the forms the issuer search compares.
bool keyIdText(X509_EXTENSION *ext, int nid, std::string *out) {
    out->clear();
    if (nid == NID_subject_key_identifier) {
        OctetStringPtr id(static_cast<ASN1_OCTET_STRING *>(X509V3_EXT_d2i(ext)));
        if (!id) return false;
        // A subject key identifier gets a leading space, no label and no line end, unlike the
        // authority parts below.
        out->append(" ").append(hexColonsOf(id.get()));
        return true;
    }
    // Any other nid is decoded as an authority key identifier, so the caller must pass only these
    // two kinds.
    AkidPtr akid(static_cast<AUTHORITY_KEYID *>(X509V3_EXT_d2i(ext)));
    if (!akid) return false;
    // Each of the three parts is optional. An identifier with none of them gives an empty text and
    // still succeeds.
    if (akid->keyid) out->append(" keyid:").append(hexColonsOf(akid->keyid)).append("\n");
    if (akid->issuer) {
        for (int i = 0; i < sk_GENERAL_NAME_num(akid->issuer); ++i) {
            BioPtr bio(BIO_new(BIO_s_mem()));
            if (!bio) return false;
            GENERAL_NAME_print(bio.get(), sk_GENERAL_NAME_value(akid->issuer, i));
            out->append(" ").append(bioText(bio.get())).append("\n");
        }
    }
    if (akid->serial) out->append(" serial:").append(hexColonsOf(akid->serial)).append("\n");
    return true;
}

std::string extensionText(X509_EXTENSION *ext) {
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
    std::string text;
    // When keyIdText fails, whatever it had put in text is dropped and the general printing below
    // takes over.
    if ((nid == NID_subject_key_identifier || nid == NID_authority_key_identifier) && keyIdText(ext, nid, &text))
        return text;
    BioPtr bio(BIO_new(BIO_s_mem()));
    // With X509V3_EXT_DEFAULT the print fails for an extension OpenSSL has no printer for, which
    // leads to the raw form.
    if (bio && X509V3_EXT_print(bio.get(), ext, X509V3_EXT_DEFAULT, 1) == 1) return bioText(bio.get());
    return rawText(X509_EXTENSION_get_data(ext));
}

}  // namespace

const char *oidOfKind(uint32_t type) { return kindOid(type); }

EngineResult extensionsText(const X509 *x, const std::string &wanted, std::string *out) {
    bool firstOnly = false;
    // Sets firstOnly as well, so it must run before the loop.
    const std::vector<std::string> oids = equivalentOids(wanted, &firstOnly);
    std::string text;
    bool found = false;
    const int n = X509_get_ext_count(x);
    for (int i = 0; i < n; ++i) {
        X509_EXTENSION *ext = X509_get_ext(x, i);
        const std::string oid = dottedOid(X509_EXTENSION_get_object(ext));
        bool match = false;
        for (const std::string &o : oids) match = match || o == oid;
        if (!match) continue;
        // Separates the texts of repeated extensions; no separator precedes the first.
        if (found) text += '\n';
        text += extensionText(ext);
        found = true;
        // Equivalent OIDs stand for the same item, so one hit is enough. For an OID outside the
        // table, every extension carrying it is joined.
        if (firstOnly) break;
    }
    // *out is written only after a match, so the caller's text survives a failed search.
    if (!found) return kErrNotInCert;
    *out = std::move(text);
    return kOk;
}

std::vector<std::string> equivalentOids(const std::string &wanted, bool *firstMatchOnly) {
    for (const EquivalentRow &row : equivalentRows()) {
        if (wanted != row.wanted) continue;
        // The requested OID heads the list but has no priority: for 1.2.86.11.7.2, a certificate
        // that has 1.2.156.10260.4.1.2 earlier yields that one.
        std::vector<std::string> out{wanted};
        out.insert(out.end(), row.also.begin(), row.also.end());
        *firstMatchOnly = true;
        return out;
    }
    *firstMatchOnly = false;
    return {wanted};
}

EngineResult extensionInfo(const uint8_t *der, uint32_t derLen, uint32_t type, const uint8_t *oid, uint32_t oidLen,
                           std::string *out) {
    std::string wanted;
    if (type == kExtByOid) {
        if (oid && oidLen) {
            wanted.assign(reinterpret_cast<const char *>(oid), oidLen);
            wanted.resize(std::strlen(wanted.c_str()));  // a terminator counted in the length ends the text
        }
    } else if (const char *kindOid = oidOfKind(type)) {
        wanted = kindOid;
    }
    // An unknown kind or a missing OID shows up here as an empty `wanted`, so it is reported as a
    // bad argument before the certificate is parsed.
    if (!der || !derLen || !out || wanted.empty()) {
        TEVO_ELOG_RV("TEVO_Openssl_GetCertExtInfo", kErrArgument);
        return kErrArgument;
    }
    X509Ptr x = parseCert(der, derLen);
    if (!x) {
        TEVO_ELOG_RV("TEVO_Openssl_GetCertExtInfo, d2i_X509", kErrCertParse);
        return kErrCertParse;
    }
    if (extensionsText(x.get(), wanted, out) != kOk) {
        TEVO_ELOG_RV("TEVO_Openssl_GetCertExtInfo, extension not found", kErrNotInCert);
        return kErrNotInCert;
    }
    return kOk;
}

}  // namespace tevo::engine::cert

using namespace tevo::engine;
using namespace tevo::engine::cert;

EngineResult TEVO_Openssl_GetCertExtInfo(const uint8_t *pucCert, uint32_t uiCertLen, uint32_t uiType,
                                         const uint8_t *pucOid, uint32_t uiOidLen, uint8_t *pucOut,
                                         uint32_t *puiOutLen) {
    // The lambda refers to this call's parameters, so it may be run only while the call lasts.
    return intoCallerBuffer(
        TEVO_ELOG_SITE("TEVO_Openssl_GetCertExtInfo"), pucOut, puiOutLen,
        [&](std::string *text) { return extensionInfo(pucCert, uiCertLen, uiType, pucOid, uiOidLen, text); },
        deliverText);
}
