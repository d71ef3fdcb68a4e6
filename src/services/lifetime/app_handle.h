// The one application context of the process (hAppHandle).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "services/config/saf_config.h"

namespace tevo::services {

// Switches set by SAF_Ext_Control.
struct ControlSwitches {
    uint8_t logoutAfterUse = 0;
    uint8_t loginUi = 0;
    uint8_t privateKeyUi = 0;
};

struct SafAppHandle {
    // Trust lists, duplicated from the configuration.
    std::vector<std::string> rootCAs;
    std::vector<std::string> CAs;
    std::string crlFilePath;  // configuration folder + crlFileName, or crlFileName alone

    uint32_t legacyKey = 0;    // 1 while the legacy key library is in use
    uint32_t keyPresent = 0;
    uint32_t scanLibrary = 0;

    std::string gmTspEndpoint;
    uint32_t gmTspTimeout = 0;

    ControlSwitches controls;
    SafConfig config;  // the parsed configuration, copied whole
    TspSettings tsp;

    uint32_t lastDeviceType = 0;
    uint32_t lastDeviceMask = 0;
    uint32_t configType12 = 0;  // stored by SAF_Config, read by nothing
    uint32_t configType13 = 0;
    uint32_t legacyRetryCount = 6;

    device::DeviceTable devices;
};

}  // namespace tevo::services
