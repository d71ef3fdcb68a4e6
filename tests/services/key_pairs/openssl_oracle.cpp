/*
 * Wraps OpenSSL calls in small functions that share no changing state. Random bytes, encryption
 * and Base64 produce test input, the two key readers turn encoded public keys into Key objects,
 * and the verifiers check a signature with such a Key. Failures are reported in two ways: the
 * encryption functions go through require and the key readers throw on malformed input, while the
 * verifiers return false, so that a bad signature is a plain test result.
 */
#include "openssl_oracle.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "pki/ossl_ptr.h"

namespace key_pairs_test {

using tevo::pki::CipherCtxPtr;
using tevo::pki::Key;
using tevo::pki::MdCtxPtr;
using tevo::pki::PkeyCtxPtr;
using tevo::pki::require;
using CipherPtr = tevo::pki::OsslPtr<EVP_CIPHER, EVP_CIPHER_free>;

namespace {

// SM2 hashes the signer ID into Z ahead of the message, so a signature made under another ID fails
// here even when the key is right.
const std::string kSm2Id = "1234567812345678";

}  // namespace

Bytes randomKeyBytes(size_t n) {
    Bytes b(n);
    require(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "RAND_bytes");
    return b;
}

Bytes publicEncrypt(const Key &to, const Bytes &plain) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, to.get(), nullptr));
    require(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1, "EVP_PKEY_encrypt_init");
    if (to.type() == tevo::pki::KeyType::Rsa)
        require(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1, "RSA padding");
    // The first call, without an output buffer, gives an upper bound. The second sets the true
    // length, which can be smaller for SM2 because DER integers vary in size, so the buffer is cut
    // afterwards.
    size_t len = 0;
    require(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, plain.data(), plain.size()) == 1, "EVP_PKEY_encrypt");
    Bytes out(len);
    require(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, plain.data(), plain.size()) == 1, "EVP_PKEY_encrypt");
    out.resize(len);
    return out;
}

Bytes ecbEncrypt(const char *cipherName, const Bytes &key, const Bytes &plain) {
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, cipherName, nullptr));
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    require(cipher && ctx, cipherName);
    // OpenSSL takes a bare pointer and reads as many bytes as the cipher needs, so a shorter key
    // would be read past its end.
    require(static_cast<size_t>(EVP_CIPHER_get_key_length(cipher.get())) == key.size(), "key length");
    require(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) == 1, "EVP_EncryptInit_ex2");
    // Padding adds at most one block: 16 bytes under SM4 become 32, well within the 32 spare
    // bytes.
    Bytes out(plain.size() + 32);
    int n1 = 0, n2 = 0;
    require(EVP_EncryptUpdate(ctx.get(), out.data(), &n1, plain.data(), static_cast<int>(plain.size())) == 1 &&
                EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) == 1,
            "ECB encryption");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string base64(const Bytes &data) {
    // Four characters for each started group of three bytes, and one for the NUL that
    // EVP_EncodeBlock writes. Five bytes need 8 + 1; the resize then drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Key rsaPublicKeyFromDer(const Bytes &der) {
    const unsigned char *p = der.data();
    EVP_PKEY *k = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
    if (!k) throw std::runtime_error("not a DER RSAPublicKey");
    // Wrapped before the length check, so that the throw below does not leave a bare EVP_PKEY
    // behind. By now p points just past the parsed bytes.
    Key key = Key::adopt(k);
    if (p != der.data() + der.size()) throw std::runtime_error("bytes after the RSAPublicKey");
    return key;
}

Key sm2PublicKeyFromPoint(const Bytes &point) {
    if (point.size() != 65 || point[0] != 0x04) throw std::runtime_error("not an uncompressed point");
    ECCPUBLICKEYBLOB blob{};
    blob.BitLen = 256;
    // The blob's coordinate fields are 64 bytes wide and right-aligned, so each 32-byte value goes
    // into the upper half and the zeros from blob{} stay in front.
    std::copy(point.begin() + 1, point.begin() + 33, blob.XCoordinate + 32);
    std::copy(point.begin() + 33, point.end(), blob.YCoordinate + 32);
    return tevo::pki::keyFromEccPublicBlob(blob);
}

bool sm2Verifies(const Key &key, const Bytes &message, const Bytes &derSig) {
    // Declared before md and therefore destroyed after it, since md keeps using this context.
    PkeyCtxPtr pctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    MdCtxPtr md(EVP_MD_CTX_new());
    if (!pctx || !md || EVP_PKEY_CTX_set1_id(pctx.get(), kSm2Id.data(), kSm2Id.size()) != 1) return false;
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    const bool ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(md.get(), derSig.data(), derSig.size(), message.data(), message.size()) == 1;
    // The digest context does not own the key context it was given.
    return ok;
}

// PKCS#1 v1.5 is OpenSSL's default padding for RSA keys, so none is set.
bool rsaSha256Verifies(const Key &key, const Bytes &message, const Bytes &sig) {
    MdCtxPtr md(EVP_MD_CTX_new());
    return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(md.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

}  // namespace key_pairs_test
