// Test CRLs signed by an issuer (SM2 with the signer ID set, or RSA).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "pki/certificate.h"

namespace tevo::pki {

struct RevokedEntry {
    Bytes serial;                    // big-endian
    TimePoint revokedAt = fromNow(-600);
    std::optional<int> reason;       // CRLReason code (CRL_REASON_...); no entry extension when unset
};

struct CrlOptions {
    std::vector<RevokedEntry> revoked;
    TimePoint thisUpdate = fromNow(-600);
    std::optional<TimePoint> nextUpdate = fromNow(7 * kDay);
    std::optional<uint64_t> crlNumber = 1;
    bool authorityKeyId = true;
    Digest digest = Digest::Default;
    std::string sm2Id = kDefaultSm2Id;
};

class Crl {
public:
    static Crl fromDer(const Bytes &der);
    X509_CRL *get() const { return crl_.get(); }
    Bytes der() const;
    std::string pem() const;
    std::vector<Bytes> revokedSerials() const;
    bool isSignedBy(const Key &issuerKey, const std::string &sm2Id = kDefaultSm2Id) const;

private:
    explicit Crl(std::shared_ptr<X509_CRL> c) : crl_(std::move(c)) {}
    std::shared_ptr<X509_CRL> crl_;
};

Crl makeCrl(const Certificate &issuer, const Key &issuerKey, const CrlOptions &options = {});

}  // namespace tevo::pki
