// SM2 enveloped keys (GM/T 0009 SM2EnvelopedKey): an SM2 key pair whose
// private key is encrypted under a symmetric key, itself SM2-encrypted.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"
#include "skf.h"

inline constexpr uint32_t kSm2EnvelopedSymAlgSm4 = 108;   // 1.2.156.10197.1.104
inline constexpr uint32_t kSm2EnvelopedSymAlgSm1 = 103;   // 1.2.156.10197.1.102

// The SM2-encrypted symmetric key: laid out like the first 164 bytes of a
// device-form ECCCIPHERBLOB (x and y right-aligned in their 64-byte fields,
// the 32-byte hash, CipherLen), then an engine-allocated copy of the
// CipherLen cipher bytes (null when there are none).
struct Sm2EnvelopedCipher {
    uint8_t XCoordinate[64];
    uint8_t YCoordinate[64];
    uint8_t HASH[32];
    uint32_t CipherLen;
    uint8_t *Cipher;
};

struct Sm2EnvelopedKeyParts {
    uint32_t symAlgId;                  // 108 SM4, 103 SM1, 0 any other
    Sm2EnvelopedCipher cipher;
    ECCPUBLICKEYBLOB pubKey;            // engine form, BitLen 256
    uint32_t encryptedPrivateKeyLen;
    uint8_t *encryptedPrivateKey;       // engine-allocated copy
};

// Fills `parts` (zeroed first) from the DER.  0, or -1 when the DER does not
// parse (x or y above 32 bytes, a hash other than 32 bytes, a public key
// other than 0x04 || x || y, bytes after the encoding); -501 for a missing
// argument; -502.  Release with TEVO_Openssl_Free_SM2_EnvelopedKeyParts.
EngineResult TEVO_Openssl_Parse_SM2_EnvelopedKey(const uint8_t *pucDer, uint32_t uiDerLen,
                                                 Sm2EnvelopedKeyParts *parts);

// Releases the two allocated copies (wiping them) and zeroes their lengths.
void TEVO_Openssl_Free_SM2_EnvelopedKeyParts(Sm2EnvelopedKeyParts *parts);

// 1 when the input parses as an SM2EnvelopedKey, else 0.
int IsSm2EnvelopedKey(const uint8_t *pucDer, uint32_t uiDerLen);

// Device-form ECCCIPHERBLOB of the cipher part.  *puiBlobLen: in, the
// blob's capacity in bytes; out, n + 96 on success (x, y, hash and cipher
// counted as 32, 32, 32 and n bytes), or the needed 164 + n with -500 when
// the capacity is smaller.  -501 for a missing argument.
EngineResult TEVO_Openssl_SM2Cipher2ECCCipherBlob(const Sm2EnvelopedCipher *cipher, ECCCIPHERBLOB *pBlob,
                                                  uint32_t *puiBlobLen);
