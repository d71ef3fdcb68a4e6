/*
 * Builds, parses and inspects X.509 certificates through OpenSSL. Both selfSigned and issue end in
 * mint, which fills an X509 from CertOptions, adds the extensions, signs, and reparses the result
 * from DER. A Certificate shares its X509 with its copies, so the object is to be treated as
 * read-only. OpenSSL failures go through require or throwOpenssl; only isSignedBy turns a failed
 * verification into a plain false.
 */
#include "pki/certificate.h"

#include <fstream>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace tevo::pki {

namespace {

using X509PubkeyPtr = OsslPtr<X509_PUBKEY, X509_PUBKEY_free>;

// The bytes are read as an unsigned number, so the result is never negative, and leading zero
// bytes do not survive.
Asn1IntegerPtr asn1Integer(const Bytes &bigEndian) {
    BignumPtr bn(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
    require(bn != nullptr, "BN_bin2bn");
    Asn1IntegerPtr i(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    require(i != nullptr, "BN_to_ASN1_INTEGER");
    return i;
}

// Clearing the top bit keeps the DER INTEGER free of a padding byte, and setting the next one
// rules out a leading zero: a first byte of 0xFF becomes 0x7F, 0x00 becomes 0x40. The encoded
// serial thus has 16 content bytes every time.
Bytes randomSerial() {
    Bytes s(16);
    require(RAND_bytes(s.data(), static_cast<int>(s.size())) == 1, "RAND_bytes");
    s[0] = static_cast<uint8_t>((s[0] & 0x7F) | 0x40);  // positive, full length
    return s;
}

Asn1OctetPtr octets(const Bytes &b) {
    Asn1OctetPtr o(ASN1_OCTET_STRING_new());
    require(o && ASN1_OCTET_STRING_set(o.get(), b.data(), static_cast<int>(b.size())) == 1, "ASN1_OCTET_STRING_set");
    return o;
}

// Copies bits 0 to 8 one by one; higher bits are ignored. KeyCertSign | CrlSign, for example, is
// 0x60 and sets bits 5 and 6. X509V3_ADD_DEFAULT makes the call fail if the extension is already
// there.
void addKeyUsage(X509 *x, uint32_t bits, bool critical) {
    Asn1BitStringPtr bs(ASN1_BIT_STRING_new());
    require(bs != nullptr, "ASN1_BIT_STRING_new");
    for (int i = 0; i < 9; ++i)
        if (bits & (1u << i)) require(ASN1_BIT_STRING_set_bit(bs.get(), i, 1) == 1, "ASN1_BIT_STRING_set_bit");
    require(X509_add1_ext_i2d(x, NID_key_usage, bs.get(), critical ? 1 : 0, X509V3_ADD_DEFAULT) == 1, "keyUsage");
}

void addBasicConstraints(X509 *x, bool ca, std::optional<int> pathLen, bool critical) {
    BasicConstraintsPtr bc(BASIC_CONSTRAINTS_new());
    require(bc != nullptr, "BASIC_CONSTRAINTS_new");
    // DER encodes TRUE as 0xFF; with 0 the field is left out, as FALSE is its default.
    bc->ca = ca ? 0xFF : 0;
    if (pathLen) {
        // bc owns this integer and frees it. Without pathLen the pointer stays null and no limit
        // is encoded, which differs from a limit of 0.
        bc->pathlen = ASN1_INTEGER_new();
        require(bc->pathlen && ASN1_INTEGER_set(bc->pathlen, *pathLen) == 1, "pathLen");
    }
    require(X509_add1_ext_i2d(x, NID_basic_constraints, bc.get(), critical ? 1 : 0, X509V3_ADD_DEFAULT) == 1,
            "basicConstraints");
}

// The 0 lets OBJ_txt2obj accept names as well as dotted OIDs. The value is not checked, and
// X509_add_ext appends a copy without looking for duplicates, so a test can add an extension that
// is malformed or already present.
void addExtra(X509 *x, const ExtraExtension &e) {
    Asn1ObjectPtr obj(OBJ_txt2obj(e.oid.c_str(), 0));
    if (!obj) throwOpenssl("extension OID " + e.oid);
    Asn1OctetPtr value = octets(e.der);
    X509ExtensionPtr ext(X509_EXTENSION_create_by_OBJ(nullptr, obj.get(), e.critical ? 1 : 0, value.get()));
    require(ext && X509_add_ext(x, ext.get(), -1) == 1, "extra extension");
}

// A null issuerCert means self-signed: issuer name and authority key id then come from the
// subject's side. Nothing checks that issuerKey belongs to issuerCert.
Certificate mint(const Key &subjectKey, const X509 *issuerCert, const Key &issuerKey, const CertOptions &o) {
    X509Ptr x(X509_new());
    require(x != nullptr, "X509_new");
    require(X509_set_version(x.get(), X509_VERSION_3) == 1, "X509_set_version");
    Asn1IntegerPtr serial = asn1Integer(o.serial.empty() ? randomSerial() : o.serial);
    require(X509_set_serialNumber(x.get(), serial.get()) == 1, "serial");

    X509NamePtr subject = o.subject.build();
    require(X509_set_subject_name(x.get(), subject.get()) == 1, "subject");
    // The override changes the name alone; the signing key and the authority key id are still
    // chosen as without it.
    if (o.issuerName) {
        X509NamePtr issuer = o.issuerName->build();
        require(X509_set_issuer_name(x.get(), issuer.get()) == 1, "issuer");
    } else {
        const X509_NAME *issuer = issuerCert ? X509_get_subject_name(issuerCert) : subject.get();
        require(X509_set_issuer_name(x.get(), issuer) == 1, "issuer");
    }
    Asn1TimePtr nb = toAsn1Time(o.notBefore), na = toAsn1Time(o.notAfter);
    require(X509_set1_notBefore(x.get(), nb.get()) == 1 && X509_set1_notAfter(x.get(), na.get()) == 1, "validity");
    require(X509_set_pubkey(x.get(), subjectKey.get()) == 1, "X509_set_pubkey");

    // Presence and value are separate: ca set to false still writes basicConstraints, and only an
    // unset ca omits it. A pathLen without ca has no effect.
    if (o.ca) addBasicConstraints(x.get(), *o.ca, o.pathLen, o.basicConstraintsCritical);
    if (o.keyUsage) addKeyUsage(x.get(), *o.keyUsage, o.keyUsageCritical);
    // Computed even when subjectKeyId is off, since a self-signed certificate may still need it
    // for its authority key id.
    Bytes ownKeyId = o.subjectKeyIdValue ? *o.subjectKeyIdValue : keyIdentifierOf(subjectKey);
    if (o.subjectKeyId) {
        Asn1OctetPtr ski = octets(ownKeyId);
        require(X509_add1_ext_i2d(x.get(), NID_subject_key_identifier, ski.get(), 0, X509V3_ADD_DEFAULT) == 1,
                "subjectKeyIdentifier");
    }
    if (o.authorityKeyId) {
        Bytes issuerKeyId;
        // An explicit value wins, then the certificate's own id if self-signed, then the id stated
        // in the issuer certificate. Hashing the issuer key is the last resort, for an issuer
        // without that extension.
        if (o.authorityKeyIdValue) {
            issuerKeyId = *o.authorityKeyIdValue;
        } else if (!issuerCert) {
            issuerKeyId = ownKeyId;
        } else if (const ASN1_OCTET_STRING *s = X509_get0_subject_key_id(const_cast<X509 *>(issuerCert))) {
            issuerKeyId.assign(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
        } else {
            issuerKeyId = keyIdentifierOf(issuerKey);
        }
        AuthorityKeyIdPtr aki(AUTHORITY_KEYID_new());
        require(aki != nullptr, "AUTHORITY_KEYID_new");
        // release hands the string to aki, which frees it.
        aki->keyid = octets(issuerKeyId).release();
        require(X509_add1_ext_i2d(x.get(), NID_authority_key_identifier, aki.get(), 0, X509V3_ADD_DEFAULT) == 1,
                "authorityKeyIdentifier");
    }
    for (const ExtraExtension &e : o.extensions) addExtra(x.get(), e);

    // Signing comes last because the signature covers all fields and extensions set above; a later
    // change would invalidate it.
    MdCtxPtr mctx = signContext(issuerKey, o.digest, o.sm2Id);
    // X509_sign_ctx returns the signature's length, not 1, on success.
    require(X509_sign_ctx(x.get(), mctx.get()) > 0, "X509_sign_ctx");
    // Round-trip through DER so the object holds exactly the encoded form.
    return Certificate::fromDer(derOf(x.get(), i2d_X509, "i2d_X509"));
}

}  // namespace

Certificate selfSigned(const Key &key, const CertOptions &options) { return mint(key, nullptr, key, options); }

Certificate issue(const Key &subjectKey, const Certificate &issuerCert, const Key &issuerKey,
                  const CertOptions &options) {
    return mint(subjectKey, issuerCert.get(), issuerKey, options);
}

// Gives the shortest big-endian form: 256 becomes 01 00. Zero becomes one 00 byte, because an
// empty serial in CertOptions asks for a random one.
Bytes serialFromU64(uint64_t value) {
    Bytes out;
    for (int shift = 56; shift >= 0; shift -= 8) {
        auto b = static_cast<uint8_t>(value >> shift);
        if (!out.empty() || b) out.push_back(b);
    }
    if (out.empty()) out.push_back(0);
    return out;
}

// Hashes just the key bits, without the algorithm identifier around them. pk points into xpk,
// which must live until the digest is done; SHA-1 fills the 20 bytes exactly.
Bytes keyIdentifierOf(const Key &key) {
    X509_PUBKEY *raw = nullptr;
    require(X509_PUBKEY_set(&raw, key.get()) == 1, "X509_PUBKEY_set");
    X509PubkeyPtr xpk(raw);
    const unsigned char *pk = nullptr;
    int pkLen = 0;
    require(X509_PUBKEY_get0_param(nullptr, &pk, &pkLen, nullptr, xpk.get()) == 1, "X509_PUBKEY_get0_param");
    Bytes id(20);
    unsigned int idLen = 0;
    require(EVP_Digest(pk, static_cast<size_t>(pkLen), id.data(), &idLen, EVP_sha1(), nullptr) == 1, "SHA-1");
    return id;
}

// Takes ownership of x: the last Certificate copy frees it, so the caller must not.
Certificate Certificate::adopt(X509 *x) {
    if (!x) throwOpenssl("no certificate");
    return Certificate(std::shared_ptr<X509>(x, X509_free));
}

Certificate Certificate::fromDer(const Bytes &der) {
    // d2i_X509 advances the pointer it is given, so it gets a local one.
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) throwOpenssl("certificate DER");
    return adopt(x);
}

Certificate Certificate::fromPem(const std::string &pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    require(bio != nullptr, "BIO_new_mem_buf");
    X509 *x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!x) throwOpenssl("certificate PEM");
    return adopt(x);
}

Bytes Certificate::der() const {
    return derOf(x_.get(), i2d_X509, "i2d_X509");
}

std::string Certificate::pem() const {
    return textOf(x_.get(), PEM_write_bio_X509, "PEM_write_bio_X509");
}

// Returns the magnitude without leading zeros. A zero serial therefore comes back empty, unlike
// the single 00 byte of serialFromU64(0).
Bytes Certificate::serial() const {
    BignumPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x_.get()), nullptr));
    require(bn != nullptr, "ASN1_INTEGER_to_BN");
    Bytes out(static_cast<size_t>(BN_num_bytes(bn.get())));
    BN_bn2bin(bn.get(), out.data());
    return out;
}

// Dropping ASN1_STRFLGS_ESC_MSB leaves non-ASCII characters as UTF-8 instead of backslash escapes.
// The lambda maps the printed length, which may be 0, to the 1 or 0 that PEM_write_bio_X509 also
// returns.
static std::string nameText(const X509_NAME *name) {
    auto print = [](BIO *bio, const X509_NAME *n) {
        return X509_NAME_print_ex(bio, n, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0 ? 1 : 0;
    };
    return textOf(name, print, "X509_NAME_print_ex");
}

std::string Certificate::subjectText() const { return nameText(X509_get_subject_name(x_.get())); }
std::string Certificate::issuerText() const { return nameText(X509_get_issuer_name(x_.get())); }

Key Certificate::publicKey() const {
    EVP_PKEY *pkey = X509_get_pubkey(x_.get());
    if (!pkey) throwOpenssl("certificate public key");
    return Key::adopt(pkey);
}

std::optional<Bytes> Certificate::subjectKeyId() const {
    const ASN1_OCTET_STRING *s = X509_get0_subject_key_id(x_.get());
    if (!s) return std::nullopt;
    return Bytes(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
}

bool Certificate::isSignedBy(const Key &issuerKey, const std::string &sm2Id) const {
    // X509_verify takes the SM2 ID from the certificate object; set it on a
    // private copy so the shared object stays untouched.
    X509Ptr copy(X509_dup(x_.get()));
    require(copy != nullptr, "X509_dup");
    // The set0 call takes over the octet string, hence the release; the copy frees it.
    if (issuerKey.type() == KeyType::Sm2)
        X509_set0_distinguishing_id(copy.get(), octets(Bytes(sm2Id.begin(), sm2Id.end())).release());
    int rc = X509_verify(copy.get(), issuerKey.get());
    // A failed check is an ordinary answer here, so its errors are cleared before a later OpenSSL
    // failure could pick them up.
    ERR_clear_error();
    return rc == 1;
}

void writeDer(const std::string &path, const Bytes &der) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(der.data()), static_cast<std::streamsize>(der.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!out) throw PkiError("test PKI: cannot write " + path);
}

}  // namespace tevo::pki
