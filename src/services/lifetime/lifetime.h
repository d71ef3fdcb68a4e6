// Life of the application handle, login, PIN and device state.
#pragma once

#include <cstdint>

#include "services/context/context.h"
#include "skf.h"

namespace tevo::services {

// Connects the first device of the first driver that has one, into device
// entry 0: SAR_Ok or SAR_NoDeviceErr.
uint32_t __ConnectFirstDevice(SafAppHandle *h);
void closeFirstDevice(SafAppHandle *h);

uint32_t S_SAF_Initialize(const char *cfgName, SafAppHandle **out);
uint32_t S_SAF_Finalize(SafAppHandle *h);
uint32_t S_SAF_Login(SafAppHandle *h, uint32_t pinType, const uint8_t *containerName, uint32_t nameLen,
                     const uint8_t *pin, uint32_t pinLen, uint32_t *retryCount);
uint32_t S_SAF_ChangePin(SafAppHandle *h, uint32_t pinType, const uint8_t *containerName, uint32_t nameLen,
                         const uint8_t *oldPin, uint32_t oldLen, const uint8_t *newPin, uint32_t newLen,
                         uint32_t *retryCount);
uint32_t S_SAF_Logout(SafAppHandle *h, uint32_t pinType);
uint32_t S_SAF_GetPinRetryCount(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t pinType,
                                uint32_t *retryCount);
uint32_t S_SAF_GetDeviceInfo(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, DEVINFO *info);
uint32_t S_SAF_Ext_isLogin(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t pinType);

// New PINs: 6 to 16 characters, each an ASCII letter or digit.
bool VerifyPinFormat(const uint8_t *pin, uint32_t len);

}  // namespace tevo::services
