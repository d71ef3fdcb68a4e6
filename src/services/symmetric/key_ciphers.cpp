// Encryption and decryption with a key handle's session key on its device:
// one-shot and streaming.
#include <cstring>

#include "base/log.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "saf.h"
#include "services/symmetric/symmetric.h"

namespace tevo::services {

namespace {

// The block-cipher parameter record of the key handle: its IV (the rest of
// the field zero), PKCS#5 padding, no feedback length.
BLOCKCIPHERPARAM paramOf(const SafKeyHandle &kh) {
    // Built afresh from the key object for each init call, so a new one-shot operation or stream
    // starts again from the original IV and not from where the last one ended.
    BLOCKCIPHERPARAM p{};
    std::memcpy(p.IV, kh.obj.iv.data(), kh.obj.ivLen);  // at most kMaxSymmIvLen, checked at creation
    p.IVLen = kh.obj.ivLen;
    p.PaddingType = SKF_PKCS5_PADDING;
    p.FeedBitLen = 0;
    return p;
}

// The key handle's device, resolved again from the container name and
// locked (without opening the container) for one cipher call.
class KeyDevice {
public:
    // Checks ownership, finds the device, then locks it, in that order; the first failure is
    // returned and the cipher call must not go ahead.
    uint32_t open(const char *routine, const SafAppHandle *h, const SafKeyHandle &kh) {
        // The session key belongs to the application handle it was made under, so this has to hold
        // before the handle's device list is searched or the session is used.
        if (!kh.obj.madeUnder(h)) {
            TEVO_LOG_ERR("%s, the key handle's hAppHandle is no longer current\n", routine);
            return SAR_ObjErr;
        }
        // The handle keeps the container's name, not its place, so the device is looked up on each
        // call.
        if (uint32_t rv = device::lookupContainer(routine, h->devices,
                                                  reinterpret_cast<const uint8_t *>(kh.obj.containerName.data()),
                                                  static_cast<uint32_t>(kh.obj.containerName.size()), &target_))
            return rv;
        // The lock is a member and lasts as long as this object, which callers keep on the stack
        // until the cipher routine returns.
        return lock_.acquire(routine, h->devices, target_.loc, false);
    }
    // Meaningful only after `open` has returned 0.
    const device::Device &device() const { return target_.device; }

private:
    device::ContainerTarget target_;
    device::DeviceLock lock_;
};

// *outLen + extra, or false when it does not fit 32 bits.
bool queryLen(uint32_t inLen, uint32_t *outLen) {
    // Subtracting from the maximum avoids the wrap that adding to inLen first could cause.
    if (inLen > UINT32_MAX - kSymmOutputExtra) return false;
    *outLen = inLen + kSymmOutputExtra;
    return true;
}

// A driver that reports more output than the room it was given has broken
// its protocol: the result is not handed on.
bool withinRoom(const char *routine, const char *fn, ULONG n, uint32_t room) {
    // Filling the room exactly is allowed; only a larger count is refused.
    if (n <= room) return true;
    TEVO_LOG_ERR("%s, %s reports %u bytes for a room of %u\n", routine, fn, n, room);
    return false;
}

}  // namespace

// One-shot encryption: init and encrypt under a single lock. It neither reads nor changes
// kh->started, which belongs to the streaming routines.
uint32_t S_SAF_SymmEncrypt(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen, uint8_t *out,
                           uint32_t *outLen) {
    constexpr char kRoutine[] = "S_SAF_SymmEncrypt";
    // A length query is answered before the device is looked up or locked, so it works without
    // device access and leaves the key handle alone. The figure is an upper estimate, not the
    // exact result length.
    if (!out) return queryLen(inLen, outLen) ? SAR_Ok : SAR_IndataLenErr;
    KeyDevice kd;
    if (uint32_t rv = kd.open(kRoutine, h, *kh)) return rv;
    ULONG skf = kd.device().encryptInit(kh->session, paramOf(*kh));
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmEncrypt, SKF_EncryptInit rv = 0x%08X\n", skf);
        return SAR_SymmEncryptErr;
    }
    // The driver gets a copy of the length, so *outLen still holds the caller's room for the check
    // below and stays unchanged on failure.
    ULONG n = *outLen;
    skf = kd.device().encrypt(kh->session, in, inLen, out, &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmEncrypt, SKF_Encrypt rv = 0x%08X\n", skf);
        return SAR_SymmEncryptErr;
    }
    if (!withinRoom(kRoutine, "SKF_Encrypt", n, *outLen)) return SAR_SymmEncryptErr;
    *outLen = n;
    return SAR_Ok;
}

// The same steps as S_SAF_SymmEncrypt with the decrypting driver calls, including a fresh init
// from the key object's IV on each call.
uint32_t S_SAF_SymmDecrypt(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen, uint8_t *out,
                           uint32_t *outLen) {
    constexpr char kRoutine[] = "S_SAF_SymmDecrypt";
    if (!out) return queryLen(inLen, outLen) ? SAR_Ok : SAR_IndataLenErr;
    KeyDevice kd;
    if (uint32_t rv = kd.open(kRoutine, h, *kh)) return rv;
    ULONG skf = kd.device().decryptInit(kh->session, paramOf(*kh));
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmDecrypt, SKF_DecryptInit rv = 0x%08X\n", skf);
        return SAR_SymmDecryptErr;
    }
    // After the call this is the plaintext length the driver reports, which may be below the room
    // because of stripped padding.
    ULONG n = *outLen;
    skf = kd.device().decrypt(kh->session, in, inLen, out, &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmDecrypt, SKF_Decrypt rv = 0x%08X uiInDataLen=%u ulTemp=%u\n", skf, inLen, n);
        return SAR_SymmDecryptErr;
    }
    if (!withinRoom(kRoutine, "SKF_Decrypt", n, *outLen)) return SAR_SymmDecryptErr;
    *outLen = n;
    return SAR_Ok;
}

// One step of a stream. The device is locked for this call only; between calls the cipher state
// stays with the session key on the device, and kh->started records that it has been initialised.
uint32_t S_SAF_SymmEncryptUpdate(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen,
                                 uint8_t *out, uint32_t *outLen) {
    constexpr char kRoutine[] = "S_SAF_SymmEncryptUpdate";
    if (!out) return queryLen(inLen, outLen) ? SAR_Ok : SAR_IndataLenErr;
    KeyDevice kd;
    if (uint32_t rv = kd.open(kRoutine, h, *kh)) return rv;
    // Init runs for the first piece alone. Repeating it for later pieces would restart the
    // chaining from the IV and break the stream.
    if (kh->started == 0) {
        const ULONG skf = kd.device().encryptInit(kh->session, paramOf(*kh));
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_SymmEncryptUpdate, SKF_EncryptInit rv = 0x%08X\n", skf);
            return SAR_SymmEncryptErr;
        }
        // Set only once init has succeeded, so a failed init is tried again by the next call.
        kh->started = 1;
    }
    // Room in, bytes written out. The caller has to append by the returned *outLen, not by inLen,
    // since a block cipher may hold back an incomplete block.
    ULONG n = *outLen;
    const ULONG skf = kd.device().encryptUpdate(kh->session, in, inLen, out, &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmEncryptUpdate, SKF_EncryptUpdate rv = 0x%08X\n", skf);
        return SAR_SymmEncryptErr;
    }
    if (!withinRoom(kRoutine, "SKF_EncryptUpdate", n, *outLen)) return SAR_SymmEncryptErr;
    *outLen = n;
    return SAR_Ok;
}

// Streaming decryption shares kh->started with streaming encryption. A stream in one direction
// must be ended by its Final before the other begins on the same key handle, or the init below is
// skipped.
uint32_t S_SAF_SymmDecryptUpdate(const SafAppHandle *h, SafKeyHandle *kh, const uint8_t *in, uint32_t inLen,
                                 uint8_t *out, uint32_t *outLen) {
    constexpr char kRoutine[] = "S_SAF_SymmDecryptUpdate";
    if (!out) return queryLen(inLen, outLen) ? SAR_Ok : SAR_IndataLenErr;
    KeyDevice kd;
    if (uint32_t rv = kd.open(kRoutine, h, *kh)) return rv;
    // As in S_SAF_SymmEncryptUpdate, the IV is loaded with the first piece and the device carries
    // the chaining on from there.
    if (kh->started == 0) {
        const ULONG skf = kd.device().decryptInit(kh->session, paramOf(*kh));
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_SymmDecryptUpdate, SKF_DecryptInit rv = 0x%08X\n", skf);
            return SAR_SymmDecryptErr;
        }
        kh->started = 1;
    }
    ULONG n = *outLen;
    const ULONG skf = kd.device().decryptUpdate(kh->session, in, inLen, out, &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("SKF_DecryptUpdate, SKF_DecryptUpdate rv = 0x%08X\n", skf);
        return SAR_SymmDecryptErr;
    }
    if (!withinRoom(kRoutine, "SKF_DecryptUpdate", n, *outLen)) return SAR_SymmDecryptErr;
    *outLen = n;
    return SAR_Ok;
}

// Ends a stream begun by S_SAF_SymmEncryptUpdate and returns what the device still holds, with the
// padding. It takes no input and does no init of its own.
uint32_t S_SAF_SymmEncryptFinal(const SafAppHandle *h, SafKeyHandle *kh, uint8_t *out, uint32_t *outLen) {
    constexpr char kRoutine[] = "S_SAF_SymmEncryptFinal";
    // With no input to add, the answer is the fixed extra alone. The query leaves kh->started as
    // it is, so the stream goes on and the real call can follow.
    if (!out) {
        *outLen = kSymmOutputExtra;
        return SAR_Ok;
    }
    KeyDevice kd;
    if (uint32_t rv = kd.open(kRoutine, h, *kh)) return rv;
    ULONG n = *outLen;
    const ULONG skf = kd.device().encryptFinal(kh->session, out, &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmEncryptFinal, SKF_EncryptFinal rv = 0x%08X\n", skf);
        return SAR_SymmEncryptErr;
    }
    if (!withinRoom(kRoutine, "SKF_EncryptFinal", n, *outLen)) return SAR_SymmEncryptErr;
    *outLen = n;
    // Clearing the flag makes the next Update init again from the key object's IV, so one key
    // handle can serve several streams in turn.
    kh->started = 0;
    return SAR_Ok;
}

// Ends a decryption stream. The last plaintext bytes come out here, since the padding can be
// judged only when no more input follows.
uint32_t S_SAF_SymmDecryptFinal(const SafAppHandle *h, SafKeyHandle *kh, uint8_t *out, uint32_t *outLen) {
    constexpr char kRoutine[] = "S_SAF_SymmDecryptFinal";
    if (!out) {
        *outLen = kSymmOutputExtra;
        return SAR_Ok;
    }
    KeyDevice kd;
    if (uint32_t rv = kd.open(kRoutine, h, *kh)) return rv;
    // Room for the remaining plaintext on entry, the count written on return; a result of 0 bytes
    // passes the check below.
    ULONG n = *outLen;
    const ULONG skf = kd.device().decryptFinal(kh->session, out, &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_SymmDecryptFinal, SKF_DecryptFinal rv = 0x%08X\n", skf);
        return SAR_SymmEncryptErr;  // both finals report their failure as an encryption failure
    }
    if (!withinRoom(kRoutine, "SKF_DecryptFinal", n, *outLen)) return SAR_SymmEncryptErr;
    *outLen = n;
    kh->started = 0;
    return SAR_Ok;
}

}  // namespace tevo::services
