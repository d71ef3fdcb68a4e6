// The PIN dialog and the control switches around private-key operations.
#pragma once

#include <cstdint>

#include "services/context/app_handle.h"

namespace tevo::services {

uint32_t S_SAF_Ext_Control(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, const uint8_t *command,
                           uint32_t commandLen);

// Before a private-key operation: shows the PIN dialog when the switch asks
// for it and the container's device is not logged in.  A null `outBuf` (a
// length query) does nothing.
uint32_t S_Control_UI_PrivateKey(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const void *outBuf);
// After a successful private-key operation: logs every device out when the
// switch asks for it.  A null `outBuf` does nothing.
uint32_t S_Control_State_Login(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const void *outBuf);

// Shows the PIN dialog and logs in with what was entered; 0 at once when
// `enable` is 0.
uint32_t S_SAF_LoginDialog(uint32_t enable, SafAppHandle *h, uint32_t pinType, const uint8_t *containerName,
                           uint32_t nameLen, uint32_t *retryCount);

}  // namespace tevo::services
