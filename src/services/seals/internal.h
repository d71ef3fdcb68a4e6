// The readers behind the seal routines, one per provider.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dynload.h"
#include "services/context/app_handle.h"

namespace tevo::services::seals {

using Bytes = std::vector<uint8_t>;

// The one NETCA key: its seal count, or the data of seal `sealIndex` (a seal
// of type 2).  `routine` starts every log line.  0 or a negative step code.
int32_t netcaSealCount(const char *routine, uint32_t *count);
int32_t netcaSealData(const char *routine, uint32_t sealIndex, Bytes *data);

// The BJCA seal "SEAL01" of the first device, through the authority's COM
// object.  0 or a negative code.
int32_t BJcaSealGetSealData(Bytes *data);

// The public token data object labelled "101" of the first slot of the SZCA
// PKCS#11 module.  0 or a negative code.
int32_t SZcaSealGetSealData(Bytes *data);

// The first file whose name holds "SZSEAL_" in the application of the
// container `containerName` (no device lock taken).  0 or a library result
// code.
uint32_t skfSealFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, Bytes *data);

// Library names on this platform: the vendor's base name as the system names
// a library ("lib" + name + ".so" on Linux, name + ".dll" on Windows).
inline constexpr char kNetcaSealLibrary[] = TEVO_PLATFORM_LIBRARY_NAME("Netca_SignSeal");
inline constexpr char kNetcaCryptoLibrary[] = TEVO_PLATFORM_LIBRARY_NAME("NETCA_CRYPTO");
inline constexpr char kSzcaPkcs11Library[] = TEVO_PLATFORM_LIBRARY_NAME("SZCAEkey3003CSP11");

}  // namespace tevo::services::seals
