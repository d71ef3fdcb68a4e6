/*
 * Prepares OpenSSL signing contexts and checks finished signatures. signContext takes the digest
 * from its caller, whereas verifyDetached derives it from the signature's algorithm identifier.
 * Both set the SM2 ID after initialising the context and before any data is hashed, because the ID
 * is part of what SM2 digests.
 */
#include "pki/signing.h"

#include <openssl/err.h>
#include <openssl/objects.h>

namespace tevo::pki {

namespace {

const char *digestName(const Key &signer, Digest digest) {
    switch (digest) {
    case Digest::Sm3: return "SM3";
    case Digest::Sha256: return "SHA256";
    case Digest::Sha1: return "SHA1";
    case Digest::Default: break;
    }
    return signer.type() == KeyType::Sm2 ? "SM3" : "SHA256";
}

void setSm2Id(EVP_PKEY_CTX *pctx, const std::string &sm2Id) {
    require(EVP_PKEY_CTX_set1_id(pctx, sm2Id.data(), static_cast<int>(sm2Id.size())) > 0, "EVP_PKEY_CTX_set1_id");
}

}  // namespace

MdCtxPtr signContext(const Key &signer, Digest digest, const std::string &sm2Id) {
    if (!signer.hasPrivate()) throw PkiError("test PKI: signer has no private key");
    MdCtxPtr mctx(EVP_MD_CTX_new());
    require(mctx != nullptr, "EVP_MD_CTX_new");
    EVP_PKEY_CTX *pctx = nullptr;  // owned by mctx
    require(EVP_DigestSignInit_ex(mctx.get(), &pctx, digestName(signer, digest), nullptr, nullptr, signer.get(),
                                  nullptr) == 1,
            "EVP_DigestSignInit_ex");
    if (signer.type() == KeyType::Sm2) setSm2Id(pctx, sm2Id);
    return mctx;
}

bool verifyDetached(const Bytes &tbs, const ASN1_BIT_STRING *signature, const X509_ALGOR *sigAlg,
                    const Key &signer, const std::string &sm2Id) {
    const ASN1_OBJECT *algOid = nullptr;
    X509_ALGOR_get0(&algOid, nullptr, nullptr, sigAlg);
    int mdNid = NID_undef, pkNid = NID_undef;
    // Splits the signature OID into digest and key algorithm, e.g. sha256WithRSAEncryption into
    // SHA256 and RSA. An OID OpenSSL does not know counts as a failed check.
    if (!OBJ_find_sigid_algs(OBJ_obj2nid(algOid), &mdNid, &pkNid)) return false;
    MdCtxPtr mctx(EVP_MD_CTX_new());
    require(mctx != nullptr, "EVP_MD_CTX_new");
    EVP_PKEY_CTX *pctx = nullptr;
    if (EVP_DigestVerifyInit_ex(mctx.get(), &pctx, OBJ_nid2sn(mdNid), nullptr, nullptr, signer.get(), nullptr) != 1) {
        // A failed check is an ordinary result here, so its queued errors are dropped before they
        // can show up in a later OpenSSL error report.
        ERR_clear_error();
        return false;
    }
    if (signer.type() == KeyType::Sm2) setSm2Id(pctx, sm2Id);
    int rc = EVP_DigestVerify(mctx.get(), ASN1_STRING_get0_data(signature),
                              static_cast<size_t>(ASN1_STRING_length(signature)), tbs.data(), tbs.size());
    ERR_clear_error();
    // A mismatch gives 0 and other failures may be negative, so only 1 counts.
    return rc == 1;
}

}  // namespace tevo::pki
