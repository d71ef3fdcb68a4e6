// Session keys: wrapped export and import in a container, keys set in the
// clear on a device, and the block-cipher calls of a session key.
#include "device/gateway.h"
#include "device/gateway_call.h"

namespace tevo::device {

using gateway::call;

// On success the caller receives both the wrapped key and a live session handle, and must release
// the handle with closeHandle().
ULONG Container::rsaExportSessionKey(ULONG algId, const RSAPUBLICKEYBLOB *pub, uint8_t *out, ULONG *outLen,
                                     HANDLE *session) const {
    return call(driver_->SKF_RSAExportSessionKey, handle_, algId, const_cast<RSAPUBLICKEYBLOB *>(pub), out, outLen,
                session);
}

// There is no length argument, unlike the RSA form: the wrapped key is a blob structure that the
// caller must have sized for it.
ULONG Container::eccExportSessionKey(ULONG algId, const ECCPUBLICKEYBLOB *pub, ECCCIPHERBLOB *out,
                                     HANDLE *session) const {
    return call(driver_->SKF_ECCExportSessionKey, handle_, algId, const_cast<ECCPUBLICKEYBLOB *>(pub), out, session);
}

// The wrapped key is opened with the container's own private key, so it must have been exported
// for that container's public key.
ULONG Container::importSessionKey(ULONG algId, const uint8_t *wrapped, ULONG len, HANDLE *session) const {
    return call(driver_->SKF_ImportSessionKey, handle_, algId, const_cast<BYTE *>(wrapped), len, session);
}

// Uses the device handle and needs no container. No key length is passed, so key must hold as many
// octets as algId calls for.
ULONG Device::setSymmKey(const uint8_t *key, ULONG algId, HANDLE *session) const {
    return call(driver_->SKF_SetSymmKey, dev_, const_cast<BYTE *>(key), algId, session);
}

// Must come before encrypt() or encryptUpdate() on the session. The parameters are copied on the
// way through call(), so the caller's structure is not changed.
ULONG Device::encryptInit(HANDLE session, const BLOCKCIPHERPARAM &param) const {
    return call(driver_->SKF_EncryptInit, session, param);
}

// Handles the whole message in one call after encryptInit(); longer data goes through
// encryptUpdate() and encryptFinal() instead.
ULONG Device::encrypt(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_Encrypt, session, const_cast<BYTE *>(in), inLen, out, outLen);
}

// The session carries the state between calls, so the pieces must arrive in message order.
ULONG Device::encryptUpdate(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_EncryptUpdate, session, const_cast<BYTE *>(in), inLen, out, outLen);
}

// Ends the sequence begun by encryptInit() and returns output still held back by the driver.
ULONG Device::encryptFinal(HANDLE session, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_EncryptFinal, session, out, outLen);
}

// The decryption calls follow the same order as encryption: init, then either one decrypt() or
// updates closed by decryptFinal().
ULONG Device::decryptInit(HANDLE session, const BLOCKCIPHERPARAM &param) const {
    return call(driver_->SKF_DecryptInit, session, param);
}

ULONG Device::decrypt(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_Decrypt, session, const_cast<BYTE *>(in), inLen, out, outLen);
}

ULONG Device::decryptUpdate(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_DecryptUpdate, session, const_cast<BYTE *>(in), inLen, out, outLen);
}

ULONG Device::decryptFinal(HANDLE session, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_DecryptFinal, session, out, outLen);
}

// Uses only the driver, not dev_ or app_, so the handle must have come from this same driver.
ULONG Device::closeHandle(HANDLE handle) const { return call(driver_->SKF_CloseHandle, handle); }

}  // namespace tevo::device
