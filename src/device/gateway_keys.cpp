// Private-key work in an open container: signing and decryption.
#include "device/gateway.h"
#include "device/gateway_call.h"

namespace tevo::device {

using gateway::call;

// Works on handle_, so the container must be open: driver_ is read before call() can check for a
// missing role.
ULONG Container::rsaSign(const uint8_t *data, ULONG len, uint8_t *sig, ULONG *sigLen) const {
    return call(driver_->SKF_RSASignData, handle_, const_cast<BYTE *>(data), len, sig, sigLen);
}

// Takes a digest, so the caller hashes the message first.
ULONG Container::eccSign(const uint8_t *digest, ULONG len, ECCSIGNATUREBLOB *sig) const {
    return call(driver_->SKF_ECCSignData, handle_, const_cast<BYTE *>(digest), len, sig);
}

// Bound only for family flags 0x1, 0x2, 0x4 and 0x8, as is eccDecrypt(); other drivers give
// SAR_NOTSUPPORTYETERR.
ULONG Container::rsaDecrypt(const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen, ULONG keyUsage) const {
    return call(driver_->SKF_RSADecrypt, handle_, const_cast<BYTE *>(in), inLen, out, outLen, keyUsage);
}

ULONG Container::eccDecrypt(ULONG keyUsage, const ECCCIPHERBLOB *in, uint8_t *out, ULONG *outLen) const {
    return call(driver_->SKF_ECCDecrypt, handle_, keyUsage, const_cast<ECCCIPHERBLOB *>(in), out, outLen);
}

}  // namespace tevo::device
