// Digests (SM3, SHA-1, SHA-256) and random numbers behind the SAF_Hash,
// SAF_*HashObj and SAF_GenRandom exports.
//
// These routines are usable on their own by other services (signing, file
// hashing, signed messages): they check what they need and log their own
// failures.  They do not touch the process-wide current hash object; only the
// exports do that.
//
// Hash identifiers: 1 SM3, 2 SHA-1, 4 SHA-256 (anything else: 0x02000002).
// For SM3 with a public key and a signer ID the digest is SM3(Z ‖ data), Z
// the SM2 signer identity digest.  The public key is given as bytes whose
// last 64 are x ‖ y (a 64-byte x ‖ y or a 65-byte 04 ‖ x ‖ y).
#pragma once

#include <cstdint>

#include "engine/digest/digest.h"

namespace tevo::services {

// Room every digest of these routines fits in.
inline constexpr uint32_t kSafMaxDigestLen = 32;

// The digest length of a hash identifier (32, 20, 32), 0 when unsupported.
uint32_t safDigestLength(uint32_t algId);

// The object handed to callers as hHashObj.
struct SafHashObj {
    EngineHashCtxPtr ctx;
    uint32_t digestLen = 0;
};

// One-shot digest of `data` (non-empty).  Z is used when algId is 1 and the
// key, its length, the ID and its length are all given (key at least 64
// bytes, else 0x02000201).  `digest` must hold kSafMaxDigestLen bytes;
// *digestLen receives the length.  Results: 0, 0x02000002, 0x02000201,
// 0x02000302.
uint32_t S_SAF_Hash(uint32_t algId, const uint8_t *data, uint32_t dataLen, const uint8_t *publicKey,
                    uint32_t publicKeyLen, const uint8_t *id, uint32_t idLen, uint8_t *digest, uint32_t *digestLen);

// A new hash object in *obj (owned by the caller until S_SAF_DestroyHashObj).
// For SM3 the key (at least 64 bytes) and the ID are required and Z is fed
// in first, so the object hashes Z ‖ data; other identifiers ignore them.
// Results: 0, 0x02000002, 0x02000201, 0x02000302.
uint32_t S_SAF_CreateHashObj(SafHashObj **obj, uint32_t algId, const uint8_t *publicKey, uint32_t publicKeyLen,
                             const uint8_t *id, uint32_t idLen);
uint32_t S_SAF_HashUpdate(SafHashObj *obj, const uint8_t *data, uint32_t dataLen);
// `digest` must hold obj->digestLen bytes.  The object can then only be
// destroyed.
uint32_t S_SAF_HashFinal(SafHashObj *obj, uint8_t *digest, uint32_t *digestLen);
// Frees the object (null is accepted).
uint32_t S_SAF_DestroyHashObj(SafHashObj *obj);

// `len` random bytes: from device 0 of the current application handle when
// one is connected (under the device lock), otherwise from the engine, which
// serves at most 983,039 bytes per call.  Results: 0, 0x02000012 (device
// lock), 0x02000403 (device failure), 0x02000300 (engine failure).
uint32_t S_SAF_GenRandom(uint32_t len, uint8_t *out);

}  // namespace tevo::services
