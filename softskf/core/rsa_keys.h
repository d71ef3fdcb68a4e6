// RSA with OpenSSL 3: key generation, the GM/T 0016 key records, PKCS#1
// v1.5 operations over given data and the raw operations.
#pragma once

#include "core/bytes.h"
#include "core/ossl.h"

#include <skf.h>

namespace softskf {

PkeyPtr rsaGenerate(uint32_t bits);
// DER RSAPrivateKey / RSAPublicKey (PKCS#1).
Secret rsaPrivateDer(EVP_PKEY *key);
Bytes rsaPublicDer(EVP_PKEY *key);
PkeyPtr rsaFromPrivateDer(const Secret &der);
PkeyPtr rsaFromPublicDer(const Bytes &der);
uint32_t rsaBits(EVP_PKEY *key);

bool rsaToPublicBlob(EVP_PKEY *key, RSAPUBLICKEYBLOB &blob);
bool rsaToPrivateBlob(EVP_PKEY *key, RSAPRIVATEKEYBLOB &blob);
PkeyPtr rsaFromPublicBlob(const RSAPUBLICKEYBLOB &blob);
PkeyPtr rsaFromPrivateBlob(const RSAPRIVATEKEYBLOB &blob);

// PKCS#1 v1.5 type 1 over the given bytes (a DigestInfo, normally).
bool rsaSign(EVP_PKEY *key, const uint8_t *in, size_t n, Bytes &sig);
bool rsaVerify(EVP_PKEY *key, const uint8_t *in, size_t n, const uint8_t *sig, size_t sigLen);
// PKCS#1 v1.5 type 2.
bool rsaEncrypt(EVP_PKEY *key, const uint8_t *in, size_t n, Bytes &out);
bool rsaDecrypt(EVP_PKEY *key, const uint8_t *in, size_t n, Secret &out);
// Raw modular exponentiation; input as long as the modulus.
bool rsaRawPublic(EVP_PKEY *key, const uint8_t *in, size_t n, Bytes &out);
bool rsaRawPrivate(EVP_PKEY *key, const uint8_t *in, size_t n, Secret &out);

}  // namespace softskf
