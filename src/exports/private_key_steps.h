// The control steps around the exports that use a private key: the PIN
// dialog step before the operation, the log-out step after it succeeded.
#pragma once

#include "base/log.h"
#include "frame/frame.h"
#include "services/control/control.h"

namespace tevo::exports {

// Runs `operation` (returning its code) between the two control steps.
// `outBuf` is the caller's output buffer: null for a length query, which
// skips both steps.
template <typename Operation>
uint32_t withPrivateKeySteps(const char *exportName, services::SafAppHandle *h, const uint8_t *containerName,
                             uint32_t nameLen, const void *outBuf, Operation operation) {
    uint32_t rv = services::S_Control_UI_PrivateKey(h, containerName, nameLen, outBuf);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("%s, S_Control_UI_PrivateKey rv = 0x%08X\n", exportName, rv);
        return rv;
    }
    if ((rv = operation()) != SAR_Ok) return rv;
    rv = services::S_Control_State_Login(h, containerName, nameLen, outBuf);
    if (rv != SAR_Ok) TEVO_LOG_ERR("%s, S_Control_State_Login rv = 0x%08X\n", exportName, rv);
    return rv;
}

}  // namespace tevo::exports
