// Seal readers: the electronic seal data of the key in use, read through the
// software of the authority that issued the seal, and the number of seals on
// a NETCA key.  The seal data is not interpreted; it is handed back as the
// authority's software gives it, and the export copies it out under the
// output-buffer protocol.
//
// Both routines return 0, a negative step code of the vendor readers
// (below), or a library result code on the path of the seal file on an SKF
// device.  None of these reaches the caller: the exports log them and give
// their own codes.
#pragma once

#include <cstdint>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services {

// The provider types of S_SAF_ReadStampData.
inline constexpr uint32_t kSealProviderNetca = 2;
inline constexpr uint32_t kSealProviderBjca = 3;
inline constexpr uint32_t kSealProviderSzca = 4;

// The last device type (from the device history) whose SZCA seal is a file
// on the SKF device instead of a PKCS#11 object.
inline constexpr uint32_t kSzcaSkfDeviceType = 304;

// Step codes of the vendor readers.
enum SealStep : int32_t {
    kSealLoadFailed = -1,        // a NETCA library did not load
    kSealNoDeviceList = -3,      // NetcaPKICryptoGetAllDevices
    kSealNoDevice = -4,          // no NETCA device
    kSealManyDevices = -5,       // more than one NETCA device
    kSealDeviceFailed = -6,      // NetcaPKICryptoGetDevice
    kSealHandleFailed = -7,      // NetcaSealCreateHandle
    kSealCountFailed = -8,       // NetcaSealGetCount did not succeed
    kSealCountEmpty = -9,        // NetcaSealGetCount gave no seal
    kSealInfoFailed = -10,       // NetcaSealGetInfor
    kSealWrongType = -11,        // NetcaSealGetType other than 2
    kSealDataFailed = -12,       // the seal data could not be read (every provider)
};

// Seal `sealIndex` of provider `provider` (2 NETCA, 3 BJCA, 4 SZCA); the
// container name is used by the SZCA seal file on an SKF device (last
// device type 304), found through the device table of `h`.
uint32_t S_SAF_ReadStampData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t provider,
                             uint32_t sealIndex, std::vector<uint8_t> *sealData);

// The number of seals on the one NETCA key present (at least 1).
uint32_t S_SAF_SealGetCount(uint32_t *count);

}  // namespace tevo::services
