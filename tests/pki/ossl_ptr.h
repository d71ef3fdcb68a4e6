// RAII holders for the OpenSSL objects the test PKI library uses, and the
// error type it throws.  Test-support code: failures throw PkiError so that a
// broken fixture fails the test that uses it with OpenSSL's reason attached.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tevo::pki {

class PkiError : public std::runtime_error {
public:
    explicit PkiError(const std::string &what) : std::runtime_error(what) {}
};

// Throws PkiError naming `what`, with OpenSSL's queued errors appended.
[[noreturn]] void throwOpenssl(const std::string &what);

// Throws unless `ok`; `ok` is typically an OpenSSL result compared against 1.
inline void require(bool ok, const char *what) {
    if (!ok) throwOpenssl(what);
}

template <typename T, void (*Free)(T *)>
struct OsslDeleter {
    void operator()(T *p) const { Free(p); }
};

template <typename T, void (*Free)(T *)>
using OsslPtr = std::unique_ptr<T, OsslDeleter<T, Free>>;

inline void freeOpensslBytes(unsigned char *p) { OPENSSL_free(p); }

using PkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = OsslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtxPtr = OsslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using BignumPtr = OsslPtr<BIGNUM, BN_free>;
using X509Ptr = OsslPtr<X509, X509_free>;
using X509CrlPtr = OsslPtr<X509_CRL, X509_CRL_free>;
using X509RevokedPtr = OsslPtr<X509_REVOKED, X509_REVOKED_free>;
using X509NamePtr = OsslPtr<X509_NAME, X509_NAME_free>;
using X509NameEntryPtr = OsslPtr<X509_NAME_ENTRY, X509_NAME_ENTRY_free>;
using X509ExtensionPtr = OsslPtr<X509_EXTENSION, X509_EXTENSION_free>;
using Asn1ObjectPtr = OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1OctetPtr = OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using Asn1IntegerPtr = OsslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1TimePtr = OsslPtr<ASN1_TIME, ASN1_TIME_free>;
using Asn1BitStringPtr = OsslPtr<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using BasicConstraintsPtr = OsslPtr<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using AuthorityKeyIdPtr = OsslPtr<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using OpensslBytesPtr = OsslPtr<unsigned char, freeOpensslBytes>;
using BioPtr = OsslPtr<BIO, BIO_free_all>;

using Bytes = std::vector<uint8_t>;

// Text written to `obj` through an OpenSSL PEM/print function into a memory BIO.
template <typename T, typename Write>
std::string textOf(T *obj, Write write, const char *what) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get(), obj) != 1) throwOpenssl(what);
    char *data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// DER of `obj` through an OpenSSL i2d function.
template <typename T, typename I2d>
Bytes derOf(T *obj, I2d i2d, const char *what) {
    unsigned char *der = nullptr;
    int len = i2d(obj, &der);
    if (len <= 0 || der == nullptr) throwOpenssl(what);
    OpensslBytesPtr hold(der);
    return Bytes(der, der + len);
}

}  // namespace tevo::pki
