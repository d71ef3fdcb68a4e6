// The demo CA of `saftool init`: SM2 and RSA keys and certificates made
// with OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace saftool::demo {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr generateSm2();
KeyPtr generateRsa(int bits);

// A self-signed CA certificate "CN=<cn>, O=saftool demo" (SM3withSM2 for an
// SM2 key, sha256RSA for RSA), valid from a day ago for ten years.
CertPtr makeCa(EVP_PKEY *key, const std::string &cn);
// A certificate for `subject` issued by the CA, valid from a day ago for two
// years; key usage digitalSignature/nonRepudiation or keyEncipherment/
// dataEncipherment/keyAgreement.
CertPtr issue(EVP_PKEY *subject, const std::string &cn, X509 *caCert, EVP_PKEY *caKey, bool signing);

// PEM files; the private key file is created with mode 0600.
void writeCertificate(const std::string &path, X509 *cert);
void writePrivateKey(const std::string &path, EVP_PKEY *key);

}  // namespace saftool::demo
