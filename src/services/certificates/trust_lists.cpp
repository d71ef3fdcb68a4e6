// The root and CA lists of the configuration, and the issuer search in them.
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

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

// The trust lists decoded and parsed once per configuration and kept: the
// issuer search of every later call with the same list (same texts) finds
// each entry's DER, X509, subject key identifier and subject name ready.
// Entries are prepared on first use, in list order, as the search reaches
// them; one that fails to decode is not kept, so that every search that
// reaches it decodes it again and fails and logs as before.
struct CachedEntry {
    bool decoded = false;
    certs::ListCert cert;  // its X509 stays empty when the DER does not parse
    bool skidDone = false, skidOk = false;
    std::string skid;  // the subject key identifier's pairs
    bool nameDone = false;
    std::string subject;
};

struct CachedList {
    std::vector<std::string> texts;
    std::vector<CachedEntry> entries;
};

// A few lists (the root and CA lists of a configuration or two), replaced in
// turn.  Never destroyed: its X509s must not be freed after OpenSSL's own
// clean-up at process exit.
struct TrustCache {
    std::mutex mu;
    std::array<std::unique_ptr<CachedList>, 4> slots;
    size_t next = 0;

    CachedList &listFor(const std::vector<std::string> &texts) {
        for (auto &slot : slots)
            if (slot && slot->texts == texts) return *slot;
        auto fresh = std::make_unique<CachedList>();
        fresh->texts = texts;
        fresh->entries.resize(texts.size());
        std::unique_ptr<CachedList> &slot = slots[next];
        next = (next + 1) % slots.size();
        slot = std::move(fresh);
        return *slot;
    }
};

TrustCache &trustCache() {
    static TrustCache *cache = new TrustCache;
    return *cache;
}

class Entries {
public:
    explicit Entries(CachedList &list) : list_(list) {}
    size_t size() const { return list_.entries.size(); }
    // Entry i decoded (false, and *rv set, when it is not Base64 or too long).
    bool get(size_t i, CachedEntry **entry, uint32_t *rv) {
        CachedEntry &c = list_.entries[i];
        if (!c.decoded) {
            CertBytes der;
            EngineResult e = certs::decodeEntry(list_.texts[i], kMaxChainCertLen, &der);
            if (e != engine::kOk) {
                TEVO_LOG_ERR("findCACert, TEVO_Openssl_Base64Decode rv = %d\n", e);
                *rv = SAR_CertEncodeErr;
                return false;
            }
            c.cert.der = std::move(der);
            c.cert.x = engine::cert::parseCert(c.cert.der.data(), static_cast<uint32_t>(c.cert.der.size()));
            c.decoded = true;
        }
        *entry = &c;
        return true;
    }

private:
    CachedList &list_;
};

// Result of one pass over the list.
enum class Search { Found, NotFound, Failed };

Search byKeyId(const std::string &akid, Entries &entries, size_t *found, uint32_t *rv) {
    for (size_t i = 0; i < entries.size(); ++i) {
        CachedEntry *ca = nullptr;
        if (!entries.get(i, &ca, rv)) return Search::Failed;
        if (!ca->cert.x) return Search::NotFound;  // the name search takes over
        if (!ca->skidDone) {
            std::string skid;
            ca->skidOk = engine::cert::extensionsText(ca->cert.x.get(), engine::cert::oidOfKind(kExtSubjectKeyId),
                                                      &skid) == engine::kOk;
            if (ca->skidOk) ca->skid = subjectKeyIdPairs(skid);
            ca->skidDone = true;
        }
        if (!ca->skidOk) return Search::NotFound;
        if (ca->skid == akid) {
            *found = i;
            return Search::Found;
        }
    }
    return Search::NotFound;
}

Search byName(const std::string &issuer, Entries &entries, size_t *found, uint32_t *rv) {
    for (size_t i = 0; i < entries.size(); ++i) {
        CachedEntry *ca = nullptr;
        if (!entries.get(i, &ca, rv)) return Search::Failed;
        if (!ca->cert.x) return Search::NotFound;
        if (!ca->nameDone) {
            ca->subject = engine::cert::nameText(X509_get_subject_name(ca->cert.x.get()));
            ca->nameDone = true;
        }
        if (ca->subject == issuer) {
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
    TrustCache &cache = trustCache();
    std::lock_guard<std::mutex> lock(cache.mu);
    Entries entries(cache.listFor(list));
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
    CachedEntry *entry = nullptr;
    entries.get(found, &entry, &rv);
    // The caller gets its own copy of the DER and a reference to the kept X509.
    X509_up_ref(entry->cert.x.get());
    out->x.reset(entry->cert.x.get());
    out->der = entry->cert.der;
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
