// What the key-pair routines share: the first device's container opened
// under the device lock, and holders that wipe key material.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <vector>

#include "device/device_lock.h"
#include "device/gateway.h"
#include "services/context/app_handle.h"

namespace tevo::services::key_pairs {

// The first device locked and a container open on its application; the
// container is closed, then the device unlocked, when the object goes.
class FirstDeviceContainer {
public:
    // Entry 0 needs its application handle (and, with `needsDevice`, its
    // device handle first): SAR_NotInitializeErr, logged under `routine`.
    // A failed lock gives SAR_ObjErr; a container that does not open is
    // logged as "<routine>, SKF_OpenContainer skf_rv = 0x%08X [<name>]\n"
    // and gives the translated driver result.
    uint32_t open(const SafAppHandle &h, const char *routine, const char *containerName, bool needsDevice = false);

    const device::Container &container() const { return container_; }
    const device::Device &device() const { return lock_.device(); }
    // Closes the container now: the driver's result.
    ULONG close() { return container_.closeReporting(); }

private:
    device::DeviceLock lock_;
    device::Container container_;  // declared after the lock: closed before the unlock
};

// A record that holds a private key, wiped when it goes.
template <typename T>
struct Wiped {
    T value{};
    Wiped() = default;
    ~Wiped() { OPENSSL_cleanse(&value, sizeof value); }
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;
};

}  // namespace tevo::services::key_pairs
