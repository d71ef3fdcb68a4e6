// How the device-management routines reach a device: by container name or
// as the first device, and the "&&" name lists they return.
#pragma once

#include <cstdint>
#include <string>

#include "device/gateway.h"
#include "services/context/app_handle.h"

namespace tevo::services::devmgmt {

// A device picked for one call (no lock taken): by container name through
// device::lookupContainer, or the first device.
using Target = device::ContainerTarget;

// What the first-device operations need of device table entry 0.
enum class Needs { Device, Application };
// Entry 0 with its driver: SAR_NotInitializeErr with
// "<routine>, hSafAppHandle->DeviceHandle is NULL\n" (Needs::Application:
// "...->AppHandle is NULL\n") when the handle it needs is empty or its
// driver is not loaded.
uint32_t firstDevice(const SafAppHandle &h, const char *routine, Needs needs, Target *t);

// A driver's multi-string ("A\0B\0\0", `size` bytes at most) as "A&&B".
std::string joinNameList(const char *multi, size_t size);

// The file name user data file `fileId` has on devices without the
// user-data functions: "0x%04X".
std::string usrDataFileName(uint32_t fileId);

}  // namespace tevo::services::devmgmt
