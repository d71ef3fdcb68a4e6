// Files of the application that holds a container: listed, created,
// deleted, read, written and described, without the device lock.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/log.h"
#include "device/gateway.h"
#include "device/skf_result.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services {

namespace {

using device::SkfFn;

// The room offered to the driver for a name list; the array itself is one byte longer.
constexpr ULONG kFileListBufLen = 512;

// Logs the driver's raw code but returns the translated library code, so the two values can differ
// for the same failure. Callers pass the file name only for the log line, and the listing, which
// has none, passes an empty string.
uint32_t skfResult(const char *routine, const char *call, ULONG skf, const std::string &file) {
    if (skf == SAR_OK) return SAR_Ok;
    TEVO_LOG_ERR("%s, %s rv = 0x%08X [%s]\n", routine, call, skf, file.c_str());
    return device::translateSkfResult(skf);
}

}  // namespace

// Resolves the container to its device, checks that the driver has the listing function, then
// converts the driver's multi-string. *list is assigned only on success.
uint32_t S_SAF_Ext_EnumFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, std::string *list) {
    static constexpr char kRoutine[] = "S_SAF_Ext_EnumFile";
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_EnumFiles)) return rv;
    char names[kFileListBufLen + 1] = {0};
    ULONG size = kFileListBufLen;  // a zero stays after whatever the driver writes
    ULONG skf = t.device.listFiles(names, &size);
    // After a success, size is whatever the driver reported, so it is capped at 512 before the
    // names are parsed; a reported 600 would otherwise let the scan run past the array.
    if (uint32_t rv = skfResult(kRoutine, "SKF_EnumFiles", skf, "")) return rv;
    *list = devmgmt::joinNameList(names, std::min(size, kFileListBufLen));
    return SAR_Ok;
}

// Arguments are checked before the container is looked up, so a null file name fails without
// touching the device. Size and rights go to the driver unchanged, and its result alone decides
// success.
uint32_t S_SAF_Ext_CreateFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                              uint32_t fileSize, uint32_t readRights, uint32_t writeRights) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CreateFile";
    if (!fileName) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)) return rv;
    // require returns a nonzero code when the driver lacks the function, which ends the call
    // before the driver is reached. The file routines here all make this check before their driver
    // call.
    if (uint32_t rv = t.device.require(SkfFn::SKF_CreateFile)) return rv;
    std::string file(fileName);
    return skfResult(kRoutine, "SKF_CreateFile",
                     t.device.createFile(file.c_str(), fileSize, readRights, writeRights), file);
}

// The container name only selects the device and application; the file is then addressed by its
// own name.
uint32_t S_SAF_Ext_DeleteFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                              const char *fileName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_DeleteFile";
    if (!fileName) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_DeleteFile)) return rv;
    std::string file(fileName);
    return skfResult(kRoutine, "SKF_DeleteFile", t.device.deleteFile(file.c_str()), file);
}

// *readLen is written only on success and must not be null. It can be smaller than length, so
// callers should rely on it and not on the amount they asked for.
uint32_t S_SAF_Ext_ReadFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                            uint32_t offset, uint32_t length, std::span<uint8_t> out, uint32_t *readLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_ReadFile";
    // A length of 0 passes as long as the buffer pointer is not null, unlike in
    // S_SAF_Ext_WriteFile.
    if (!fileName || !out.data() || out.size() < length) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_ReadFile)) return rv;
    // The driver never gets more room than the caller has.
    const auto room = static_cast<ULONG>(out.size());
    // n goes in as the room and comes back as the bytes read. With a 100-byte buffer and length 40
    // the driver is told 100; a returned 40 is passed on, and a returned 120 is cut to 100.
    ULONG n = room;
    std::string file(fileName);
    ULONG skf = t.device.readFile(file.c_str(), offset, length, out.data(), &n);
    if (uint32_t rv = skfResult(kRoutine, "SKF_ReadFile", skf, file)) return rv;
    *readLen = std::min(n, room);
    return SAR_Ok;
}

uint32_t S_SAF_Ext_WriteFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                             uint32_t offset, const uint8_t *data, uint32_t length) {
    static constexpr char kRoutine[] = "S_SAF_Ext_WriteFile";
    // An empty write is refused here, before any lookup, so it cannot serve to test whether a file
    // exists.
    if (!fileName || !data || !length) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_WriteFile)) return rv;
    std::string file(fileName);
    // The driver call returns no byte count, so the caller learns only success or failure, not how
    // much was written.
    return skfResult(kRoutine, "SKF_WriteFile", t.device.writeFile(file.c_str(), offset, data, length), file);
}

// One driver call fetches all three values, so asking for fewer saves nothing. On failure none of
// the outputs is written.
uint32_t S_SAF_Ext_GetFileAttribute(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                    const char *fileName, uint32_t *fileSize, uint32_t *readRights,
                                    uint32_t *writeRights) {
    static constexpr char kRoutine[] = "S_SAF_Ext_GetFileAttribute";
    if (!fileName) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_GetFileInfo)) return rv;
    std::string file(fileName);
    // Zeroed first, so a field the driver leaves unset reads as 0.
    FILEATTRIBUTE info{};
    if (uint32_t rv = skfResult(kRoutine, "SKF_GetFileInfo", t.device.fileInfo(file.c_str(), &info), file)) return rv;
    if (fileSize) *fileSize = info.FileSize;
    if (readRights) *readRights = info.ReadRights;
    if (writeRights) *writeRights = info.WriteRights;
    return SAR_Ok;
}

}  // namespace tevo::services
