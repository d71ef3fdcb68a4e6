// Device management: labels, user data files, applications, containers,
// files, authentication, remote unblock, the device's provider type and the
// list of recorded devices.
//
// Two ways of picking the device:
//  - by container name: the caller-visible name is resolved into a
//    KeyLocation and that device's application handle is used (labels, user
//    data files, files, provider type, remote unblock with a name);
//  - the first device: device table entry 0 (applications, containers,
//    authentication, remote unblock without a name).  An empty device or
//    application handle there gives SAR_NotInitializeErr.
// Label and user-data operations hold the device lock around their driver
// call; file and first-device operations call the driver without it.
//
// Name lists ("&&"-joined), labels, file contents and tokens are returned
// to the export, which hands them to its caller.
// Every routine returns 0 or a library result code and may be called on its
// own with the current application handle.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services {

// Reads a label: for a name holding "SCAN_CONTAINER" the device label named
// by the container name; otherwise a cached certificate of the container
// (usage 2 when labelType ends in the decimal digit 7, 1 when it ends in 8,
// else 0), then the legacy key library, then the device.
uint32_t S_SAF_Ext_ReadLabel(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                             const uint8_t *label, uint32_t labelLen, uint32_t labelType,
                             std::vector<uint8_t> *out);

// The cached certificate (from the latest enumeration) of exactly
// `containerName` with usage `keyUsage` (1 encryption, 2 signing): null, and
// logged, when there is none.
const CachedCert *ReadCertFromAppHandle(const SafAppHandle &h, const uint8_t *containerName, uint32_t nameLen,
                                        uint32_t keyUsage);

// User data files: `length` bytes at `offset` of file `fileId`.  Without the
// driver's user-data roles, the file named "0x%04X" from the id is used.
uint32_t S_SAF_Ext_ReadUsrDataFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t fileId,
                                   uint32_t fileType, uint32_t offset, uint32_t length, uint8_t *out);
uint32_t S_SAF_Ext_WriteUsrDataFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                    const uint8_t *pin, uint32_t pinLen, uint32_t fileId, uint32_t fileType,
                                    uint32_t offset, uint32_t length, const uint8_t *data);

// Applications of the first device as "A&&B&&C".
uint32_t S_SAF_Ext_EnumApplication(SafAppHandle *h, std::string *list);
// Creates an application on the first device (PIN retry counts 6 and 6) and
// opens it as entry 0's application.
uint32_t S_SAF_Ext_CreateApplication(SafAppHandle *h, const char *appName, const char *adminPin,
                                     const char *userPin, uint32_t createFileRights);
uint32_t S_SAF_Ext_DeleteApplication(SafAppHandle *h, const char *appName);
uint32_t S_SAF_Ext_CreateContainer(SafAppHandle *h, const char *containerName);
uint32_t S_SAF_Ext_DeleteContainer(SafAppHandle *h, const char *containerName);

// Files of the application that holds `containerName`, as "A&&B".
uint32_t S_SAF_Ext_EnumFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, std::string *list);
uint32_t S_SAF_Ext_CreateFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                              uint32_t fileSize, uint32_t readRights, uint32_t writeRights);
uint32_t S_SAF_Ext_DeleteFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                              const char *fileName);
// `length` bytes at `offset` into `out`, which holds at least `length`
// bytes (else SAR_IndataErr) and is all the room the driver gets; *readLen
// receives the bytes read.
uint32_t S_SAF_Ext_ReadFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                            uint32_t offset, uint32_t length, std::span<uint8_t> out, uint32_t *readLen);
uint32_t S_SAF_Ext_WriteFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                             uint32_t offset, const uint8_t *data, uint32_t length);
// Each output may be null.
uint32_t S_SAF_Ext_GetFileAttribute(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                    const char *fileName, uint32_t *fileSize, uint32_t *readRights,
                                    uint32_t *writeRights);

// Type 1: the driver's authentication token; type 2: 8 random bytes of the
// first device.
uint32_t S_SAF_Ext_GetAuthToken(SafAppHandle *h, uint32_t authType, std::vector<uint8_t> *token);
uint32_t S_SAF_Ext_CAAuth(SafAppHandle *h, const uint8_t *data, uint32_t len);
// Remote unblock on the device of `containerName`, or on the first device
// when the name is null/empty.
uint32_t S_SAF_Ext_UnlockPin(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                             const uint8_t *unlockData, uint32_t unlockLen);

// The provider kind of the container's driver family (1 … 6, or the
// device's own answer for family 0x8).
uint32_t S_SAF_Judge_DeviceCA(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t *provider);

// The recorded devices as a JSON array text, "[{\"type\":N},...]", "[]"
// when there is no history.  Always succeeds.
std::string enumDeviceJson();

}  // namespace tevo::services
