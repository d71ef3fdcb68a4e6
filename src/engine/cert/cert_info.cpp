/*
 * Answers one question at a time about a DER certificate and hands the answer to a caller's
 * buffer. The exported functions at the end go through intoCallerBuffer, which checks the buffer
 * arguments, runs certificateInfo or nameValues to fill a std::string, then lets deliverText or
 * deliverBytes copy it out. The cores parse the certificate on every call and keep nothing between
 * calls, so a caller that was told a larger length repeats the whole query. The length word works
 * both ways: capacity going in, length coming out.
 */
#include "engine/cert/cert_info.h"

#include <openssl/objects.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/engine_log.h"
#include "engine/cert/cert_parse.h"
#include "engine/cert/cert_text.h"
#include "engine/cert/internal.h"

namespace tevo::engine::cert {

EngineResult deliverBytes(const std::string_view bytes, EngineResult tooSmall, uint8_t *out, uint32_t *outLen) {
    if (bytes.size() > 0xFFFFFFFFu) return kErrArgument;
    // On refusal nothing is written to out: 70 bytes against a capacity of 64 only set *outLen to
    // 70.
    if (*outLen < bytes.size()) {
        *outLen = static_cast<uint32_t>(bytes.size());
        return tooSmall;
    }
    // An empty view may hold a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    *outLen = static_cast<uint32_t>(bytes.size());
    return kOk;
}

EngineResult deliverText(const std::string_view text, uint8_t *out, uint32_t *outLen) {
    // The zero counts towards the capacity but not towards the length reported on success: "V3"
    // needs 3 and then reports 2.
    const size_t needed = text.size() + 1;
    if (needed > 0xFFFFFFFFu) return kErrArgument;
    if (*outLen < needed) {
        *outLen = static_cast<uint32_t>(needed);
        return kErrBufferTooSmall;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    *outLen = static_cast<uint32_t>(text.size());
    return kOk;
}

namespace {

// The high nibble comes first and leading zeros stay, so the bytes 0A 1F give "0a1f".
std::string hexLower(const unsigned char *p, size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 0x0F];
    }
    return out;
}

// Names the algorithm of the outer signatureAlgorithm field. Without one obj stays null, which
// OBJ_obj2nid maps to NID_undef and dottedOid to an empty text.
std::string signatureAlgorithmName(const X509 *x) {
    const X509_ALGOR *alg = nullptr;
    X509_get0_signature(nullptr, &alg, x);
    const ASN1_OBJECT *obj = nullptr;
    if (alg) X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    const int nid = OBJ_obj2nid(obj);
    if (nid != NID_undef)
        if (const char *ln = OBJ_nid2ln(nid)) return ln;
    return dottedOid(obj);
}

// The subjectPublicKey BIT STRING as DER: tag, length, unused-bit octet and
// content.
EngineResult publicKeyBits(const X509 *x, std::string *out) {
    const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(x);
    if (!bits) return kErrNoPublicKey;
    // The call with a null target only measures. The second call writes and moves its pointer past
    // the output, so it gets the copy p.
    const int n = i2d_ASN1_BIT_STRING(bits, nullptr);
    if (n <= 0) return kErrNoPublicKey;
    out->resize(static_cast<size_t>(n));
    auto *p = reinterpret_cast<unsigned char *>(out->data());
    i2d_ASN1_BIT_STRING(bits, &p);
    return kOk;
}

EngineResult infoOf(const X509 *x, uint32_t type, std::string *out) {
    switch (type) {
    case kCertInfoVersion: {
        char v[32];
        // The encoded version counts from zero: a stored 2 prints as "V3".
        std::snprintf(v, sizeof v, "V%ld", X509_get_version(x) + 1);
        *out = v;
        return kOk;
    }
    case kCertInfoSerial: {
        const ASN1_INTEGER *s = X509_get0_serialNumber(x);
        *out = hexLower(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
        return kOk;
    }
    case kCertInfoSignatureAlg: *out = signatureAlgorithmName(x); return kOk;
    case kCertInfoIssuer: *out = nameText(X509_get_issuer_name(x)); return kOk;
    case kCertInfoValidity: *out = validityText(x); return kOk;
    case kCertInfoSubject: *out = nameText(X509_get_subject_name(x)); return kOk;
    case kCertInfoPublicKeyBits: return publicKeyBits(x, out);
    default: return kErrUnsupported;
    }
}

}  // namespace

EngineResult certificateInfo(const uint8_t *der, uint32_t derLen, uint32_t type, std::string *out) {
    if (!der || !derLen || !out) {
        TEVO_ELOG_RV("TEVO_Openssl_GetCertificateInfo", kErrArgument);
        return kErrArgument;
    }
    X509Ptr x = parseCert(der, derLen);
    if (!x) {
        TEVO_ELOG_RV("TEVO_Openssl_GetCertificateInfo, d2i_X509", kErrCertParse);
        return kErrCertParse;
    }
    // The type is judged only here, after parsing, so an unknown type with an unparsable
    // certificate reports kErrCertParse, not kErrUnsupported.
    EngineResult rv = infoOf(x.get(), type, out);
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_GetCertificateInfo", rv);
    return rv;
}

EngineResult nameValues(const uint8_t *der, uint32_t derLen, uint32_t type, std::string *out) {
    int nid = NID_undef;
    bool issuer = false;
    // The high digit picks the name, 2 for the issuer and 3 for the subject. An unlisted type
    // leaves nid undefined and is refused below, before any parsing.
    switch (type) {
    case 0x21: nid = NID_commonName; issuer = true; break;
    case 0x22: nid = NID_organizationName; issuer = true; break;
    case 0x23: nid = NID_organizationalUnitName; issuer = true; break;
    case 0x31: nid = NID_commonName; break;
    case 0x32: nid = NID_organizationName; break;
    case 0x33: nid = NID_organizationalUnitName; break;
    case 0x34: nid = NID_pkcs9_emailAddress; break;
    default: break;
    }
    if (!der || !derLen || !out || nid == NID_undef) {
        TEVO_ELOG_RV("TEVO_Openssl_GetDN", kErrArgument);
        return kErrArgument;
    }
    X509Ptr x = parseCert(der, derLen);
    if (!x) {
        TEVO_ELOG_RV("TEVO_Openssl_GetDN, d2i_X509", kErrCertParse);
        return kErrCertParse;
    }
    const X509_NAME *name = issuer ? X509_get_issuer_name(x.get()) : X509_get_subject_name(x.get());
    out->clear();
    // Tracked apart from the text because an attribute with an empty value still counts: an empty
    // value followed by "B" gives "\nB", not kErrNotInCert.
    bool found = false;
    // The search starts after the index it is given, so -1 includes the first entry and each hit
    // is the next starting point. A negative result ends the loop.
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
        if (found) *out += '\n';
        *out += valueToGbk(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
        found = true;
    }
    if (!found) {
        TEVO_ELOG_RV("TEVO_Openssl_GetDN, no such attribute", kErrNotInCert);
        return kErrNotInCert;
    }
    return kOk;
}

}  // namespace tevo::engine::cert

using namespace tevo::engine;
using namespace tevo::engine::cert;

EngineResult TEVO_Openssl_GetCertificateInfo(const uint8_t *pucCert, uint32_t uiCertLen, uint32_t uiType,
                                             uint8_t *pucOut, uint32_t *puiOutLen) {
    // TEVO_ELOG_SITE expands to three arguments: label, file and line. Both lambdas run before
    // this call returns, so the parameters they capture by reference are still alive.
    return intoCallerBuffer(
        TEVO_ELOG_SITE("TEVO_Openssl_GetCertificateInfo"), pucOut, puiOutLen,
        [&](std::string *info) { return certificateInfo(pucCert, uiCertLen, uiType, info); },
        [&](std::string_view info, uint8_t *out, uint32_t *outLen) {
            // The public key bits go without a terminator, and too small a
            // buffer for them is an argument error.
            return uiType == kCertInfoPublicKeyBits ? deliverBytes(info, kErrArgument, out, outLen)
                                                    : deliverText(info, out, outLen);
        });
}

EngineResult TEVO_Openssl_GetDN(const uint8_t *pucCert, uint32_t uiCertLen, uint32_t uiType, uint8_t *pucOut,
                                uint32_t *puiOutLen) {
    return intoCallerBuffer(
        TEVO_ELOG_SITE("TEVO_Openssl_GetDN"), pucOut, puiOutLen,
        [&](std::string *text) { return nameValues(pucCert, uiCertLen, uiType, text); }, deliverText);
}
