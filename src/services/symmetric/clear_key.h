// Encryption and decryption with a key given in the clear: in software with
// the engine's ciphers, and SM1 decryption on a device.
//
// Identifiers, and the IV each takes:
//   0x401 SM4 ECB, 0x402 SM4 CBC (IV of 16 bytes),
//   0x4001 AES-128 ECB, 0x4002 AES-128 CBC (16),
//   0x2001 triple DES ECB, 0x2002 triple DES CBC (8),
//   0x101 SM1 ECB, 0x102 SM1 CBC (16): decryption on a device only.
// The IV area starts as 0xAA bytes; a caller's IV replaces its first bytes
// only when its length is exactly the one the identifier takes, so a CBC
// call without an IV (or with one of another length) runs with an IV of
// 0xAA bytes.  Padding is PKCS#7 (PKCS#5 for triple DES).  The key must
// hold the bytes its cipher takes (16, triple DES 24); a shorter one makes
// the engine refuse the context.
#pragma once

#include <cstdint>

#include "device/gateway.h"

namespace tevo::services {

// Room the output needs beyond the input length.
inline constexpr uint32_t kClearKeyOutputExtra = 32;

// `encrypt` 1 encrypts, 0 decrypts.  The output needs inLen + 32 bytes:
// with `out` null that length is stored in *outLen and 0 returned; an
// *outLen below it gives SAR_IndataLenErr (nothing written).  Otherwise the
// result goes to `out` and its length to *outLen.  On a failure after
// writing began, the bytes written are wiped.
//
// `dev` is the device for SM1 decryption (locked by the caller; the session
// key set on it is closed before return), or null for no driver access, in
// which case SM1 decryption gives SAR_IndataErr.  SM1 encryption has no
// software cipher and gives SAR_SymmEncryptErr.
//
// Results: 0; SAR_IndataErr (identifier outside the list, SM1 without a
// device); SAR_IndataLenErr (output too small); SAR_MemoryErr; the device's
// failure translated to SAR_SymmDecryptErr; SAR_SymmEncryptErr for any
// software cipher failure, also a decryption that does not unpad.
uint32_t S_SAF_Ext_SymmEncDecData(const device::Device *dev, uint32_t encrypt, uint32_t algId, const uint8_t *iv,
                                  uint32_t ivLen, const uint8_t *key, uint32_t keyLen, const uint8_t *in,
                                  uint32_t inLen, uint8_t *out, uint32_t *outLen);

}  // namespace tevo::services
