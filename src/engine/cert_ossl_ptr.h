// Owning pointers for the OpenSSL objects of the certificate code.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "base/ossl_ptr.h"

namespace tevo::engine::cert {

namespace detail {
inline void freeBytes(unsigned char *p) { OPENSSL_free(p); }
}  // namespace detail

using base::X509Ptr;
using CrlPtr = base::X509CrlPtr;
using BioPtr = base::OsslPtr<BIO, BIO_free>;
using PkeyPtr = base::EvpPkeyPtr;
using OsslBytesPtr = base::OsslPtr<unsigned char, detail::freeBytes>;
using AkidPtr = base::OsslPtr<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using OctetStringPtr = base::OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

// d2i over exactly the given bytes; empty when they do not parse.
X509Ptr parseCert(const uint8_t *der, uint32_t len);
CrlPtr parseCrl(const uint8_t *der, uint32_t len);

// Everything written to a memory BIO so far.
std::string bioText(BIO *bio);

}  // namespace tevo::engine::cert
