// Public-key encryption to a certificate (in software) and private-key
// decryption on the device that holds the container.  Routines return 0 or
// a library result code and log their failures.
#pragma once

#include <cstdint>
#include <vector>

#include "base/secret.h"
#include "services/context/app_handle.h"

namespace tevo::services {

inline constexpr uint32_t kAlgSm2Encrypt = 0x00020800;
// Ciphertexts accepted for decryption are at most this long.
inline constexpr uint32_t kMaxDecryptInputLen = 3000;
// Plaintexts handed out by decryption are at most this long; the caller's
// buffer must hold this much.
inline constexpr uint32_t kMaxDecryptOutputLen = 1024;
// Room reserved for an RSA ciphertext.
inline constexpr uint32_t kRsaEncryptBufLen = 8192;
// Room beyond the data length reserved for an SM2 ciphertext.
inline constexpr uint32_t kSm2EncryptExtraLen = 2048;

// PKCS#1 v1.5 encryption with the certificate's RSA key.
uint32_t S_SAF_RsaPublicKeyEncByCert(const uint8_t *cert, uint32_t certLen, const uint8_t *in, uint32_t inLen,
                                     std::vector<uint8_t> *out);

// SM2 encryption (algId SGD_SM2_3) with the certificate's key: the raw
// 04 ‖ x1 ‖ y1 ‖ C3 ‖ C2.  SAR_MemoryErr when inLen + 2048 bytes cannot
// be reserved for it (checked before the identifier).
uint32_t S_SAF_EccPublicKeyEncBuCert(const uint8_t *cert, uint32_t certLen, uint32_t algId, const uint8_t *in,
                                     uint32_t inLen, std::vector<uint8_t> *out);

// What a length query of a decryption announces: room for inLen + 1024
// bytes.  A ciphertext over kMaxDecryptInputLen bytes gives SAR_IndataLenErr
// (the check S_SAF_AsymmDecrypt starts with).
uint32_t S_SAF_AsymmDecryptQueryLen(uint32_t inLen, uint32_t *len);

// Decryption with the container's key (RSA PKCS#1 v1.5; SM2 raw or DER):
// the plaintext, at most kMaxDecryptOutputLen bytes (a longer one gives
// SAR_ImportKeyErr).
uint32_t S_SAF_AsymmDecrypt(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t keyUsage,
                            const uint8_t *in, uint32_t inLen, base::SecretBytes *plain);

}  // namespace tevo::services
