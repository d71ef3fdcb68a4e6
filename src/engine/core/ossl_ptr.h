// The engine's owning pointers.  Every OpenSSL object the engine holds, and
// every engine record with a free function of its own, is held through the
// one deleter template of base/ossl_ptr.h; the OpenSSL ones are named once
// here.  Plain records of running or secret state are wiped when freed.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <memory>

#include "base/ossl_ptr.h"

namespace tevo::engine {

using base::OsslPtr;

using base::BnCtxPtr;
using base::BnPtr;
using base::DecoderCtxPtr;
using base::EcdsaSigPtr;
using base::EcPointPtr;
using base::EvpCipherCtxPtr;
using base::EvpCipherPtr;
using base::EvpMdCtxPtr;
using base::EvpPkeyCtxPtr;
using base::EvpPkeyPtr;
using base::ParamBldPtr;
using base::ParamPtr;
using base::SecretBnPtr;
using base::X509CrlPtr;
using base::X509Ptr;

namespace detail {
inline void opensslFree(unsigned char *p) { OPENSSL_free(p); }
}  // namespace detail

using AkidPtr = OsslPtr<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using BioPtr = OsslPtr<BIO, BIO_free>;
using EvpEncodeCtxPtr = OsslPtr<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free>;
using OctetStringPtr = OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using OsslBytesPtr = OsslPtr<unsigned char, detail::opensslFree>;

// A plain record (a digest's running state, a key schedule) that is wiped
// before it is freed.
template <typename T>
struct WipeDelete {
    void operator()(T *p) const {
        OPENSSL_cleanse(p, sizeof *p);
        delete p;
    }
};
template <typename T>
using WipedPtr = std::unique_ptr<T, WipeDelete<T>>;

}  // namespace tevo::engine
