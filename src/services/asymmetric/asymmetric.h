// Public-key encryption to a certificate (in software) and private-key
// decryption on the device that holds the container.  Routines return 0 or
// a library result code and log their failures.
#pragma once

#include <cstdint>

#include "services/lifetime/app_handle.h"

namespace tevo::services {

inline constexpr uint32_t kAlgSm2Encrypt = 0x00020800;
// Ciphertexts accepted for decryption are at most this long.
inline constexpr uint32_t kMaxDecryptInputLen = 3000;
// Plaintexts handed out by decryption are at most this long; the caller's
// buffer must hold this much.
inline constexpr uint32_t kMaxDecryptOutputLen = 1024;
// Room the RSA encryption export reserves for a ciphertext.
inline constexpr uint32_t kRsaEncryptBufLen = 8192;
// Room beyond the data length the SM2 encryption export reserves.
inline constexpr uint32_t kSm2EncryptExtraLen = 2048;

// PKCS#1 v1.5 encryption with the certificate's RSA key into `out`, which
// holds kRsaEncryptBufLen bytes; *outLen receives the length.
uint32_t S_SAF_RsaPublicKeyEncByCert(const uint8_t *cert, uint32_t certLen, const uint8_t *in, uint32_t inLen,
                                     uint8_t *out, uint32_t *outLen);

// SM2 encryption (algId SGD_SM2_3) with the certificate's key: the raw
// 04 ‖ x1 ‖ y1 ‖ C3 ‖ C2 into `out`, which holds inLen + 97 bytes.
uint32_t S_SAF_EccPublicKeyEncBuCert(const uint8_t *cert, uint32_t certLen, uint32_t algId, const uint8_t *in,
                                     uint32_t inLen, uint8_t *out, uint32_t *outLen);

// Decryption with the container's key (RSA PKCS#1 v1.5; SM2 raw or DER).
// `out` null: *outLen = inLen + 1024.  Otherwise *outLen (the capacity)
// must be at least 1024; it receives the plaintext length.
uint32_t S_SAF_AsymmDecrypt(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t keyUsage,
                            const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen);

}  // namespace tevo::services
