// Containers: the lookup of a caller-visible name, listing, opening,
// creating and deleting containers, and what an open container tells.
#include <string>

#include "base/log.h"
#include "device/container_names.h"
#include "device/gateway.h"
#include "device/gateway_call.h"
#include "saf.h"

namespace tevo::device {

using gateway::call;
using gateway::text;

// On failure out->device is not assigned, so a caller may use it only after SAR_Ok. The table
// passed in must be the one whose entries the name's device index counts into.
uint32_t lookupContainer(const char *routine, const DeviceTable &table, const uint8_t *name, uint32_t nameLen,
                         ContainerTarget *out) {
    // A null or empty name never reaches the resolver and fails as SAR_IndataErr straight away.
    uint32_t rv = name && nameLen ? resolveContainerName(name, nameLen, table.count, &out->loc) : SAR_IndataErr;
    const SkfDriver *driver = rv == SAR_Ok ? driverAt(out->loc.driverIndex) : nullptr;
    // The name's device must belong to the name's driver: another driver
    // would be handed handles it never made.
    if (rv == SAR_Ok &&
        (!driver || out->loc.deviceIndex < 0 || static_cast<uint32_t>(out->loc.deviceIndex) >= kMaxDevices ||
         table.entries[static_cast<size_t>(out->loc.deviceIndex)].driverIndex != out->loc.driverIndex))
        rv = SAR_IndataErr;
    // The specific code survives only in the log line; the caller gets SAR_IndataErr for every
    // kind of failure.
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("%s, GetIndexFromContainerName rv = 0x%08X\n", routine, rv);
        return SAR_IndataErr;
    }
    out->device = Device(*driver, table.entries[static_cast<size_t>(out->loc.deviceIndex)]);
    return SAR_Ok;
}

ULONG Device::listContainers(char *names, ULONG *size) const {
    return call(driver_->SKF_EnumContainer, app_, names, size);
}

// Closes whatever out still holds before opening, so that handle is not lost. On failure out stays
// closed with a null driver_, and its operations, which go through driver_, must not be called.
ULONG Device::openContainer(const char *name, Container *out) const {
    out->close();
    std::string n = text(name);
    HCONTAINER handle = nullptr;
    ULONG rv = call(driver_->SKF_OpenContainer, app_, n.data(), &handle);
    // Driver and handle are stored together because close() needs the driver to release the
    // handle.
    if (rv == SAR_OK) {
        out->driver_ = driver_;
        out->handle_ = handle;
    }
    return rv;
}

ULONG Device::createContainer(const char *name) const {
    std::string n = text(name);
    HCONTAINER handle = nullptr;
    ULONG rv = call(driver_->SKF_CreateContainer, app_, n.data(), &handle);
    if (rv != SAR_OK) return rv;
    // Containers are never kept open between calls.
    if (handle) call(driver_->SKF_CloseContainer, handle);
    return SAR_OK;
}

ULONG Device::deleteContainer(const char *name) const {
    std::string n = text(name);
    return call(driver_->SKF_DeleteContainer, app_, n.data());
}

// A second call does nothing, because the handle is cleared here. The driver's result is dropped;
// closeReporting() returns it instead.
void Container::close() {
    if (handle_) call(driver_->SKF_CloseContainer, handle_);
    handle_ = nullptr;
    driver_ = nullptr;
}

// Asks the driver twice: a null buffer gets the length, then a buffer of that size gets the bytes.
// If the first call fails cert is untouched; if the second fails it keeps the enlarged buffer, so
// use it only after SAR_OK.
ULONG Container::exportCertificate(bool sign, std::vector<uint8_t> *cert) const {
    if (!driver_->SKF_ExportCertificate) return SAR_NOTSUPPORTYETERR;
    const BOOL flag = sign ? TRUE : FALSE;
    ULONG len = 0;
    ULONG rv = driver_->SKF_ExportCertificate(handle_, flag, nullptr, &len);
    if (rv != SAR_OK) return rv;
    // One spare zero octet keeps data() non-null even for length 0, where a null pointer would be
    // another length query. A length of 800 gives an 801-octet buffer, while the driver is still
    // told 800.
    cert->assign(static_cast<size_t>(len) + 1, 0);
    rv = driver_->SKF_ExportCertificate(handle_, flag, cert->data(), &len);
    if (rv != SAR_OK) return rv;
    // Drops the spare octet, using the length as the second call left it.
    cert->resize(len);
    return SAR_OK;
}

ULONG Container::exportPublicKey(bool sign, uint8_t *blob, ULONG *len) const {
    return call(driver_->SKF_ExportPublicKey, handle_, sign ? TRUE : FALSE, blob, len);
}

ULONG Container::type(ULONG *containerType) const {
    return call(driver_->SKF_GetContainerType, handle_, containerType);
}

}  // namespace tevo::device
