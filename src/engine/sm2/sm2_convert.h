// Conversions of SM2 ciphertexts and signatures between their three shapes:
// DER (GM/T 0009), the GM/T 0016 device structures and the engine's own.
//
// Buffer contracts (no capacity arguments here):
//  - SM2Cipher2Asn1, ECCCipherBlob2Asn1 and ECCSignBlob2Asn1 measure when
//    given no output buffer and return the DER length; the caller then
//    passes a buffer of at least that length.  A DER SM2 signature is at
//    most 72 bytes; an SM2Cipher is at most 110 bytes plus the C2 length
//    (plus up to 4 more bytes of length octets for C2 beyond 127 bytes).
//  - Asn12ECCCipherBlob writes 164 + CipherLen bytes, CipherLen coming
//    from the input: a blob of 164 + uiInLen bytes is always enough (the
//    callers use a 4096-byte area and accept at most 3000 input bytes).
//  - ECCCipherBlob2Asn1 reads the 164-byte header and then CipherLen bytes
//    of Cipher: the blob must really hold them.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"
#include "skf.h"

// DER SM2Cipher of x || y || C3 || C2 (32, 32, 32 and the rest; the raw
// engine ciphertext without its leading 0x04).  Returns the DER length;
// -501 for a missing input, -1 when it is shorter than 96 bytes, -502.
EngineResult SM2Cipher2Asn1(const uint8_t *pucCipher, uint32_t uiCipherLen, uint8_t *pucDer);

// DER SM2Cipher of a device-form blob.  Returns the DER length; -501, -502.
EngineResult ECCCipherBlob2Asn1(const ECCCIPHERBLOB *pBlob, uint8_t *pucDer);

// Device-form blob from DER SM2Cipher (first byte 0x30) or from the raw
// 0x04 || x || y || C3 || C2.  Zeroes the 164-byte header first.  Returns
// 164 + CipherLen; -1 for anything malformed (x or y above 32 bytes or
// negative, a hash other than 32 bytes, bytes after the DER, raw input
// shorter than 97 bytes); -501 for a missing argument.
EngineResult Asn12ECCCipherBlob(const uint8_t *pucIn, uint32_t uiInLen, ECCCIPHERBLOB *pBlob);

// DER SEQUENCE { r INTEGER, s INTEGER } of a device-form signature.
// Returns the DER length; -501, -502.
EngineResult ECCSignBlob2Asn1(const ECCSIGNATUREBLOB *pSig, uint8_t *pucDer);

// Engine-form signature from DER, or from raw r || s (exactly 64 bytes)
// when the input is not a DER SEQUENCE.  Zeroes the output first.  0; -1
// when the DER is not two non-negative INTEGERs of at most 32 bytes, or the
// raw input is not 64 bytes; -501 for a missing argument.
EngineResult Asn12SM2Sign(const uint8_t *pucIn, uint32_t uiInLen, ECCSIGNATUREBLOB *pSig);

namespace tevo::engine::sm2 {

// DER SM2Cipher of the given parts (x, y and hash 32 bytes each); measure
// with out null.  The DER length; -501 (kErrArgument) for a C2 too long
// for it, -502 (kErrMemory).
EngineResult encodeSm2Cipher(const uint8_t *x, const uint8_t *y, const uint8_t *hash, const uint8_t *cipher,
                             uint32_t cipherLen, uint8_t *out);

}  // namespace tevo::engine::sm2
