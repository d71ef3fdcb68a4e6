// Files of the application that holds a container: listed, created,
// deleted, read, written and described, without the device lock.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/log.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

constexpr ULONG kFileListBufLen = 512;

uint32_t skfResult(const char *routine, const char *call, ULONG skf, const std::string &file) {
    if (skf == SAR_OK) return SAR_Ok;
    TEVO_LOG_ERR("%s, %s rv = 0x%08X [%s]\n", routine, call, skf, file.c_str());
    return translateSkfResult(skf);
}

}  // namespace

uint32_t S_SAF_Ext_EnumFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, char *list,
                            uint32_t *listLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_EnumFile";
    if (!listLen) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_EnumFiles);
    char names[kFileListBufLen + 1] = {0};
    ULONG size = kFileListBufLen;  // a zero stays after whatever the driver writes
    ULONG skf = t.driver->SKF_EnumFiles(t.entry.app, names, &size);
    if (uint32_t rv = skfResult(kRoutine, "SKF_EnumFiles", skf, "")) return rv;
    return devmgmt::deliverNameList(kRoutine, devmgmt::joinNameList(names, std::min(size, kFileListBufLen)), list,
                                    listLen);
}

uint32_t S_SAF_Ext_CreateFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                              uint32_t fileSize, uint32_t readRights, uint32_t writeRights) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CreateFile";
    if (!fileName) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_CreateFile);
    std::string file(fileName);
    return skfResult(kRoutine, "SKF_CreateFile",
                     t.driver->SKF_CreateFile(t.entry.app, file.data(), fileSize, readRights, writeRights), file);
}

uint32_t S_SAF_Ext_DeleteFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                              const char *fileName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_DeleteFile";
    if (!fileName) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_DeleteFile);
    std::string file(fileName);
    return skfResult(kRoutine, "SKF_DeleteFile", t.driver->SKF_DeleteFile(t.entry.app, file.data()), file);
}

uint32_t S_SAF_Ext_ReadFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                            uint32_t offset, uint32_t length, uint8_t *out, uint32_t *outLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_ReadFile";
    if (!fileName || !out || !outLen) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_ReadFile);
    // The driver never gets more room than the caller has.
    const ULONG capacity = *outLen;
    if (capacity < length) {
        TEVO_LOG_ERR("S_SAF_Ext_ReadFile bufLen = %d *puiOutDataLen = %u\n", static_cast<int>(length), capacity);
        *outLen = length;
        return SAR_IndataErr;
    }
    ULONG n = capacity;
    std::string file(fileName);
    ULONG skf = t.driver->SKF_ReadFile(t.entry.app, file.data(), offset, length, out, &n);
    if (uint32_t rv = skfResult(kRoutine, "SKF_ReadFile", skf, file)) return rv;
    *outLen = std::min(n, capacity);
    return SAR_Ok;
}

uint32_t S_SAF_Ext_WriteFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const char *fileName,
                             uint32_t offset, const uint8_t *data, uint32_t length) {
    static constexpr char kRoutine[] = "S_SAF_Ext_WriteFile";
    if (!fileName || !data || !length) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_WriteFile);
    std::string file(fileName);
    return skfResult(kRoutine, "SKF_WriteFile",
                     t.driver->SKF_WriteFile(t.entry.app, file.data(), offset, const_cast<BYTE *>(data), length),
                     file);
}

uint32_t S_SAF_Ext_GetFileAttribute(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                    const char *fileName, uint32_t *fileSize, uint32_t *readRights,
                                    uint32_t *writeRights) {
    static constexpr char kRoutine[] = "S_SAF_Ext_GetFileAttribute";
    if (!fileName) return SAR_IndataErr;
    devmgmt::Target t;
    if (uint32_t rv = devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_GetFileInfo);
    std::string file(fileName);
    FILEATTRIBUTE info{};
    if (uint32_t rv = skfResult(kRoutine, "SKF_GetFileInfo", t.driver->SKF_GetFileInfo(t.entry.app, file.data(), &info),
                                file))
        return rv;
    if (fileSize) *fileSize = info.FileSize;
    if (readRights) *readRights = info.ReadRights;
    if (writeRights) *writeRights = info.WriteRights;
    return SAR_Ok;
}

}  // namespace tevo::services
