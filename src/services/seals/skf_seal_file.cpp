// SZCA seals kept as a file on an SKF device: the first file of the
// container's application whose name holds "SZSEAL_", read whole.  The
// driver is called without the device lock.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/log.h"
#include "device/gateway.h"
#include "saf.h"
#include "services/seals/internal.h"

namespace tevo::services::seals {

namespace {

constexpr ULONG kFileListBufLen = 512;
constexpr std::string_view kSealFileMark = "SZSEAL_";
// The largest seal file read, as the library's largest data argument.
constexpr ULONG kMaxSealFileLen = 0x70000000;

// The first name holding the mark in a driver's name list: names ended by a
// zero byte, the list by an empty name, never read past `size` bytes.
bool findSealFile(const char *list, size_t size, std::string *name) {
    size_t at = 0;
    while (at < size) {
        const size_t len = strnlen(list + at, size - at);
        if (len == 0) break;
        const std::string_view candidate(list + at, len);
        if (candidate.find(kSealFileMark) != std::string_view::npos) {
            name->assign(candidate);
            return true;
        }
        at += len + 1;
    }
    return false;
}

}  // namespace

uint32_t skfSealFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, Bytes *data) {
    device::ContainerTarget t;
    if (uint32_t rv = device::lookupContainer("S_SAF_ReadStampData", h->devices, containerName, nameLen, &t))
        return rv;

    char names[kFileListBufLen + 1] = {0};
    ULONG size = kFileListBufLen;  // a zero stays after whatever the driver writes
    ULONG skf = t.device.listFiles(names, &size);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_ReadStampData, SKF_EnumFiles rv = 0x%08X\n", skf);
        return SAR_SealListErr;
    }
    std::string file;
    // No seal file among the application's files: the list holds no seal.
    if (!findSealFile(names, std::min(size, kFileListBufLen), &file)) {
        TEVO_LOG_ERR("S_SAF_ReadStampData, SKF_EnumFiles no file named %s\n", kSealFileMark.data());
        return SAR_SealListErr;
    }

    FILEATTRIBUTE attr{};
    skf = t.device.fileInfo(file.c_str(), &attr);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_ReadStampData SKF_GetFileInfo [%s] [0x%08X]\n", file.c_str(), skf);
        return SAR_SealInfoErr;
    }
    if (attr.FileSize > kMaxSealFileLen) {
        TEVO_LOG_ERR("S_SAF_ReadStampData SKF_GetFileInfo [%s] FileSize:%u too large\n", file.c_str(),
                     attr.FileSize);
        return SAR_SealInfoErr;
    }
    Bytes buf;
    try {
        buf.assign(attr.FileSize, 0);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_ReadStampData, malloc error FileSize:%u\n", attr.FileSize);
        return SAR_MemoryErr;
    }
    // The driver gets exactly the file's size as its room.
    ULONG readLen = attr.FileSize;
    skf = t.device.readFile(file.c_str(), 0, attr.FileSize, buf.data(), &readLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_ReadStampData SKF_ReadFile [0x%08X] [%s] FileSize:%u\n", skf, file.c_str(),
                     attr.FileSize);
        return SAR_SkfReadFileErr;
    }
    if (readLen != attr.FileSize) {
        TEVO_LOG_ERR("S_SAF_ReadStampData read length not equal FileSize:%u fileAttr.FileSize:%u\n", readLen,
                     attr.FileSize);
        return SAR_SkfReadFileErr;
    }
    *data = std::move(buf);
    return SAR_Ok;
}

}  // namespace tevo::services::seals
