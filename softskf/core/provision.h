// Creating devices and applications (the admin tool and SKF_CreateApplication).
#pragma once

#include "core/store.h"

#include <string>

namespace softskf {

// The default device authentication key of new devices is the store
// setting "devauth.default_key" (hex); when unset it is the 16 ASCII bytes
// "1234567812345678", the customary default of SKF tokens.
constexpr const char *kDefaultDevAuthKeyHex = "31323334353637383132333435363738";
Secret defaultDevAuthKey(Store &store);

Secret openDevAuthKey(Store &store, const DeviceRec &dev);
void sealDevAuthKey(Store &store, DeviceRec &dev, const Secret &key);

// A device record with the token's capabilities and the default key.
DeviceRec newDevice(Store &store, const std::string &name, const std::string &label, const std::string &serial);

// Validates and creates an application with its PINs; SAR code.
uint32_t createApplication(Store &store, int64_t deviceId, const std::string &name, const std::string &adminPin,
                           uint32_t adminRetry, const std::string &userPin, uint32_t userRetry,
                           uint32_t createFileRights, int64_t *appId);

std::string toHex(const uint8_t *p, size_t n);
bool fromHex(const std::string &hex, Bytes &out);

}  // namespace softskf
