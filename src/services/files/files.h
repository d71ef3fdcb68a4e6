// Whole files named by path, hashed, signed, verified, encrypted and
// decrypted in pieces of 8192 bytes, so that memory stays the same whatever
// the file's size (sizes are 64-bit: files above 4 GiB are seen whole).
//
// Paths (file_path.h): at most 8184 bytes; a path that passes the UTF-8
// test is converted to the system's ANSI code page before the file is
// opened (0x02000602 when it cannot be), any other path is used as given; a
// file that does not open gives 0x02000003.
//
// Hash identifiers: 1 SM3 (with Z over an SM2 key and a signer ID), 2 SHA-1,
// 4 SHA-256.  Routines return 0 or a library result code and log their
// failures.
#pragma once

#include <cstdint>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services {

// The digest of the file.  For SM3 the key (its last 64 bytes x ‖ y) and
// the ID make the digest SM3(Z ‖ file); other identifiers ignore them.
// `digest` holds kSafMaxDigestLen bytes; *digestLen receives the length.
// Results: 0; 0x02000200, 0x02000602, 0x02000003 (path, open, read);
// 0x02000302 (an identifier the hash does not know, a key or ID missing for
// SM3, a digest failure).
uint32_t S_SAF_Ext_HashFile(uint32_t hashAlgId, const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *id,
                            uint32_t idLen, const uint8_t *path, uint32_t pathLen, uint8_t *digest,
                            uint32_t *digestLen);

// The signature of the file with the container's signing key, through the
// one signer: an SM2 container signs SM3(Z ‖ file), Z over its own public key
// exported from the device, and gives DER; an RSA container (or the legacy
// key, SHA-1 and SHA-256 only) signs the DigestInfo of the file's digest.
// The signer certificate is checked first (not for the scanning driver's
// container).  Results: 0; the certificate check's codes; 0x02000201 (SM3
// without an SM2 container or an ID); 0x02000302; the path and file codes;
// 0x02000309 (public key export), 0x02000501, 0x02000306; the signer's
// device codes.
uint32_t S_SAF_SignFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                        const uint8_t *id, uint32_t idLen, const uint8_t *path, uint32_t pathLen,
                        std::vector<uint8_t> *signature);

// Checks a file signature against a public key: a key of 70 bytes or more is
// a DER RSAPublicKey (PKCS#1 v1.5 over the DigestInfo of identifier 2 or 4),
// a shorter one the 64 bytes x ‖ y of an SM2 key (with identifier 1, over
// SM3(Z ‖ file) with the ID; the signature DER or r ‖ s).  Results: 0;
// 0x02000201 (SM3 without an ID); 0x02000200 (an SM2 key that is not 64
// bytes); the hash's codes; 0x02000307 (RSA key or signature unusable),
// 0x02000308 (RSA digest differs); 0x02000502 (SM2 signature unreadable),
// 0x02000319 (SM2 signature does not verify).
uint32_t S_SAF_VerifySignFile(uint32_t hashAlgId, const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *id,
                              uint32_t idLen, const uint8_t *path, uint32_t pathLen, const uint8_t *signature,
                              uint32_t signatureLen);

// As S_SAF_VerifySignFile with the public key of a DER certificate (an SM2
// point 04 ‖ x ‖ y taken as x ‖ y).  0x02000201 when the key cannot be read.
uint32_t S_SAF_VerifySignFileByCert(uint32_t hashAlgId, const uint8_t *cert, uint32_t certLen, const uint8_t *id,
                                    uint32_t idLen, const uint8_t *path, uint32_t pathLen, const uint8_t *signature,
                                    uint32_t signatureLen);

enum class SymmDirection : uint32_t { Decrypt = 0, Encrypt = 1 };

// Encrypts or decrypts the input file into the output file with PKCS#7
// padding: 0x401 SM4 ECB, 0x402 SM4 CBC, 0x4001 AES-128 ECB, 0x4002 AES-128
// CBC (16-byte key and IV), 0x2001 or 0 triple DES ECB, 0x2002 triple DES CBC
// (24-byte key and IV, of which the cipher uses the first 8).  A missing IV
// is zero bytes.  The input holds 1 ... 0xFFFFFFF0 bytes.
//
// The output appears under its name only when the whole operation succeeded
// (written beside it and renamed into place): on any failure the output
// path is left as it was before the call, so no partial output ever looks
// complete, and an output path equal to the input path is safe.
//
// Results: 0; the path codes; 0x02000003 (open, size, read, write);
// 0x02000100; 0x02000002 (algorithm); 0x02000200 (key or IV length);
// 0x02000505 (the cipher, either direction, a wrong padding included).
uint32_t S_SAF_Ext_SymmEncDecFile(uint32_t algId, const uint8_t *iv, uint32_t ivLen, const uint8_t *key,
                                  uint32_t keyLen, const uint8_t *inPath, uint32_t inPathLen, const uint8_t *outPath,
                                  uint32_t outPathLen, SymmDirection direction);

}  // namespace tevo::services
