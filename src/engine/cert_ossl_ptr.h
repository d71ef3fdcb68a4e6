// Owning pointers for the OpenSSL objects of the certificate code.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "engine/sm2_ossl_ptr.h"

namespace tevo::engine::cert {

using sm2::X509Ptr;

struct CrlFree {
    void operator()(X509_CRL *p) const { X509_CRL_free(p); }
};
struct BioFree {
    void operator()(BIO *p) const { BIO_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct OsslFree {
    void operator()(void *p) const { OPENSSL_free(p); }
};
struct AkidFree {
    void operator()(AUTHORITY_KEYID *p) const { AUTHORITY_KEYID_free(p); }
};
struct OctetStringFree {
    void operator()(ASN1_OCTET_STRING *p) const { ASN1_OCTET_STRING_free(p); }
};

using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using OsslBytesPtr = std::unique_ptr<unsigned char, OsslFree>;
using AkidPtr = std::unique_ptr<AUTHORITY_KEYID, AkidFree>;
using OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, OctetStringFree>;

// d2i over exactly the given bytes; empty when they do not parse.
X509Ptr parseCert(const uint8_t *der, uint32_t len);
CrlPtr parseCrl(const uint8_t *der, uint32_t len);

// Everything written to a memory BIO so far.
std::string bioText(BIO *bio);

}  // namespace tevo::engine::cert
