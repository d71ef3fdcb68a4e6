/*
 * Signs a file with a PEM private key through OpenSSL and writes the raw signature beside it. The
 * file and the key are read whole, the signature is made in memory, and the output is written
 * last, so a failure in signing leaves no new signature file. OpenSSL objects are held by
 * unique_ptr and freed when an exception is thrown.
 */
#include "support/config_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

#include "support/test_env.h"

namespace tevo::test {

namespace {

struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string devSigningKeyPath() { return sourceDir() + "/keys/dev/config-signing.key.pem"; }

void signConfigFile(const std::string &path, const std::string &keyPath) {
    if (!fileExists(path)) throw std::runtime_error("no configuration to sign: " + path);
    const std::string text = readFile(path);
    const std::string pem = readFile(keyPath);
    // The BIO reads from pem without copying it, so pem has to outlive it.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw std::runtime_error("cannot read the signing key " + keyPath);
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = 0;
    // No padding is chosen, so an RSA key gets OpenSSL's default, PKCS#1 v1.5. The call without a
    // buffer asks for the largest size.
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &n, data, text.size()) != 1)
        throw std::runtime_error("cannot sign " + path);
    std::string sig(n, '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char *>(sig.data()), &n, data, text.size()) != 1)
        throw std::runtime_error("cannot sign " + path);
    sig.resize(n);
    // Takes either separator: "a/b.xml" gives "a/sig_b.xml", and a bare "b.xml" gives "sig_b.xml".
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    writeFile(folder + "sig_" + name, sig);
}

}  // namespace tevo::test
