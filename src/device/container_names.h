// Caller-visible container names:
//   container ‖ suffix ‖ "_T" driver index ‖ "_D" device index
// with the suffix "", "_Append_SM2_CONTAINER" or "_Append_RSA_<bits>_CONTAINER";
// names holding "SCAN_CONTAINER" stand for the scanning driver's container.
#pragma once

#include <cstdint>

#include "device/device_table.h"

namespace tevo::device {

inline constexpr uint32_t kMaxContainerNameLen = 250;

// Key types read from a name.
enum KeyType : uint32_t {
    kKeyScan = 0,
    kKeySm2 = 1,
    kKeyRsa1024 = 2,
    kKeyRsa2048 = 3,
    kKeyRsa3072 = 4,
    kKeyRsa4096 = 5,
};

// Resolves a name into driver index, device index and the plain name.
// `plainName` may be null; otherwise `plainNameLen` holds its capacity on
// entry (the plain name must be shorter) and its length on return.  Indices
// are checked against `driverLoaded(i)` and `deviceCount`: outside them, or
// pointing at an unloaded driver, gives 0x02000201.
// Results: 0, 0x02000200 (name too long, capacity too small), 0x02000201.
uint32_t GetIndexFromContainerName(const uint8_t *name, uint32_t nameLen, int32_t *driverIndex, int32_t *deviceIndex,
                                   char *plainName, uint32_t *plainNameLen, uint32_t deviceCount);

// The same, into a KeyLocation.
uint32_t resolveContainerName(const uint8_t *name, uint32_t nameLen, uint32_t deviceCount, KeyLocation *loc);

// Results: 0, 0x02000200 (too long), 0x02000201 (no type word).
uint32_t parseKeyTypeFromContainerName(const uint8_t *name, uint32_t nameLen, uint32_t *keyType);

// True when the name contains "SCAN_CONTAINER".
bool isScanContainerName(const uint8_t *name, uint32_t nameLen);

}  // namespace tevo::device
