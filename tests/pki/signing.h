// Signing and signature checks shared by certificates and CRLs.  SM2
// signatures always carry the signer ID explicitly on the OpenSSL context.
#pragma once

#include <string>

#include "pki/keys.h"
#include "pki/ossl_ptr.h"

namespace tevo::pki {

inline constexpr const char *kDefaultSm2Id = "1234567812345678";

enum class Digest { Default, Sm3, Sha256, Sha1 };

// A digest-sign context ready for X509_sign_ctx / X509_CRL_sign_ctx.
// Default digest: SM3 for SM2 keys, SHA-256 for RSA keys.
MdCtxPtr signContext(const Key &signer, Digest digest, const std::string &sm2Id);

// Checks `signature` over `tbs` made with the algorithm `sigAlg` by `signer`.
bool verifyDetached(const Bytes &tbs, const ASN1_BIT_STRING *signature, const X509_ALGOR *sigAlg,
                    const Key &signer, const std::string &sm2Id);

}  // namespace tevo::pki
