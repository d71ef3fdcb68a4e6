// Symmetric key objects and key handles: session keys generated on a device
// and exported wrapped under a caller's public key, or imported wrapped and
// unwrapped by a container's private key, then used for encryption and
// decryption by the device that holds the container.
//
// Routines return 0 or a library result code and log their failures.  They
// do not touch the process-wide current objects; the exports do that.  The
// records are owned by their caller between routines: a key object is freed
// with S_SAF_DestroySymmKeyObj, a key handle with S_SAF_DestroyKeyHandle or
// discardKeyHandle.
//
// Every device step resolves the container name again and runs under the
// device lock (the cipher calls lock the device without opening the
// container).  A key handle is used only while the application handle it
// was made under is the current one: after SAF_Finalize its session key has
// gone with the device connection, and the cipher calls refuse it with
// SAR_ObjErr.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "services/context/app_handle.h"
#include "skf.h"

namespace tevo::services {

inline constexpr uint32_t kMaxSymmContainerNameLen = 255;
// The IV field of the block-cipher parameter record.
inline constexpr uint32_t kMaxSymmIvLen = MAX_IV_LEN;
// Wrapped keys accepted for import are at most this long.
inline constexpr uint32_t kMaxEncedKeyLen = 3000;
// What length queries of the cipher calls announce: the input length plus
// this (the finals: this alone).
inline constexpr uint32_t kSymmOutputExtra = 128;

// hSymmKeyObj: a container, an algorithm and an IV.
struct SafSymmKeyObj {
    const SafAppHandle *app = nullptr;  // the application handle it was made under
    uint64_t appSerial = 0;             // and that handle's serial (addresses are reused)
    std::string containerName;          // caller-visible, at most 255 bytes
    std::array<uint8_t, kMaxSymmIvLen> iv{};
    uint32_t ivLen = 0;                 // 0 for ECB identifiers
    uint32_t encrypt = 0;               // the caller's encrypt-or-decrypt flag (kept, not used)
    uint32_t algId = 0;                 // handed to the device unchanged

    // True while `h` is the application handle this object was made under
    // (not merely one at the same address after a finalise).
    bool madeUnder(const SafAppHandle *h) const { return h && app == h && appSerial == h->serial; }
};

// hKeyHandle: a session key on the device, with a copy of the key object it
// was made from (so it outlives the object).
struct SafKeyHandle {
    HANDLE session = nullptr;
    uint32_t started = 0;  // 1 once a streaming update has initialised the device
    SafSymmKeyObj obj;
};

// A new key object in *obj.  Identifiers: SM1, SSF33 and SM4 in the modes
// 1, 2, 4, 8 and 0x10, and 0x801, 0x802, 0x2001, 0x2002 (others:
// SAR_NotSupportYetErr).  Identifiers whose low four bits are not 1 need an
// IV of 1 ... 32 bytes (SAR_IndataErr); ECB ones ignore it.  A name over 255
// bytes: SAR_IndataLenErr.
uint32_t S_SAF_CreateSymmKeyObj(const SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                const uint8_t *iv, uint32_t ivLen, uint32_t encrypt, uint32_t algId,
                                SafSymmKeyObj **obj);
// Frees the object (null is accepted); no device work.
uint32_t S_SAF_DestroySymmKeyObj(SafSymmKeyObj *obj);

// What S_SAF_GenerateKeyWithEPK hands back besides the key handle.
struct WrappedSessionKey {
    std::vector<uint8_t> bytes;  // RSA: the device's output; SM2: DER SM2 ciphertext
    // The length a length query announces: one that any later generation
    // under the same public key fits in (the DER of an SM2 ciphertext is a
    // byte or two shorter when a coordinate has leading zeros).
    uint32_t announcedLen = 0;
};

// A session key generated in the object's container and exported wrapped
// under `publicKey`, a device-form RSAPUBLICKEYBLOB (268 bytes or more) or
// ECCPUBLICKEYBLOB (132 ... 267 bytes; shorter: SAR_IndataErr).  *out
// receives the new key handle.  Results: 0, SAR_ObjErr (an object of an
// application handle no longer current; lock, container), SAR_IndataErr
// (lookup), SAR_MemoryErr, SAR_ExportSessionKeyErr.
uint32_t S_SAF_GenerateKeyWithEPK(const SafAppHandle *h, const SafSymmKeyObj &obj, const uint8_t *publicKey,
                                  uint32_t publicKeyLen, WrappedSessionKey *wrapped, SafKeyHandle **out);

// A session key unwrapped by the container's encryption key pair: RSA
// PKCS#1 v1.5, or an SM2 ciphertext in DER or the raw 04 form.  Results: 0,
// SAR_IndataLenErr (over 3000 bytes, before any device work), SAR_ObjErr (as
// above), SAR_IndataErr, SAR_MemoryErr, SAR_ImportKeyErr, SAR_NotSupportYetErr (a
// container of another type).  The container is closed when the call ends:
// the session key belongs to the device's application, not to the open
// container, and every cipher call reaches it without a container.
uint32_t S_SAF_ImportEncedKey(const SafAppHandle *h, const SafSymmKeyObj &obj, const uint8_t *wrapped,
                              uint32_t wrappedLen, SafKeyHandle **out);

// Closes the session key on its device and frees the key handle: 0.  When
// the container no longer resolves, SAR_IndataErr and the key handle is
// kept.  A key handle of an application handle that is no longer current
// is freed without device work (its session key went with the device).
uint32_t S_SAF_DestroyKeyHandle(const SafAppHandle *h, SafKeyHandle *kh);
// The same for a key handle no caller can reach any more (replaced, or
// made for a length query): freed in every case (null is accepted).
void discardKeyHandle(const SafAppHandle *h, SafKeyHandle *kh);

// One-shot encryption and decryption with the key handle's session key:
// the device's init with the key handle's IV, padding type 1, then its
// one-shot call writing to `out` with *outLen as the room (the driver's
// protocol).  With `out` null: *outLen = inLen + 128, 0, nothing done.  The
// started flag is neither read nor changed.  Results: 0, SAR_ObjErr (key of
// an application handle no longer current, lock), SAR_IndataErr (lookup),
// SAR_SymmEncryptErr / SAR_SymmDecryptErr.
uint32_t S_SAF_SymmEncrypt(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen, uint8_t *out,
                           uint32_t *outLen);
uint32_t S_SAF_SymmDecrypt(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen, uint8_t *out,
                           uint32_t *outLen);

// Streaming: the first update after creation or after a successful final
// runs the device's init (the flag is set once the init succeeds, whatever
// the update then gives); a final that succeeds clears the flag.  Length
// queries: inLen + 128 (updates), 128 (finals).  Both finals fail with
// SAR_SymmEncryptErr.
uint32_t S_SAF_SymmEncryptUpdate(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen,
                                 uint8_t *out, uint32_t *outLen);
uint32_t S_SAF_SymmEncryptFinal(const SafAppHandle *h, SafKeyHandle *kh, uint8_t *out, uint32_t *outLen);
uint32_t S_SAF_SymmDecryptUpdate(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen,
                                 uint8_t *out, uint32_t *outLen);
uint32_t S_SAF_SymmDecryptFinal(const SafAppHandle *h, SafKeyHandle *kh, uint8_t *out, uint32_t *outLen);

}  // namespace tevo::services
