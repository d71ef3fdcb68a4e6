// The root and CA lists of the configuration, and the issuer search in them.
#include <cstring>

#include "base/log.h"
#include "engine/cert_ext.h"
#include "engine/cert_info.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/certificates/engine_calls.h"

namespace tevo::services {

namespace {

uint32_t listEntry(const std::vector<std::string> &list, uint32_t index, const char *routine, const char *countName,
                   CertBytes *out) {
    if (index >= list.size()) {
        TEVO_LOG_ERR("%s, uiIndex is bigger than %s,%s = %u\n", routine, countName, countName,
                     static_cast<uint32_t>(list.size()));
        return SAR_CertNotFoundErr;
    }
    EngineResult rv = certs::decodeEntry(list[index], kMaxListCertLen, out);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("%s, TEVO_Openssl_Base64Decode rv = %d\n", routine, rv);
        return SAR_CertEncodeErr;
    }
    return SAR_Ok;
}

// The hexadecimal pairs of a key identifier text: the subject key
// identifier's " AB:CD" without its space, the authority key identifier's
// " keyid:AB:CD\n..." from after "keyid:" up to the line end.
std::string subjectKeyIdPairs(const std::string &text) { return text.rfind(' ', 0) == 0 ? text.substr(1) : text; }

bool authorityKeyIdPairs(const std::string &text, std::string *pairs) {
    static constexpr char kPrefix[] = " keyid:";
    if (text.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
    const size_t end = text.find('\n');
    *pairs = text.substr(sizeof kPrefix - 1, end == std::string::npos ? std::string::npos : end - (sizeof kPrefix - 1));
    return !pairs->empty();
}

// Result of one pass over the list.
enum class Search { Found, NotFound, Failed };

Search byKeyId(const std::string &akid, const std::vector<std::string> &list, CertBytes *out, uint32_t *rv) {
    for (const std::string &entry : list) {
        CertBytes ca;
        EngineResult e = certs::decodeEntry(entry, kMaxChainCertLen, &ca);
        if (e != engine::kOk) {
            TEVO_LOG_ERR("findCACert, TEVO_Openssl_Base64Decode rv = %d\n", e);
            *rv = SAR_CertEncodeErr;
            return Search::Failed;
        }
        std::string skid;
        if (certs::certExt(ca.data(), static_cast<uint32_t>(ca.size()), kExtSubjectKeyId, nullptr, 0, &skid) !=
            engine::kOk)
            return Search::NotFound;  // the name search takes over
        if (subjectKeyIdPairs(skid) == akid) {
            *out = std::move(ca);
            return Search::Found;
        }
    }
    return Search::NotFound;
}

Search byName(const std::string &issuer, const std::vector<std::string> &list, CertBytes *out, uint32_t *rv) {
    for (const std::string &entry : list) {
        CertBytes ca;
        EngineResult e = certs::decodeEntry(entry, kMaxChainCertLen, &ca);
        if (e != engine::kOk) {
            TEVO_LOG_ERR("findCACert, TEVO_Openssl_Base64Decode rv = %d\n", e);
            *rv = SAR_CertEncodeErr;
            return Search::Failed;
        }
        std::string subject;
        if (certs::certInfo(ca.data(), static_cast<uint32_t>(ca.size()), kCertInfoSubject, &subject) != engine::kOk)
            return Search::NotFound;
        if (subject == issuer) {
            *out = std::move(ca);
            return Search::Found;
        }
    }
    return Search::NotFound;
}

}  // namespace

uint32_t S_SAF_GetRootCaCertificateCount(const SafAppHandle *h, uint32_t *count) {
    *count = static_cast<uint32_t>(h->rootCAs.size());
    return SAR_Ok;
}

uint32_t S_SAF_GetCaCertificateCount(const SafAppHandle *h, uint32_t *count) {
    *count = static_cast<uint32_t>(h->CAs.size());
    return SAR_Ok;
}

uint32_t S_SAF_GetRootCaCertificate(const SafAppHandle *h, uint32_t index, CertBytes *out) {
    return listEntry(h->rootCAs, index, "S_SAF_GetRootCaCertificate", "rootCACount", out);
}

uint32_t S_SAF_GetCaCertificate(const SafAppHandle *h, uint32_t index, CertBytes *out) {
    return listEntry(h->CAs, index, "S_SAF_GetCaCertificate", "CACount", out);
}

uint32_t findCACert(const uint8_t *cert, uint32_t certLen, const std::vector<std::string> &list, CertBytes *out) {
    uint32_t rv = SAR_CertNotFoundErr;
    std::string akidText, akid;
    if (certs::certExt(cert, certLen, kExtAuthorityKeyId, nullptr, 0, &akidText) == engine::kOk &&
        authorityKeyIdPairs(akidText, &akid)) {
        switch (byKeyId(akid, list, out, &rv)) {
        case Search::Found: return SAR_Ok;
        case Search::Failed: return rv;
        case Search::NotFound: break;
        }
    }
    std::string issuer;
    EngineResult e = certs::certInfo(cert, certLen, kCertInfoIssuer, &issuer);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("findCACert, TEVO_Openssl_GetCertificateInfo rv = %d\n", e);
        return SAR_CertEncodeErr;
    }
    switch (byName(issuer, list, out, &rv)) {
    case Search::Found: return SAR_Ok;
    case Search::Failed: return rv;
    case Search::NotFound: break;
    }
    return SAR_CertNotFoundErr;
}

}  // namespace tevo::services
