// The locking discipline of every device operation, as one scoped object:
// SKF_LockDev (waiting without limit) → SKF_OpenContainer when a container
// is needed → the operation → SKF_CloseContainer → SKF_UnlockDev.  Every
// path that locked the device unlocks it; a failed unlock is only logged.
#pragma once

#include <cstdint>
#include <string>

#include "device/device_table.h"
#include "device/skf_driver.h"

namespace tevo::device {

inline constexpr ULONG kLockWaitForever = 0xFFFFFFFF;

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Locks device `deviceIndex` of `table` through driver `driverIndex`,
    // then opens `containerName` on its application when one is given.
    // Failures are logged under `caller` and give 0x02000012.
    uint32_t acquire(const char *caller, const DeviceTable &table, int32_t driverIndex, int32_t deviceIndex,
                     const char *containerName = nullptr);
    uint32_t acquire(const char *caller, const DeviceTable &table, const KeyLocation &loc, bool openContainer) {
        return acquire(caller, table, loc.driverIndex, loc.deviceIndex,
                       openContainer ? loc.plainName.c_str() : nullptr);
    }

    // Closes the container and unlocks the device (also done on destruction).
    void release();

    SkfDriver &driver() const { return *driver_; }
    const DeviceEntry &entry() const { return entry_; }
    HCONTAINER container() const { return container_; }

private:
    std::string caller_;
    SkfDriver *driver_ = nullptr;
    DeviceEntry entry_{};
    HCONTAINER container_ = nullptr;
    bool locked_ = false;
};

}  // namespace tevo::device
