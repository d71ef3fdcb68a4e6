// What the application handle holds of the configuration: the parsed
// configuration file (read by services/config) and the RFC 3161 settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tevo::services {

inline constexpr uint32_t kMaxConfiguredDrivers = 64;  // stored
inline constexpr uint32_t kMaxLoadableDrivers = 63;    // accepted when loading
inline constexpr uint32_t kMaxTrustCerts = 32;         // per list
inline constexpr size_t kDriverNameSize = 64;          // 63 characters and the zero

struct ConfiguredDriver {
    char name[kDriverNameSize] = {};  // file name or path, terminated
    uint32_t flag = 0;                // driver family bit
    uint32_t manufacturerCode = 0;    // "mc", 0 when absent
    uint32_t caCode = 0;              // "ca"; 3 marks a BJCA-installed driver
};

struct SafConfig {
    uint32_t deviceLibNum = 0;
    std::array<ConfiguredDriver, kMaxConfiguredDrivers> drivers{};
    uint32_t rootCANum = 0;
    std::array<std::string, kMaxTrustCerts> rootCAs;  // Base64 texts
    uint32_t CANum = 0;
    std::array<std::string, kMaxTrustCerts> CAs;      // Base64 texts
    std::string crlFileName;                          // up to 383 bytes
    std::string tspEndpoint;                          // GM timestamp service, up to 255 bytes
    uint32_t tspTimeout = 0;
    std::u16string tsUrl;                             // RFC 3161 service, under 256 characters
    std::string tsUserName;                           // up to 31 bytes
    std::string tsPassword;                           // up to 31 bytes
};

// RFC 3161 settings held in the application handle.
struct TspSettings {
    uint32_t enabled = 0;
    std::u16string url;          // at most 255 characters
    std::string userName;        // at most 31 bytes
    std::string password;        // at most 31 bytes
    std::string digestAlg = "sha256";  // at most 7 bytes
    uint32_t timeout = 5;
};

}  // namespace tevo::services
