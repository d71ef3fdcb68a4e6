// The locking discipline of every device operation, as one scoped object:
// SKF_LockDev (waiting without limit) → SKF_OpenContainer when a container
// is needed → the operations of the gateway on device() and container() →
// SKF_CloseContainer → SKF_UnlockDev.  Every path that locked the device
// unlocks it; a failed unlock is only logged.
#pragma once

#include <cstdint>
#include <string>

#include "device/device_table.h"
#include "device/gateway.h"
#include "device/skf_driver.h"

namespace tevo::device {

inline constexpr ULONG kLockWaitForever = 0xFFFFFFFF;

// What the lock's log lines name: the routine that asked for the device and
// the device's driver index and device index.
struct LogContext {
    const char *routine;
    int32_t driverIndex;
    int32_t deviceIndex;
};

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Locks device `deviceIndex` of `table` through driver `driverIndex`,
    // then opens `containerName` on its application when one is given.
    // Failures are logged under `caller` and give SAR_ObjErr.
    uint32_t acquire(const char *caller, const DeviceTable &table, int32_t driverIndex, int32_t deviceIndex,
                     const char *containerName = nullptr);
    uint32_t acquire(const char *caller, const DeviceTable &table, const KeyLocation &loc, bool openContainer) {
        return acquire(caller, table, loc.driverIndex, loc.deviceIndex,
                       openContainer ? loc.plainName.c_str() : nullptr);
    }
    // The same for a device already reached (`context` names it in the lines).
    uint32_t acquire(const LogContext &context, const Device &device, const char *containerName = nullptr);

    // Locks `device` and gives the driver's result (SAR_NOTSUPPORTYETERR
    // without SKF_LockDev), logging nothing: for the routines that word their
    // own lock lines (the enumeration walk, logout), which then unlock with
    // unlock() and word that line too.
    ULONG take(const Device &device);

    // Closes the container and unlocks the device now, giving the driver's
    // unlock result unlogged (SAR_OK when nothing is locked or the driver
    // cannot unlock).
    ULONG unlock();

    // Closes the container and unlocks the device (also done on
    // destruction); a failed unlock is logged under the caller of acquire.
    void release();

    const Device &device() const { return device_; }
    const Container &container() const { return container_; }

private:
    std::string caller_;  // empty after take(): release() logs nothing then
    Device device_;
    Container container_;
    bool locked_ = false;
};

}  // namespace tevo::device
