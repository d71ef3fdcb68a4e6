// Certificate information and extension queries.
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "base/log.h"
#include "engine/cert/cert_ext.h"
#include "engine/cert/cert_info.h"
#include "engine/cert/cert_parse.h"
#include "saf.h"
#include "services/certificates/certificates.h"

namespace tevo::services {

namespace {

// The array's terminating NUL is not part of the OID, so the lookup below passes sizeof minus 1 as
// the length.
constexpr char kCertKindOid[] = "1.2.86.21.1.3";

// SAF information types answered by the engine's information types.
bool engineTypeOf(uint32_t infoType, uint32_t *engineType) {
    // Type 3 has no entry here, and 8 and 9 are answered elsewhere, so all three return false.
    // *engineType is written only when the result is true.
    switch (infoType) {
    case 1: *engineType = kCertInfoVersion; return true;
    case 2: *engineType = kCertInfoSerial; return true;
    case 4: *engineType = kCertInfoSignatureAlg; return true;
    case 5: *engineType = kCertInfoIssuer; return true;
    case 6: *engineType = kCertInfoValidity; return true;
    case 7: *engineType = kCertInfoSubject; return true;
    default: return false;
    }
}

bool startsWith(const std::string &text, const char *prefix) {
    // compare() clamps the count to the text's length, so a text shorter than the prefix, even an
    // empty one, simply compares unequal.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The short names of the usual signature algorithms.
void shortAlgorithmName(std::string *name) {
    // OpenSSL names SM3 with SM2 "SM2-with-SM3"; libraries without a name
    // for it give the dotted OID.
    const char *sm2Name = OBJ_nid2ln(NID_SM2_with_SM3);
    // The RSA names are matched as prefixes in both spellings of "with", so text after the name
    // does not matter. The SM2 long name must match exactly, and only when the library knows one,
    // since OBJ_nid2ln gives null for an unknown NID. A name that matches nothing stays as it was.
    if (startsWith(*name, "sha1WithRSAEncryption") || startsWith(*name, "sha1withRSAEncryption"))
        *name = "sha1RSA";
    else if (startsWith(*name, "sha256WithRSAEncryption") || startsWith(*name, "sha256withRSAEncryption"))
        *name = "sha256RSA";
    else if (startsWith(*name, "1.2.156.10197.1.501") || (sm2Name && *name == sm2Name))
        *name = "SM3WithSM2";
}

char certKindDigit(const std::string &code) {
    static const struct {
        const char *code;
        char digit;
    } kKinds[] = {{"01", '1'}, {"11", '1'}, {"12", '1'}, {"91", '1'}, {"95", '1'}, {"02", '2'}, {"20", '2'},
                  {"90", '2'}, {"10", '3'}, {"21", '4'}, {"80", '5'}, {"04", '6'}, {"70", '6'}};
    for (const auto &k : kKinds)
        if (code == k.code) return k.digit;
    // An unlisted code is not an error: its kind becomes "A00".
    return '0';
}

uint32_t parsed(const uint8_t *cert, uint32_t certLen, engine::cert::X509Ptr *x) {
    *x = engine::cert::parseCert(cert, certLen);
    // Callers test the result as a condition, which relies on SAR_Ok being 0.
    return *x ? SAR_Ok : SAR_CertEncodeErr;
}

}  // namespace

uint32_t getCertPublicKey(const uint8_t *cert, uint32_t certLen, CertBytes *out) {
    engine::cert::X509Ptr x;
    if (uint32_t rv = parsed(cert, certLen, &x)) return rv;
    // The bit string still belongs to the X509, so x has to stay alive until its bytes have been
    // copied into out.
    const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(x.get());
    if (!bits) return SAR_CertEncodeErr;
    const uint8_t *data = ASN1_STRING_get0_data(bits);
    const auto len = static_cast<size_t>(ASN1_STRING_length(bits));
    // OpenSSL keeps the unused-bit count in the flags.
    const uint8_t unused = (bits->flags & ASN1_STRING_FLAG_BITS_LEFT) ? static_cast<uint8_t>(bits->flags & 0x07) : 0;
    out->clear();
    // With 3 unused bits the output is 0x03 followed by the key bytes; with none it is the key
    // bytes alone.
    if (unused) out->push_back(unused);
    out->insert(out->end(), data, data + len);
    return SAR_Ok;
}

uint32_t getCertExtensions(const uint8_t *cert, uint32_t certLen, CertBytes *out) {
    engine::cert::X509Ptr x;
    if (uint32_t rv = parsed(cert, certLen, &x)) return rv;
    // Clearing comes before the test for extensions, so a certificate without them yields SAR_Ok
    // and an empty result rather than the caller's old bytes.
    out->clear();
    const STACK_OF(X509_EXTENSION) *exts = X509_get0_extensions(x.get());
    if (!exts || sk_X509_EXTENSION_num(exts) == 0) return SAR_Ok;
    // The first call, with a null target, only measures the encoding; the second writes it. That
    // call advances the pointer it is given, hence the separate variable p.
    const int n = i2d_X509_EXTENSIONS(const_cast<STACK_OF(X509_EXTENSION) *>(exts), nullptr);
    if (n <= 0) return SAR_CertEncodeErr;
    out->resize(static_cast<size_t>(n));
    unsigned char *p = out->data();
    i2d_X509_EXTENSIONS(const_cast<STACK_OF(X509_EXTENSION) *>(exts), &p);
    return SAR_Ok;
}

uint32_t TEVO_Ext_GetCertType(const uint8_t *cert, uint32_t certLen, uint32_t infoType, std::string *out) {
    if (!cert || !out) {
        TEVO_LOG_ERR("[In Get_ParseData] cert or info is NULL\n");
        return SAR_IndataErr;
    }
    std::string text;
    EngineResult e = engine::cert::extensionInfo(cert, certLen, kExtByOid,
                                                 reinterpret_cast<const uint8_t *>(kCertKindOid),
                                                 sizeof kCertKindOid - 1, &text);
    // The value prints as its raw bytes: the unprintable tag and length
    // octets as '.', then the text.
    const std::string s = !text.empty() && text[0] == '.' ? text.substr(std::min<size_t>(2, text.size())) : text;
    // Two leading characters are dropped when the text starts with '.', so such a text needs at
    // least seven characters to pass. Five must remain in s because the code is read from
    // positions 3 and 4.
    if (e != engine::kOk || text.size() < 5 || s.size() < 5) {
        TEVO_LOG_ERR("S_SAF_GetExtTypeInfo, TEVO_Openssl_GetCertExtInfo rv = %d snLen = %u\n", e,
                     static_cast<uint32_t>(text.size()));
        return SAR_CertEncodeErr;
    }
    // For s = "abc02xyz" the code is "02", its digit is '2' and the kind is "A02"; type 0x10003
    // then gives "A02-02".
    const std::string code = s.substr(3, 2);
    const std::string kind = std::string("A0") + certKindDigit(code);
    switch (infoType) {
    case 0x10001: *out = kind; break;
    case 0x10002: *out = code; break;
    case 0x10003: *out = kind + "-" + code; break;
    case 0x10004: *out = s; break;
    // The type is examined only after the extension has been read, so a certificate without a
    // usable extension reports SAR_CertEncodeErr even for an unsupported type.
    default: return SAR_NotSupportYetErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_GetCertificateInfo(const SafAppHandle *, const uint8_t *cert, uint32_t certLen, uint32_t infoType,
                                  std::string *out) {
    uint32_t engineType = 0;
    // The type alone selects the source, and the groups do not overlap: engine fields first, then
    // raw bytes, name values and the certificate-kind extension. What none of them claims falls
    // through to the error at the end.
    if (engineTypeOf(infoType, &engineType)) {
        EngineResult e = engine::cert::certificateInfo(cert, certLen, engineType, out);
        if (e != engine::kOk) {
            TEVO_LOG_ERR("S_AF_GetCertificateInfo, TEVO_Openssl_GetCertificateInfo rv = %d uiCertificateLen %u type = %d\n",
                         e, certLen, static_cast<int>(engineType));
            return SAR_CertEncodeErr;
        }
        // Only the signature algorithm is rewritten, in place; the other engine texts go out
        // unchanged.
        if (infoType == 4) shortAlgorithmName(out);
        return SAR_Ok;
    }
    if (infoType == 8 || infoType == 9) {
        CertBytes bytes;
        uint32_t rv = infoType == 8 ? getCertPublicKey(cert, certLen, &bytes) : getCertExtensions(cert, certLen, &bytes);
        if (rv != SAR_Ok) {
            TEVO_LOG_ERR(infoType == 8 ? "S_SAF_GetCertificateInfo, getCertPublicKey rv = 0x%08X\n"
                                       : "S_SAF_GetCertificateInfo, getCertExtensions rv = 0x%08X\n",
                         rv);
            return rv;
        }
        // The string serves as a byte container here: it may hold zero bytes, so its size, not a
        // terminator, gives the length.
        out->assign(bytes.begin(), bytes.end());
        return SAR_Ok;
    }
    // These types go to the engine under their own numbers, without the mapping used above. Values
    // in the gap, such as 0x24, are unsupported.
    if ((infoType >= 0x21 && infoType <= 0x23) || (infoType >= 0x31 && infoType <= 0x34)) {
        EngineResult e = engine::cert::nameValues(cert, certLen, infoType, out);
        if (e != engine::kOk) {
            TEVO_LOG_ERR("S_AF_GetCertificateInfo, TEVO_Openssl_GetCertDN rv = %d uiCertificateLen %u type = %d\n", e,
                         certLen, static_cast<int>(infoType));
            return SAR_CertEncodeErr;
        }
        return SAR_Ok;
    }
    if (infoType >= 0x10001 && infoType <= 0x10004) {
        uint32_t rv = TEVO_Ext_GetCertType(cert, certLen, infoType, out);
        if (rv != SAR_Ok) {
            TEVO_LOG_ERR("S_AF_GetCertificateInfo, TEVO_Ext_GetCertType rv = %d uiCertificateLen %u type = %d\n",
                         static_cast<int>(rv), certLen, static_cast<int>(infoType));
            // The detailed code survives only in the log; the caller sees SAR_CertEncodeErr for
            // every failure of the kind query, including a null argument.
            return SAR_CertEncodeErr;
        }
        return SAR_Ok;
    }
    TEVO_LOG_ERR("S_AF_GetCertificateInfo, unsupport uiInfoType = %d\n", static_cast<int>(infoType));
    return SAR_NotSupportYetErr;
}

uint32_t S_SAF_GetExtTypeInfo(const SafAppHandle *, const uint8_t *cert, uint32_t certLen, uint32_t extType,
                              const uint8_t *oid, uint32_t oidLen, std::string *out) {
    // The range test relies on kExtAuthorityKeyId being the lowest kind and kExtByOid the highest.
    if (extType < kExtAuthorityKeyId || extType > kExtByOid) {
        TEVO_LOG_ERR("S_SAF_GetExtTypeInfo, unsupport uiInfoType = %d\n", static_cast<int>(extType));
        return SAR_NotSupportYetErr;
    }
    EngineResult e = engine::cert::extensionInfo(cert, certLen, extType, oid, oidLen, out);
    if (e == engine::kOk) return SAR_Ok;
    TEVO_LOG_ERR("S_SAF_GetExtTypeInfo, TEVO_Openssl_GetCertExtInfo rv = %d\n", e);
    // An absent extension gets its own code so that callers can tell it from a failed query; every
    // other engine error becomes SAR_UnknownErr.
    return e == engine::kErrNotInCert ? SAR_CertExtNotFoundErr : SAR_UnknownErr;
}

}  // namespace tevo::services
