// The root and CA lists of the configuration, and the issuer search in them.
#include <cstring>

#include "base/log.h"
#include "engine/cert/cert_ext.h"
#include "engine/cert/cert_info.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "engine/cert/cert_parse.h"
#include "engine/cert/cert_text.h"
#include "services/certificates/chain_search.h"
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

// The list entries, decoded and parsed once each, on first use.
class Entries {
public:
    explicit Entries(const std::vector<std::string> &list) : list_(list), cache_(list.size()) {}
    size_t size() const { return list_.size(); }
    // Entry i decoded (false, and *rv set, when it is not Base64 or too long);
    // its X509 stays empty when the DER does not parse.
    bool get(size_t i, certs::ListCert **entry, uint32_t *rv) {
        certs::ListCert &c = cache_[i];
        if (c.der.empty()) {
            EngineResult e = certs::decodeEntry(list_[i], kMaxChainCertLen, &c.der);
            if (e != engine::kOk) {
                TEVO_LOG_ERR("findCACert, TEVO_Openssl_Base64Decode rv = %d\n", e);
                *rv = SAR_CertEncodeErr;
                return false;
            }
            c.x = engine::cert::parseCert(c.der.data(), static_cast<uint32_t>(c.der.size()));
        }
        *entry = &c;
        return true;
    }

private:
    const std::vector<std::string> &list_;
    std::vector<certs::ListCert> cache_;
};

// Result of one pass over the list.
enum class Search { Found, NotFound, Failed };

Search byKeyId(const std::string &akid, Entries &entries, size_t *found, uint32_t *rv) {
    for (size_t i = 0; i < entries.size(); ++i) {
        certs::ListCert *ca = nullptr;
        if (!entries.get(i, &ca, rv)) return Search::Failed;
        std::string skid;
        if (!ca->x || engine::cert::extensionsText(ca->x.get(), engine::cert::oidOfKind(kExtSubjectKeyId), &skid) !=
                          engine::kOk)
            return Search::NotFound;  // the name search takes over
        if (subjectKeyIdPairs(skid) == akid) {
            *found = i;
            return Search::Found;
        }
    }
    return Search::NotFound;
}

Search byName(const std::string &issuer, Entries &entries, size_t *found, uint32_t *rv) {
    for (size_t i = 0; i < entries.size(); ++i) {
        certs::ListCert *ca = nullptr;
        if (!entries.get(i, &ca, rv)) return Search::Failed;
        if (!ca->x) return Search::NotFound;
        if (engine::cert::nameText(X509_get_subject_name(ca->x.get())) == issuer) {
            *found = i;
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

namespace certs {

uint32_t findIssuer(const X509 *cert, const std::vector<std::string> &list, ListCert *out) {
    Entries entries(list);
    uint32_t rv = SAR_CertNotFoundErr;
    size_t found = 0;
    Search result = Search::NotFound;
    std::string akidText, akid;
    if (engine::cert::extensionsText(cert, engine::cert::oidOfKind(kExtAuthorityKeyId), &akidText) == engine::kOk &&
        authorityKeyIdPairs(akidText, &akid))
        result = byKeyId(akid, entries, &found, &rv);
    if (result == Search::NotFound)
        result = byName(engine::cert::nameText(X509_get_issuer_name(cert)), entries, &found, &rv);
    if (result == Search::Failed) return rv;
    if (result == Search::NotFound) return SAR_CertNotFoundErr;
    certs::ListCert *entry = nullptr;
    entries.get(found, &entry, &rv);
    *out = std::move(*entry);
    return SAR_Ok;
}

}  // namespace certs

uint32_t findCACert(const uint8_t *cert, uint32_t certLen, const std::vector<std::string> &list, CertBytes *out) {
    engine::cert::X509Ptr x = engine::cert::parseCert(cert, certLen);
    if (!x) {
        TEVO_LOG_ERR("findCACert, TEVO_Openssl_GetCertificateInfo rv = %d\n", engine::kErrCertParse);
        return SAR_CertEncodeErr;
    }
    certs::ListCert issuer;
    uint32_t rv = certs::findIssuer(x.get(), list, &issuer);
    if (rv == SAR_Ok) *out = std::move(issuer.der);
    return rv;
}

}  // namespace tevo::services
