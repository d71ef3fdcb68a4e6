// The signed configuration file: reading, parsing and signature check.
//
// A configuration is accepted only with its detached signature, the file
// "sig_<name>" beside it, made over the configuration's exact bytes (RSA
// PKCS#1 v1.5, SHA-1) by the key of the certificate built into the library.
#pragma once

#include <cstdint>
#include <string>

#include "services/context/saf_config.h"

namespace tevo::services {

// Longest configuration name accepted (characters).
inline constexpr uint32_t kMaxConfigNameLen = 256;
// Longest signature read from a signature file.
inline constexpr uint32_t kMaxSignatureLen = 1020;

// Text limits of the record, each without the terminating zero.
inline constexpr size_t kMaxCrlFileNameLen = 383;
inline constexpr size_t kMaxTspEndpointLen = 255;
inline constexpr size_t kMaxTsUrlLen = 255;
inline constexpr size_t kMaxTsCredentialLen = 31;

// readConfigFile's result for a document that cannot be used.
inline constexpr int32_t kConfigUnusable = -1;

// Parses the configuration text (UTF-8 or ASCII XML, zero-terminated) into
// `cfg`, which the caller gives in its default state.  Element texts lose
// every blank (space, tab, line break); numbers are decimal, `flag`
// hexadecimal.  Counts above the record's limits are cut: at most 64 drivers
// (the loader refuses more than 63), 32 root and 32 CA certificates.
// A `ts_url` of 256 bytes or more, or a `ts_username` / `ts_password` of 32
// bytes or more, is ignored.  A text that names something and does not fit
// its field (a driver name above 63 bytes, a `crlFileName` above 383, a
// `tsp_endpoint` above 255) refuses the whole configuration, since a cut
// name would name something else.
// Returns 0, or kConfigUnusable when the text does not parse, has no
// `config` element, or is refused; `cfg` may then be partly filled.
int32_t readConfigFile(const char *text, SafConfig *cfg);

// Reads the configuration `cfgName` (nameLen bytes, not terminated) and its
// signature, each from the configuration folder or else by the name itself,
// checks the signature with the built-in certificate and parses the file.
// On success `cfg` holds the configuration and `crlFilePath` the CRL path:
// the configuration folder followed by crlFileName when the configuration
// was opened in the folder, else crlFileName alone (empty when the
// configuration names no CRL file).
// Returns 0; SAR_IndataErr for a name above 256 characters; SAR_FileErr when
// a file is missing, empty or unreadable, or the built-in certificate does
// not decode; SAR_MemoryErr; the engine's negative result (as a 32-bit
// pattern) when the signature does not verify; kConfigUnusable (as a 32-bit
// pattern) when the signed text is not a usable configuration.
// On failure `cfg` and `crlFilePath` are left untouched.
//
// The signature is checked before the text is parsed, so that the XML
// parser only ever sees signed text.
uint32_t loadSignedConfig(const uint8_t *cfgName, uint32_t nameLen, SafConfig *cfg, std::string *crlFilePath);

}  // namespace tevo::services
