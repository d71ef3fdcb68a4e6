// OpenSSL as the reference peer of the SM2 tests: keys, signatures,
// decryption and certificates made with OpenSSL's own SM2.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/ossl_ptr.h"
#include "skf.h"

namespace tevo::test::sm2 {

using Bytes = std::vector<uint8_t>;

using PkeyPtr = tevo::base::EvpPkeyPtr;

Bytes fromHex(const std::string &hex);   // spaces are ignored
std::string toHex(const uint8_t *p, size_t n);
inline std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }

PkeyPtr newKey();                           // a fresh SM2 key pair
PkeyPtr keyFromPrivate(const Bytes &d);     // the key pair of scalar d (32 bytes)
Bytes publicPoint(EVP_PKEY *key);           // 0x04 || x || y
ECCPUBLICKEYBLOB enginePublicKey(EVP_PKEY *key);   // engine form

// OpenSSL's SM2 signature (DER) of msg with the given signer ID, over SM3.
Bytes opensslSign(EVP_PKEY *key, const Bytes &msg, const std::string &id = "1234567812345678");
// OpenSSL's SM2 decryption of its DER ciphertext; empty on failure.
Bytes opensslDecrypt(EVP_PKEY *key, const Bytes &der);
Bytes opensslEncrypt(EVP_PKEY *key, const Bytes &msg);   // DER ciphertext

// A self-signed X.509 certificate (DER) with the key, signed with SM2/SM3
// under the default ID.
Bytes selfSignedCert(EVP_PKEY *key);

// Engine-form signature from DER r, s.
ECCSIGNATUREBLOB engineSignature(const Bytes &derSig);

// Hand-built DER for malformed-input tables.
Bytes tlv(uint8_t tag, const Bytes &content);   // short or long form length
Bytes cat(std::initializer_list<Bytes> parts);
inline Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
inline Bytes integer(const Bytes &v) { return tlv(0x02, v); }
inline Bytes octets(const Bytes &v) { return tlv(0x04, v); }

}  // namespace tevo::test::sm2
