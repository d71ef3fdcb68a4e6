// The one application context of the process (hAppHandle).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "services/context/saf_config.h"

namespace tevo::services {

// One entry of the certificate cache: a container's certificate of one usage.
struct CachedCert {
    std::vector<uint8_t> cert;  // DER
    std::string containerName;  // caller-visible, terminated
    uint32_t keyUsage = 0;      // 1 encryption, 2 signing
    uint32_t keyType = 0;       // as parseKeyTypeFromContainerName gives it
};

inline constexpr uint32_t kMaxCachedCerts = 64;  // 32 containers, two entries each

// The containers found by the latest enumeration, each as two consecutive
// entries (encryption certificate, then signing certificate).  The records
// handed to callers point into it; they stay valid until the next
// enumeration rebuilds it.
struct ContainerCertList {
    std::vector<CachedCert> entries;  // at most kMaxCachedCerts
};

// Switches set by SAF_Ext_Control.
struct ControlSwitches {
    uint8_t logoutAfterUse = 0;
    uint8_t loginUi = 0;
    uint8_t privateKeyUi = 0;
};

// Numbers the application handles of the process: no two share one, even
// when the allocator gives a later handle the address of a finalised one.
inline uint64_t nextAppSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

struct SafAppHandle {
    // This handle's number in the process (objects made under it record it).
    const uint64_t serial = nextAppSerial();

    // Trust lists, duplicated from the configuration.
    std::vector<std::string> rootCAs;
    std::vector<std::string> CAs;
    std::string crlFilePath;  // configuration folder + crlFileName, or crlFileName alone

    uint32_t legacyKey = 0;    // 1 while the legacy key library is in use
    uint32_t keyPresent = 0;
    uint32_t scanLibrary = 0;

    std::string gmTspEndpoint;
    uint32_t gmTspTimeout = 0;

    ContainerCertList containerCerts;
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
