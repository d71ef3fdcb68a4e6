#include "device/device_lock.h"

#include "base/log.h"
#include "saf.h"

namespace tevo::device {

uint32_t DeviceLock::acquire(const char *caller, const DeviceTable &table, int32_t driverIndex, int32_t deviceIndex,
                             const char *containerName) {
    release();
    caller_ = caller;
    if (driverIndex < 0 || static_cast<uint32_t>(driverIndex) >= kDriverTableSize || deviceIndex < 0 ||
        static_cast<uint32_t>(deviceIndex) >= kMaxDevices) {
        TEVO_LOG_ERR("\"%s\", device index out of range nDeviceTypeIndex = %d nDeviceIndex = %d\n", caller,
                     driverIndex, deviceIndex);
        return SAR_ObjErr;
    }
    driver_ = &driverTable()[static_cast<size_t>(driverIndex)];
    entry_ = table.entries[static_cast<size_t>(deviceIndex)];
    if (!driver_->SKF_LockDev) {
        TEVO_LOG_ERR("SKF_LockDev is NULL\n");
        return SAR_ObjErr;
    }
    ULONG rv = driver_->SKF_LockDev(entry_.dev, kLockWaitForever);
    if (rv != SAR_OK) {
        TEVO_LOG_ERR("\"%s\", SKF_LockDev rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d DeviceHandle = %d\n",
                     caller, rv, driverIndex, deviceIndex,
                     static_cast<int>(reinterpret_cast<intptr_t>(entry_.dev)));
        return SAR_ObjErr;
    }
    locked_ = true;
    if (containerName) {
        if (!driver_->SKF_OpenContainer) {
            TEVO_LOG_ERR("SKF_OpenContainer is NULL\n");
            release();
            return SAR_ObjErr;
        }
        rv = driver_->SKF_OpenContainer(entry_.app, const_cast<LPSTR>(containerName), &container_);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("\"%s\", SKF_OpenContainer rv = 0x%08X [%s]\n", caller, rv, containerName);
            container_ = nullptr;
            release();
            return SAR_ObjErr;
        }
    }
    return SAR_Ok;
}

void DeviceLock::release() {
    if (container_) {
        if (driver_->SKF_CloseContainer) driver_->SKF_CloseContainer(container_);
        container_ = nullptr;
    }
    if (locked_) {
        locked_ = false;
        if (driver_->SKF_UnlockDev) {
            ULONG rv = driver_->SKF_UnlockDev(entry_.dev);
            if (rv != SAR_OK) TEVO_LOG_ERR("\"%s\", SKF_UnlockDev rv = 0x%08X\n", caller_.c_str(), rv);
        }
    }
}

}  // namespace tevo::device
