// Owning pointers for the OpenSSL objects the token uses.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/core_names.h>

#include <memory>

namespace softskf {

// Takes the free function as a template value, so the deleter has no state and no pointer has to
// be handed to each smart pointer. unique_ptr skips the deleter when it holds null, so Fn runs on
// live objects.
template <auto Fn>
struct OsslDeleter {
    // T is deduced at the call, so pairing a pointer type with a free function that does not
    // accept it fails to compile.
    template <class T>
    void operator()(T *p) const { Fn(p); }
};

// OPENSSL_free is a macro and cannot be a template argument, so this function stands in for it.
inline void opensslFree(void *p) { OPENSSL_free(p); }

using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<EVP_PKEY_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OsslDeleter<EVP_CIPHER_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslDeleter<EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, OsslDeleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, OsslDeleter<BN_CTX_free>>;
using EcGroupPtr = std::unique_ptr<EC_GROUP, OsslDeleter<EC_GROUP_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, OsslDeleter<EC_POINT_clear_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OsslDeleter<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OsslDeleter<OSSL_PARAM_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslDeleter<ECDSA_SIG_free>>;
using OsslBytesPtr = std::unique_ptr<uint8_t, OsslDeleter<opensslFree>>;

}  // namespace softskf
