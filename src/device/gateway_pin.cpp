// PINs and the login state of an application.
#include "device/gateway.h"
#include "device/gateway_call.h"

namespace tevo::device {

using gateway::call;

// The PIN goes to the driver in the caller's buffer, so no further copy of it is made here. The
// same holds for changePin() and multiVerifyPin().
ULONG Device::verifyPin(ULONG pinType, char *pin, ULONG *retry) const {
    return call(driver_->SKF_VerifyPIN, app_, pinType, pin, retry);
}

ULONG Device::changePin(ULONG pinType, char *oldPin, char *newPin, ULONG *retry) const {
    return call(driver_->SKF_ChangePIN, app_, pinType, oldPin, newPin, retry);
}

ULONG Device::pinInfo(ULONG pinType, ULONG *maxRetry, ULONG *remainRetry, BOOL *defaultPin) const {
    return call(driver_->SKF_GetPINInfo, app_, pinType, maxRetry, remainRetry, defaultPin);
}

// Bound only for family flags 0x1, 0x2, 0x4 and 0x8.
ULONG Device::multiVerifyPin(ULONG pinType, char *pin, ULONG *retry) const {
    return call(driver_->SKF_MultiVerifyPIN, app_, pinType, pin, retry);
}

// The role hides the export's name, which differs for family flag 0x80.
ULONG Device::clearLogin() const { return call(driver_->clearLogin, app_); }

// Bound for family flags 0x1, 0x2, 0x4, 0x8, 0x80 and 0x100. Flag 0x40 fills only the role behind
// secureState2().
ULONG Device::secureState(ULONG kind, ULONG *state) const {
    return call(driver_->SKF_GetSecureState, app_, kind, state);
}

ULONG Device::secureState2(ULONG kind, ULONG *state) const { return call(driver_->getSecureState2, app_, kind, state); }

// Bound only for family flags 0x4 and 0x200, under different export names.
ULONG Device::remoteUnblockPin(const uint8_t *data, ULONG len) const {
    return call(driver_->remoteUnblockPin, app_, const_cast<BYTE *>(data), len);
}

}  // namespace tevo::device
