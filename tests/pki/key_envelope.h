// GM/T 0016 key-import structures built in software: the ENVELOPEDKEYBLOB of
// SKF_ImportECCKeyPair, the wrapped session key and encrypted key pair of
// SKF_ImportRSAKeyPair, device-form SM2 ciphertexts and signatures.
#pragma once

#include <string>

#include "pki/keys.h"

namespace tevo::pki {

// An ENVELOPEDKEYBLOB with its ECCCIPHERBLOB carrying the whole wrapped
// 16-byte session key (the struct itself only declares one Cipher byte).
struct EnvelopedKey {
    Bytes buffer;
    ENVELOPEDKEYBLOB *blob() { return reinterpret_cast<ENVELOPEDKEYBLOB *>(buffer.data()); }
};

// Envelopes SM2 key pair `keyPair` for import into a container whose signing
// public key is `wrappingKey`: a random SM4 key is SM2-encrypted to
// `wrappingKey`, and the private scalar, right-aligned in 64 bytes, is
// SM4-ECB encrypted under it.
EnvelopedKey envelopeSm2KeyPair(const Key &keyPair, const Key &wrappingKey);

// The two inputs of SKF_ImportRSAKeyPair: a random SM4 key wrapped with RSA
// PKCS#1 v1.5 under `wrappingKey` (the container's signing key), and the
// PKCS#1 RSAPrivateKey DER of `keyPair` SM4-ECB encrypted (PKCS#7 padding)
// under it.  ulSymAlgId is SGD_SM4_ECB.
struct WrappedRsaKeyPair {
    ULONG symAlgId = SGD_SM4_ECB;
    Bytes wrappedKey;
    Bytes encryptedKeyPair;
};
WrappedRsaKeyPair wrapRsaKeyPair(const Key &keyPair, const Key &wrappingKey);

// SM2 encryption to `recipient` as a device-form ECCCIPHERBLOB (header and
// CipherLen bytes), and its inverse.
Bytes sm2EncryptToBlob(const Key &recipient, const Bytes &plain);
Bytes sm2DecryptBlob(const Key &recipient, const ECCCIPHERBLOB &blob);

// OpenSSL's DER SM2 ciphertext SEQUENCE { x, y, C3, C2 } in the raw form
// 04 || x || y || C3 || C2 (x and y 32 bytes each).
Bytes sm2CipherDerToRaw(const Bytes &der);
// A DER SM2 signature as r || s, 32 bytes each.
Bytes sm2SignatureDerToRaw(const Bytes &der);

// Device-form ECCSIGNATUREBLOB to the DER SM2 signature, and an SM2
// signature check of `data` with signer ID `sm2Id` (SM3 with Z).
Bytes sm2SignatureDer(const ECCSIGNATUREBLOB &sig);
bool sm2VerifyBlob(const Key &signer, const Bytes &data, const ECCSIGNATUREBLOB &sig,
                   const std::string &sm2Id = "1234567812345678");

// SM4-ECB without padding over whole blocks (for blobs of test data).
Bytes sm4EcbEncrypt(const Bytes &key, const Bytes &data, bool pkcs7Padding);

}  // namespace tevo::pki

namespace tevo::pki {

// e = SM3(Z || message) for `signer` and `sm2Id`: the value a device signs
// with SKF_ECCSignData.
Bytes sm2MessageDigest(const Key &signer, const Bytes &message, const std::string &sm2Id = "1234567812345678");
// Verifies a device-form signature over the 32-byte value `digest`.
bool sm2VerifyDigestBlob(const Key &signer, const Bytes &digest, const ECCSIGNATUREBLOB &sig);

}  // namespace tevo::pki
