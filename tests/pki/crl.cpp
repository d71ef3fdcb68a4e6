/*
 * Builds signed X.509 v2 CRLs from an issuer certificate, its key and a set of options, and reads
 * them back for checks. makeCrl fills an OpenSSL object field by field, signs it last, then passes
 * the DER through Crl::fromDer, so a built CRL and a loaded one take the same path into a Crl. A
 * Crl holds its object by shared_ptr, so copies share one X509_CRL, and the signature check
 * therefore works on a duplicate.
 */
#include "pki/crl.h"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace tevo::pki {

namespace {

// Goes through a BIGNUM, so leading zero bytes vanish and an empty input becomes 0. The value is
// read as unsigned: 0x80 stays 128, and DER later encodes it as 00 80 to keep it positive.
Asn1IntegerPtr integerOf(const Bytes &bigEndian) {
    BignumPtr bn(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
    require(bn != nullptr, "BN_bin2bn");
    Asn1IntegerPtr i(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    require(i != nullptr, "BN_to_ASN1_INTEGER");
    return i;
}

}  // namespace

Crl makeCrl(const Certificate &issuer, const Key &issuerKey, const CrlOptions &o) {
    X509CrlPtr crl(X509_CRL_new());
    require(crl != nullptr, "X509_CRL_new");
    // Entry and CRL extensions, both added below, are allowed only in version 2.
    require(X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2) == 1, "X509_CRL_set_version");
    require(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.get())) == 1, "CRL issuer");
    Asn1TimePtr thisUpdate = toAsn1Time(o.thisUpdate);
    require(X509_CRL_set1_lastUpdate(crl.get(), thisUpdate.get()) == 1, "thisUpdate");
    if (o.nextUpdate) {
        Asn1TimePtr next = toAsn1Time(*o.nextUpdate);
        require(X509_CRL_set1_nextUpdate(crl.get(), next.get()) == 1, "nextUpdate");
    }
    for (const RevokedEntry &r : o.revoked) {
        X509RevokedPtr rev(X509_REVOKED_new());
        require(rev != nullptr, "X509_REVOKED_new");
        Asn1IntegerPtr serial = integerOf(r.serial);
        Asn1TimePtr when = toAsn1Time(r.revokedAt);
        require(X509_REVOKED_set_serialNumber(rev.get(), serial.get()) == 1 &&
                    X509_REVOKED_set_revocationDate(rev.get(), when.get()) == 1,
                "revoked entry");
        if (r.reason) {
            using EnumPtr = OsslPtr<ASN1_ENUMERATED, ASN1_ENUMERATED_free>;
            EnumPtr reason(ASN1_ENUMERATED_new());
            require(reason && ASN1_ENUMERATED_set(reason.get(), *r.reason) == 1, "CRL reason");
            // The add1 call encodes the value into the extension, so the local reason is still
            // freed at the end of this block.
            require(X509_REVOKED_add1_ext_i2d(rev.get(), NID_crl_reason, reason.get(), 0, 0) == 1, "CRL reason");
        }
        // add0 takes over the pointer only on success. Releasing rev after the check means a
        // failed call still frees the entry.
        require(X509_CRL_add0_revoked(crl.get(), rev.get()) == 1, "X509_CRL_add0_revoked");
        rev.release();  // owned by the CRL now
    }
    if (o.crlNumber) {
        Asn1IntegerPtr number = integerOf(serialFromU64(*o.crlNumber));
        require(X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, number.get(), 0, 0) == 1, "crlNumber");
    }
    if (o.authorityKeyId) {
        std::optional<Bytes> id = issuer.subjectKeyId();
        // The issuer's own subject key identifier is preferred, because a verifier compares the
        // two values when it looks for the issuer. One computed from the key is used only when the
        // certificate has none.
        Bytes keyId = id ? *id : keyIdentifierOf(issuerKey);
        AuthorityKeyIdPtr aki(AUTHORITY_KEYID_new());
        require(aki != nullptr, "AUTHORITY_KEYID_new");
        aki->keyid = ASN1_OCTET_STRING_new();
        require(aki->keyid && ASN1_OCTET_STRING_set(aki->keyid, keyId.data(), static_cast<int>(keyId.size())) == 1,
                "CRL authorityKeyIdentifier");
        require(X509_CRL_add1_ext_i2d(crl.get(), NID_authority_key_identifier, aki.get(), 0, 0) == 1,
                "CRL authorityKeyIdentifier");
    }
    // Sorting reorders the revoked entries by serial number. It has to come before signing, since
    // the signature covers their encoded order.
    require(X509_CRL_sort(crl.get()) == 1, "X509_CRL_sort");
    MdCtxPtr mctx = signContext(issuerKey, o.digest, o.sm2Id);
    require(X509_CRL_sign_ctx(crl.get(), mctx.get()) > 0, "X509_CRL_sign_ctx");
    return Crl::fromDer(derOf(crl.get(), i2d_X509_CRL, "i2d_X509_CRL"));
}

Crl Crl::fromDer(const Bytes &der) {
    const unsigned char *p = der.data();
    X509_CRL *c = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (!c) throwOpenssl("CRL DER");
    return Crl(std::shared_ptr<X509_CRL>(c, X509_CRL_free));
}

Bytes Crl::der() const {
    return derOf(crl_.get(), i2d_X509_CRL, "i2d_X509_CRL");
}

std::string Crl::pem() const {
    return textOf(crl_.get(), PEM_write_bio_X509_CRL, "PEM_write_bio_X509_CRL");
}

// Returns magnitudes without leading zeros, so a serial given to makeCrl as 00 01 comes back as
// 01, and serial 0 as an empty vector.
std::vector<Bytes> Crl::revokedSerials() const {
    std::vector<Bytes> out;
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl_.get());
    // With no revoked entries OpenSSL returns a null stack, whose count is -1, so the loop does
    // not run.
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
        BignumPtr bn(ASN1_INTEGER_to_BN(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)), nullptr));
        require(bn != nullptr, "ASN1_INTEGER_to_BN");
        Bytes s(static_cast<size_t>(BN_num_bytes(bn.get())));
        BN_bn2bin(bn.get(), s.data());
        out.push_back(std::move(s));
    }
    return out;
}

bool Crl::isSignedBy(const Key &issuerKey, const std::string &sm2Id) const {
    // X509_CRL_verify has no way to pass the SM2 ID; check the signature over
    // the re-encoded TBS of a private copy instead.
    X509CrlPtr copy(X509_CRL_dup(crl_.get()));
    require(copy != nullptr, "X509_CRL_dup");
    Bytes tbs = derOf(copy.get(), i2d_re_X509_CRL_tbs, "i2d_re_X509_CRL_tbs");
    const ASN1_BIT_STRING *sig = nullptr;
    const X509_ALGOR *alg = nullptr;
    // sig and alg point into copy, which has to stay alive until verifyDetached returns.
    X509_CRL_get0_signature(copy.get(), &sig, &alg);
    return verifyDetached(tbs, sig, alg, issuerKey, sm2Id);
}

}  // namespace tevo::pki
