// The context every service reads and none owns: the current application
// handle and the routing of key work to the legacy key library.
#pragma once

#include <cstdint>

#include "services/context/app_handle.h"

namespace tevo::services {

// The current application handle, or null.
SafAppHandle *currentApp();

// True when the legacy key library serves this container name.
bool useLegacyKey(const SafAppHandle &h, const uint8_t *containerName, uint32_t nameLen);

// Learns the last device from the device history and opens the legacy key
// library for a legacy key: SAR_Ok, or SAR_UnknownErr when the legacy key
// library refuses the device type or its start.
uint32_t CheckAndInitializeOldKey(SafAppHandle *h);

}  // namespace tevo::services
