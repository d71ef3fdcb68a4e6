// How the device-management routines reach a device: by container name or
// as the first device, and the "&&" name lists they return.
#pragma once

#include <cstdint>
#include <string>

#include "device/device_table.h"
#include "device/skf_driver.h"
#include "services/lifetime/app_handle.h"

namespace tevo::services::devmgmt {

// A device picked for one call (no lock taken).
struct Target {
    device::SkfDriver *driver = nullptr;
    device::DeviceEntry entry;
    device::KeyLocation loc;
};

// Resolves `name` (0x02000201 when it does not resolve, logged under `routine`).
uint32_t byContainer(const SafAppHandle &h, const uint8_t *name, uint32_t nameLen, const char *routine, Target *t);

// What the first-device operations need of device table entry 0.
enum class Needs { Device, Application };
// Entry 0 with its driver: 0x02000011 with "<routine>, hSafAppHandle->DeviceHandle is NULL\n"
// (Needs::Application: "...->AppHandle is NULL\n") when the handle it needs is empty.
uint32_t firstDevice(const SafAppHandle &h, const char *routine, Needs needs, Target *t);

// Logs "<name> is NULL\n" and returns 0x02000012 when `role` is empty.
uint32_t missingRole(const char *name);
template <typename Fn>
uint32_t requireRole(Fn role, const char *name) {
    return role ? 0u : missingRole(name);
}
#define TEVO_REQUIRE_ROLE(driver, role)                                                              \
    do {                                                                                             \
        if (uint32_t tevo_rv_ = ::tevo::services::devmgmt::requireRole((driver).role, #role)) return tevo_rv_; \
    } while (0)

// A driver's multi-string ("A\0B\0\0", `size` bytes at most) as "A&&B".
std::string joinNameList(const char *multi, size_t size);

// Hands a name list to the caller: the text and a terminator, never more
// than the capacity in *len.  `out` null: length query.  The length
// reported counts the terminator (0 for an empty list, whose text is empty).
// Too small a buffer: 0x02000201 with the needed length reported.
uint32_t deliverNameList(const char *routine, const std::string &text, char *out, uint32_t *len);

// The file name user data file `fileId` has on devices without the
// user-data functions: "0x%04X".
std::string usrDataFileName(uint32_t fileId);

}  // namespace tevo::services::devmgmt
