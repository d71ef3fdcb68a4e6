// OpenSSL as the independent peer of the token: every signature, ciphertext
// and digest the driver produces is checked here, and the inputs the driver
// must accept (external keys, wrapped keys, certificates) are made here.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skf.h"

namespace skfconf {

using Bytes = std::vector<uint8_t>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline constexpr char kDefaultSm2Id[] = "1234567812345678";

Bytes toBytes(const std::string &s);
std::string hex(const Bytes &b);
Bytes fromHex(const std::string &h);

// --- SM2 (device form: 32-byte values right-aligned in 64-byte fields) ---
Pkey newSm2Key();
Pkey sm2KeyFromBlob(const ECCPUBLICKEYBLOB &blob);
ECCPUBLICKEYBLOB sm2PublicBlob(EVP_PKEY *key);
ECCPRIVATEKEYBLOB sm2PrivateBlob(EVP_PKEY *key);
// True when the upper 32 bytes of every 64-byte field are zero.
bool sm2BlobIsDeviceForm(const ECCPUBLICKEYBLOB &blob);
bool sm2SignatureIsDeviceForm(const ECCSIGNATUREBLOB &sig);
// Verifies over the message, OpenSSL computing e = SM3(Z || M) with `id`.
bool sm2VerifyMessage(EVP_PKEY *key, const Bytes &msg, const ECCSIGNATUREBLOB &sig,
                      const std::string &id = kDefaultSm2Id);
// Verifies a signature over an already computed e.
bool sm2VerifyDigest(EVP_PKEY *key, const Bytes &e, const ECCSIGNATUREBLOB &sig);
// Signs the message with OpenSSL (e = SM3(Z || M) with `id`).
ECCSIGNATUREBLOB sm2SignMessage(EVP_PKEY *key, const Bytes &msg, const std::string &id = kDefaultSm2Id);
// Decrypts a device-form ECCCIPHERBLOB (re-encoded as the DER OpenSSL reads).
// Returns false when OpenSSL refuses it.
bool sm2Decrypt(EVP_PKEY *key, const ECCCIPHERBLOB *blob, Bytes *plain);
// Encrypts with OpenSSL and returns a device-form ECCCIPHERBLOB (164 + n bytes).
Bytes sm2EncryptToBlob(EVP_PKEY *key, const Bytes &plain);

// `keyPair` enveloped for import: its private scalar (right-aligned in 64
// bytes) SM4-ECB encrypted under a fresh session key that is SM2-encrypted
// to `wrapTo`.  Returns the ENVELOPEDKEYBLOB with room for the whole cipher.
Bytes sm2EnvelopedKeyBlob(EVP_PKEY *wrapTo, EVP_PKEY *keyPair);

// --- RSA (big-endian values right-aligned in their fields) ---
Pkey newRsaKey(int bits);
Pkey rsaKeyFromBlob(const RSAPUBLICKEYBLOB &blob);
Pkey rsaKeyFromPrivateBlob(const RSAPRIVATEKEYBLOB &blob);
RSAPUBLICKEYBLOB rsaPublicBlob(EVP_PKEY *key);
RSAPRIVATEKEYBLOB rsaPrivateBlob(EVP_PKEY *key);
Bytes rsaPrivateKeyDer(EVP_PKEY *key);  // PKCS#1 RSAPrivateKey
bool rsaVerifyPkcs1(EVP_PKEY *key, const Bytes &digestInfo, const Bytes &sig);
Bytes rsaSignPkcs1(EVP_PKEY *key, const Bytes &digestInfo);
Bytes rsaEncryptPkcs1(EVP_PKEY *key, const Bytes &plain);
bool rsaDecryptPkcs1(EVP_PKEY *key, const Bytes &cipher, Bytes *plain);
// Textbook RSA (no padding); input is the modulus length.
Bytes rsaRawPublic(EVP_PKEY *key, const Bytes &in);
Bytes rsaRawPrivate(EVP_PKEY *key, const Bytes &in);
Bytes sha256DigestInfo(const Bytes &msg);

// --- digests, SM4 and triple DES ---
Bytes digest(const char *name, const Bytes &data);
// mode: "ECB", "CBC", "CFB", "OFB"; pad applies to ECB/CBC (PKCS#7).
Bytes sm4(const std::string &mode, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data, bool pad);
// DES-EDE3 (24-byte key, 8-byte IV): mode "ECB" or "CBC", pad as for sm4.
Bytes des3(const std::string &mode, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data, bool pad);

// A DER certificate for `subject` (any key type) signed by `issuer` (a key
// pair), self-signed when `issuer` is null.
Bytes certificateDer(EVP_PKEY *subject, EVP_PKEY *issuer, const std::string &cn, long serial);
// The public key of a DER certificate.
Pkey certificatePublicKey(const Bytes &der);

}  // namespace skfconf
