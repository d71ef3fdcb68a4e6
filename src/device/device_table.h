// Connected devices and resolved key locations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "skf.h"

namespace tevo::device {

inline constexpr uint32_t kMaxDevices = 256;

// One connected device: its handle, its opened application and the index
// of the driver it belongs to.  The position in the table is the device index.
struct DeviceEntry {
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    int32_t driverIndex = -1;
    std::string name;  // the device's name as its driver lists it
};

struct DeviceTable {
    std::array<DeviceEntry, kMaxDevices> entries{};
    uint32_t count = 0;
};

// Where a caller-visible container name points.
struct KeyLocation {
    int32_t driverIndex = -1;   // nDeviceTypeIndex
    int32_t deviceIndex = -1;   // nDeviceIndex
    std::string plainName;      // the container's name on the device
};

// The scanning driver and its device, process-wide; -1 until a scan
// container has been found.
int32_t &scanDriverIndex();
int32_t &scanDeviceIndex();

}  // namespace tevo::device
