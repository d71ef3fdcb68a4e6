// Run-time settings (SAF_Config) and the version queries.
#pragma once

#include <cstdint>

#include "services/context/app_handle.h"

namespace tevo::services {

// Process-wide settings, not kept in the handle.
// Which configured drivers are used (0xF at load).
uint32_t deviceTypeMask();
void setDeviceTypeMask(uint32_t mask);
// 1: S_SAF_Initialize connects the first device (0 at load).
uint32_t connectFirstDevice();
void setConnectFirstDevice(uint32_t value);

// SAF_Config types.
inline constexpr uint32_t kConfigDeviceTypesAdd = 1;     // mask = value | 0xF
inline constexpr uint32_t kConfigTspEnabled = 3;
inline constexpr uint32_t kConfigTspUrl = 4;             // SAF_SET_TSP_URL
inline constexpr uint32_t kConfigTspUserName = 5;        // SAF_SET_TSP_USERNAME
inline constexpr uint32_t kConfigTspPassword = 6;        // SAF_SET_TSP_PASSWORD
inline constexpr uint32_t kConfigTspDigestAlg = 7;       // SAF_SET_TSP_DIGEST_ALG
inline constexpr uint32_t kConfigTspTimeout = 8;
inline constexpr uint32_t kConfigDeviceTypeMask = 11;    // mask = value
inline constexpr uint32_t kConfigReserved12 = 12;
inline constexpr uint32_t kConfigReserved13 = 13;
inline constexpr uint32_t kConfigConnectFirstDevice = 14;

// True for the types that write into the application handle.
bool configTypeUsesHandle(uint32_t type);

// Applies one setting.  Integer values are the first min(len, 4) bytes of
// the value in a zeroed 32-bit word (machine order).  String values stop at
// the value's length or at its first zero byte, whichever comes first.
// `h` must be the current handle for the types that use it (the caller
// checks); `value` is non-null.  0, or SAR_IndataErr for an unsupported
// type or too long a value.
uint32_t S_SAF_Config(SafAppHandle *h, uint32_t type, const uint8_t *value, uint32_t len);

// Registry keys holding "CurrVer".
inline constexpr char kMiddlewareVersionKey[] = "SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\TevoMiddleware";
inline constexpr char kCertManagerVersionKey[] = "SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\CertMGR";
inline constexpr char kVersionValueName[] = "CurrVer";

inline constexpr uint32_t kDefaultVersion = 0x01000003;
// Longest "CurrVer" text SAF_GetVersion reads (a longer one leaves the default).
inline constexpr uint32_t kVersionTextSize = 32;
// The caller's buffer of SAF_Ext_GetProductVersion holds this much.
inline constexpr uint32_t kProductVersionSize = 512;

// The middleware version a.b.c as a * 2^24 + b * 2^16 + c, else 0x01000003.
// Always 0.
uint32_t S_SAF_GetVersion(uint32_t *version);

// The "CurrVer" text of product 1 (certificate manager) or 2 (middleware)
// into `out` (kProductVersionSize bytes).  0; SAR_UnknownErr when the value
// cannot be read or is not a string; SAR_NotSupportYetErr for another type.
uint32_t S_SAF_Ext_GetProductVersion(uint32_t productType, char *out);

}  // namespace tevo::services
