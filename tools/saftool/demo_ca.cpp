/*
 * Generates SM2 and RSA keys, builds X.509 certificates for them and writes both as PEM, with
 * OpenSSL doing the cryptography. makeCa and issue both start from skeleton, which fills in all
 * but the issuer, then add the extensions and sign last, because the signature covers everything
 * set before it. A CA key and certificate must therefore exist before issue can be called. A
 * failed step throws, and the owning pointers release whatever was already made.
 */
#include "demo_ca.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <stdexcept>

namespace saftool::demo {
namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct NameFree {
    void operator()(X509_NAME *n) const { X509_NAME_free(n); }
};
struct ExtFree {
    void operator()(X509_EXTENSION *e) const { X509_EXTENSION_free(e); }
};
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
// The result of fclose is lost in a deleter, which is why both writers call fflush and test it
// first.
struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// what names the step that failed; the message does not include OpenSSL's own error queue.
void require(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what + " failed");
}

constexpr char kSignerId[] = "1234567812345678";
constexpr long kDay = 24L * 60 * 60;

bool isSm2(EVP_PKEY *key) { return EVP_PKEY_is_a(key, "SM2"); }

// The context lets OpenSSL work out values from the certificates: "hash" reads the public key
// already set in cert, and "keyid" reads the issuer's subject key identifier. Both must be in
// place before the call. X509_add_ext stores a copy, so ext is freed here.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    require(ext && X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

void sign(X509 *cert, EVP_PKEY *key) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    require(md != nullptr, "EVP_MD_CTX_new");
    // Owned by md once the init call has set it, so it must not be freed separately.
    EVP_PKEY_CTX *pctx = nullptr;
    const bool sm2 = isSm2(key);
    require(EVP_DigestSignInit_ex(md.get(), &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, key, nullptr) == 1,
            "EVP_DigestSignInit_ex");
    // SM2 mixes the signer ID into the digest, so it has to be set after the init and before
    // signing, and a verifier must use the same ID. The subtraction drops the terminating zero,
    // leaving 16 bytes.
    if (sm2) require(EVP_PKEY_CTX_set1_id(pctx, kSignerId, sizeof kSignerId - 1) > 0, "EVP_PKEY_CTX_set1_id");
    require(X509_sign_ctx(cert, md.get()) > 0, "X509_sign_ctx");
}

CertPtr skeleton(EVP_PKEY *subject, const std::string &cn, long days) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "X509_new");
    require(X509_set_version(cert.get(), X509_VERSION_3) == 1, "X509_set_version");
    unsigned char serial[8];
    require(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    // Clearing the top bit keeps the serial positive, and setting 0x10 keeps the first byte from
    // being zero, so the number is always 8 bytes long: 0x00 becomes 0x10, 0x8A becomes 0x1A, 0xFF
    // becomes 0x7F.
    serial[0] &= 0x7F;
    serial[0] |= 0x10;
    std::unique_ptr<BIGNUM, BnFree> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    require(bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())), "serial number");
    std::unique_ptr<X509_NAME, NameFree> name(X509_NAME_new());
    require(name != nullptr, "X509_NAME_new");
    auto add = [&](const char *field, const std::string &value) {
        require(X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0) == 1,
                "X509_NAME_add_entry_by_txt");
    };
    add("C", "CN");
    add("O", "saftool demo");
    add("CN", cn);
    require(X509_set_subject_name(cert.get(), name.get()) == 1, "X509_set_subject_name");
    // Starting a day early means a machine whose clock runs up to a day behind still finds the
    // certificate valid.
    require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) != nullptr, "notBefore");
    // The product fits even a 32-bit long: 3650 days are 315360000 seconds.
    require(X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) != nullptr, "notAfter");
    require(X509_set_pubkey(cert.get(), subject) == 1, "X509_set_pubkey");
    return cert;
}

}  // namespace

KeyPtr generateSm2() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    require(key != nullptr, "SM2 key generation");
    return key;
}

KeyPtr generateRsa(int bits) {
    KeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    require(key != nullptr, "RSA key generation");
    return key;
}

CertPtr makeCa(EVP_PKEY *key, const std::string &cn) {
    CertPtr cert = skeleton(key, cn, 3650);
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "X509_set_issuer_name");
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue depends on this extension: its "keyid" is copied from the CA certificate.
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    sign(cert.get(), key);
    return cert;
}

// caKey must be the private key belonging to caCert; nothing here compares them. signing selects
// one of two separate key usages, so a subject that needs both gets two certificates.
CertPtr issue(EVP_PKEY *subject, const std::string &cn, X509 *caCert, EVP_PKEY *caKey, bool signing) {
    CertPtr cert = skeleton(subject, cn, 730);
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert)) == 1, "X509_set_issuer_name");
    addExtension(cert.get(), caCert, NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), caCert, NID_key_usage,
                 signing ? "critical,digitalSignature,nonRepudiation"
                         : "critical,keyEncipherment,dataEncipherment,keyAgreement");
    addExtension(cert.get(), caCert, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), caCert, NID_authority_key_identifier, "keyid");
    sign(cert.get(), caKey);
    return cert;
}

void writeCertificate(const std::string &path, X509 *cert) {
    std::unique_ptr<std::FILE, FileClose> f(std::fopen(path.c_str(), "wb"));
    require(f && PEM_write_X509(f.get(), cert) == 1 && std::fflush(f.get()) == 0, ("writing " + path).c_str());
}

void writePrivateKey(const std::string &path, EVP_PKEY *key) {
#if defined(_WIN32)
    // The folder's access list keeps it the owner's (the store is made in
    // the user's folders); the mode only sets the read-only attribute.
    int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    // The mode is given at creation, so a new key file is never readable by others, not even
    // briefly, as it could be if the permissions were changed afterwards.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // On success the stream owns fd and closes it. Only when fdopen fails is the descriptor still
    // ours to close, as below.
    std::unique_ptr<std::FILE, FileClose> f(::fdopen(fd, "wb"));
    if (!f) {
#if defined(_WIN32)
        ::_close(fd);
#else
        ::close(fd);
#endif
        throw std::runtime_error("cannot create " + path);
    }
    // The null cipher and passphrase arguments make this an unencrypted PEM key. The flush brings
    // out write errors, such as a full disk, while they can still be reported.
    require(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 && std::fflush(f.get()) == 0,
            ("writing " + path).c_str());
}

}  // namespace saftool::demo
