// OpenSSL on the other side of the symmetric tests: its ciphers, and the
// wrapping and unwrapping of session keys under the test's copies of the
// containers' encryption key pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pki/keys.h"

namespace symm_test {

using Bytes = std::vector<uint8_t>;

// `in` through OpenSSL's cipher `name` ("SM4-CBC", "AES-128-ECB",
// "DES-EDE3-CBC", ...; each fetched once per process) with PKCS#7 padding.
// Empty when OpenSSL refuses (a bad padding on decryption).
Bytes opensslCipher(const std::string &name, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &in);

// PKCS#1 v1.5 (RSA) or SM2 (DER ciphertext) encryption of `plain` to `key`,
// and the decryption with its private key.
Bytes opensslWrap(const tevo::pki::Key &key, const Bytes &plain);
Bytes opensslUnwrap(const tevo::pki::Key &key, const Bytes &wrapped);


// The device-form public key blob of `key` as bytes (268 RSA, 132 SM2).
Bytes publicBlob(const tevo::pki::Key &key);

}  // namespace symm_test
