// Files, user data files and labels of an application.
#include <string>

#include "device/gateway.h"
#include "device/gateway_call.h"

namespace tevo::device {

using gateway::call;
using gateway::text;

// Works on app_, like the rest of the file operations, so the object must carry an open
// application.
ULONG Device::listFiles(char *names, ULONG *size) const { return call(driver_->SKF_EnumFiles, app_, names, size); }

ULONG Device::createFile(const char *name, ULONG size, ULONG readRights, ULONG writeRights) const {
    std::string n = text(name);
    return call(driver_->SKF_CreateFile, app_, n.data(), size, readRights, writeRights);
}

ULONG Device::deleteFile(const char *name) const {
    std::string n = text(name);
    return call(driver_->SKF_DeleteFile, app_, n.data());
}

// The name is copied because the driver wants writable text, while out is the caller's buffer and
// is filled directly.
ULONG Device::readFile(const char *name, ULONG offset, ULONG size, uint8_t *out, ULONG *outLen) const {
    std::string n = text(name);
    return call(driver_->SKF_ReadFile, app_, n.data(), offset, size, out, outLen);
}

// The cast only satisfies the driver's non-const parameter; the data is handed over without a
// copy.
ULONG Device::writeFile(const char *name, ULONG offset, const uint8_t *data, ULONG size) const {
    std::string n = text(name);
    return call(driver_->SKF_WriteFile, app_, n.data(), offset, const_cast<BYTE *>(data), size);
}

ULONG Device::fileInfo(const char *name, FILEATTRIBUTE *info) const {
    std::string n = text(name);
    return call(driver_->SKF_GetFileInfo, app_, n.data(), info);
}

// The file is chosen by id and type instead of by name, and no length read comes back. Bound only
// for family flags 0x1, 0x2, 0x4 and 0x8, as is the write below.
ULONG Device::readUsrDataFile(ULONG fileId, ULONG fileType, ULONG offset, ULONG size, uint8_t *out) const {
    return call(driver_->SKF_ReadUsrDataFile, app_, fileId, fileType, offset, size, out);
}

ULONG Device::writeUsrDataFile(ULONG fileId, ULONG fileType, ULONG offset, ULONG size, const uint8_t *data) const {
    return call(driver_->SKF_WriteUsrDataFile, app_, fileId, fileType, offset, size, const_cast<BYTE *>(data));
}

// Built from an explicit length, so the label needs no terminator and embedded zero octets are
// kept. label must point to labelLen readable octets.
ULONG Device::readLabel(const uint8_t *label, ULONG labelLen, uint8_t *out, ULONG *outLen) const {
    std::string l(reinterpret_cast<const char *>(label), labelLen);
    return call(driver_->readLabel, app_, l.data(), labelLen, out, outLen);
}

}  // namespace tevo::device
