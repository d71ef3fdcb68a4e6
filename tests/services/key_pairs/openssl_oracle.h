// OpenSSL as the independent party of the key-pair tests: it makes the
// keys, encrypts, wraps and checks signatures, so that what the library
// and the token did is judged by code that is neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pki/keys.h"

namespace key_pairs_test {

using Bytes = std::vector<uint8_t>;

Bytes randomKeyBytes(size_t n);

// SM2 encryption (DER SM2Cipher, GM/T 0009) or RSA PKCS#1 v1.5 encryption
// to `to`.
Bytes publicEncrypt(const tevo::pki::Key &to, const Bytes &plain);

// ECB with PKCS#7 padding: "SM4-ECB" (16-byte key) or "DES-EDE3-ECB" (24).
Bytes ecbEncrypt(const char *cipher, const Bytes &key, const Bytes &plain);

// Base64, one line, "=" padded.
std::string base64(const Bytes &data);

// A DER RSAPublicKey (PKCS#1) as a key; throws when it does not parse or
// bytes follow it.
tevo::pki::Key rsaPublicKeyFromDer(const Bytes &der);
// 04 || x || y as an SM2 public key.
tevo::pki::Key sm2PublicKeyFromPoint(const Bytes &point);

// SM2 signature (DER) over `message` with SM3, Z and the default signer ID.
bool sm2Verifies(const tevo::pki::Key &key, const Bytes &message, const Bytes &derSig);
// PKCS#1 v1.5 signature over SHA-256(message).
bool rsaSha256Verifies(const tevo::pki::Key &key, const Bytes &message, const Bytes &sig);

}  // namespace key_pairs_test
