// Minting test certificates: SM2 (SM3 with the signer ID set explicitly) and
// RSA (SHA-256 or SHA-1), from a struct of options with usable defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "pki/keys.h"
#include "pki/names.h"
#include "pki/signing.h"
#include "pki/times.h"

namespace tevo::pki {

// Key usage bits; bit i here is bit i of the KeyUsage BIT STRING.
namespace ku {
inline constexpr uint32_t DigitalSignature = 1u << 0;
inline constexpr uint32_t NonRepudiation = 1u << 1;
inline constexpr uint32_t KeyEncipherment = 1u << 2;
inline constexpr uint32_t DataEncipherment = 1u << 3;
inline constexpr uint32_t KeyAgreement = 1u << 4;
inline constexpr uint32_t KeyCertSign = 1u << 5;
inline constexpr uint32_t CrlSign = 1u << 6;
inline constexpr uint32_t EncipherOnly = 1u << 7;
inline constexpr uint32_t DecipherOnly = 1u << 8;
}  // namespace ku

struct ExtraExtension {
    std::string oid;  // dotted OID or short name
    Bytes der;        // the extnValue contents (DER of the extension's value)
    bool critical = false;
};

struct CertOptions {
    Name subject = Name::common("Tevo Test Subject");
    // Issuer name; by default the issuer certificate's subject (or, when
    // self-signed, the subject).  Setting it lets a test forge a mismatch.
    std::optional<Name> issuerName;
    Bytes serial;  // big-endian; empty gives 16 random bytes (positive)
    TimePoint notBefore = fromNow(-3600);
    TimePoint notAfter = fromNow(365 * kDay);
    std::optional<uint32_t> keyUsage;  // ku:: bits; absent when unset
    bool keyUsageCritical = true;
    std::optional<bool> ca;            // basicConstraints cA; absent when unset
    std::optional<int> pathLen;
    bool basicConstraintsCritical = true;
    bool subjectKeyId = true;          // SHA-1 of the subject public key unless a value is given
    std::optional<Bytes> subjectKeyIdValue;
    bool authorityKeyId = true;        // issuer's subject key id (or SHA-1 of its key)
    std::optional<Bytes> authorityKeyIdValue;
    std::vector<ExtraExtension> extensions;  // added last, in order
    Digest digest = Digest::Default;   // SM3 for SM2, SHA-256 for RSA
    std::string sm2Id = kDefaultSm2Id;
};

class Certificate {
public:
    static Certificate fromDer(const Bytes &der);
    static Certificate fromPem(const std::string &pem);
    static Certificate adopt(X509 *x);

    X509 *get() const { return x_.get(); }
    Bytes der() const;
    std::string pem() const;
    Bytes serial() const;
    std::string subjectText() const;  // RFC 2253
    std::string issuerText() const;
    Key publicKey() const;
    std::optional<Bytes> subjectKeyId() const;

    // Signature check against `issuerKey` (SM2 with `sm2Id`).
    bool isSignedBy(const Key &issuerKey, const std::string &sm2Id = kDefaultSm2Id) const;

private:
    explicit Certificate(std::shared_ptr<X509> x) : x_(std::move(x)) {}
    std::shared_ptr<X509> x_;
};

Certificate selfSigned(const Key &key, const CertOptions &options = {});
Certificate issue(const Key &subjectKey, const Certificate &issuerCert, const Key &issuerKey,
                  const CertOptions &options = {});

Bytes serialFromU64(uint64_t value);
// SHA-1 over the subjectPublicKey BIT STRING contents (RFC 5280 method 1).
Bytes keyIdentifierOf(const Key &key);

// Writes DER / PEM files (for the openssl command line).
void writeDer(const std::string &path, const Bytes &der);

}  // namespace tevo::pki
