/*
 * Holds one device lock, and optionally one open container, until released or destroyed. Both
 * acquire forms lead to take, which gives up the previous hold before locking the new device;
 * unlock does the closing and unlocking for release and the destructor. The unlock goes through
 * the stored device, so that must not change while the lock is held.
 */
#include "device/device_lock.h"

#include "base/log.h"
#include "saf.h"

namespace tevo::device {

uint32_t DeviceLock::acquire(const char *caller, const DeviceTable &table, int32_t driverIndex, int32_t deviceIndex,
                             const char *containerName) {
    // Comes before caller_ changes, so that a failed unlock of the previous device is logged under
    // the routine that locked it.
    release();
    caller_ = caller;
    const SkfDriver *driver = driverAt(driverIndex);
    if (!driver || deviceIndex < 0 || static_cast<uint32_t>(deviceIndex) >= kMaxDevices) {
        TEVO_LOG_ERR("\"%s\", device index out of range nDeviceTypeIndex = %d nDeviceIndex = %d\n", caller,
                     driverIndex, deviceIndex);
        return SAR_ObjErr;
    }
    return acquire(LogContext{caller, driverIndex, deviceIndex},
                   Device(*driver, table.entries[static_cast<size_t>(deviceIndex)]), containerName);
}

uint32_t DeviceLock::acquire(const LogContext &context, const Device &device, const char *containerName) {
    if (!device.offers(SkfFn::SKF_LockDev)) {
        release();
        TEVO_LOG_ERR("SKF_LockDev is NULL\n");
        return SAR_ObjErr;
    }
    ULONG rv = take(device);
    if (rv != SAR_OK) {
        TEVO_LOG_ERR("\"%s\", SKF_LockDev rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d DeviceHandle = %d\n",
                     context.routine, rv, context.driverIndex, context.deviceIndex,
                     static_cast<int>(reinterpret_cast<intptr_t>(device.handle())));
        return SAR_ObjErr;
    }
    // Set after take, which clears it; a failed lock thus leaves it empty.
    caller_ = context.routine;
    if (containerName) {
        if (!device_.offers(SkfFn::SKF_OpenContainer)) {
            TEVO_LOG_ERR("SKF_OpenContainer is NULL\n");
            release();
            return SAR_ObjErr;
        }
        rv = device_.openContainer(containerName, &container_);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("\"%s\", SKF_OpenContainer rv = 0x%08X [%s]\n", context.routine, rv, containerName);
            release();
            return SAR_ObjErr;
        }
    }
    return SAR_Ok;
}

ULONG DeviceLock::take(const Device &device) {
    release();
    caller_.clear();
    device_ = device;
    const ULONG rv = device_.lock(kLockWaitForever);
    locked_ = rv == SAR_OK;
    return rv;
}

ULONG DeviceLock::unlock() {
    // The container goes first, while the device is still locked.
    container_.close();
    if (!locked_) return SAR_OK;
    // Cleared before the driver call, so a failed unlock is not tried again by the destructor.
    locked_ = false;
    return device_.offers(SkfFn::SKF_UnlockDev) ? device_.unlock() : SAR_OK;
}

void DeviceLock::release() {
    const ULONG rv = unlock();
    if (rv != SAR_OK && !caller_.empty()) TEVO_LOG_ERR("\"%s\", SKF_UnlockDev rv = 0x%08X\n", caller_.c_str(), rv);
}

}  // namespace tevo::device
