// Drivers, devices and applications.
#include <vector>

#include "base/log.h"
#include "device/gateway.h"
#include "device/gateway_call.h"
#include "saf.h"

namespace tevo::device {

using gateway::call;
using gateway::text;

// Tests the slot itself, so the answer depends on what was bound when the driver was loaded. The
// cases written out by hand are for enumerators whose field has a different name.
bool offers(const SkfDriver &d, SkfFn fn) {
    switch (fn) {
// The name serves as both enumerator and field, so a role added to either list gets its case here,
// provided SkfFn has the same enumerator.
#define TEVO_SKF_OFFERS(name) \
    case SkfFn::name: return d.name != nullptr;
        TEVO_SKF_COMMON_ROLES(TEVO_SKF_OFFERS) TEVO_SKF_FAMILY_ROLES(TEVO_SKF_OFFERS)
#undef TEVO_SKF_OFFERS
        case SkfFn::SKF_ClearSecureState: return d.clearLogin != nullptr;
        case SkfFn::SKF_GetSecureState2: return d.getSecureState2 != nullptr;
        case SkfFn::SKF_RemoteUnblockPIN: return d.remoteUnblockPin != nullptr;
        case SkfFn::SKF_ReadLabel: return d.readLabel != nullptr;
    }
    return false;
}

// Gives the text for log messages, which need not be the export that was bound: getSecureState2 is
// bound from "SKF_GetSecureState" but reported as "SKF_GetSecureState2".
const char *nameOf(SkfFn fn) {
    switch (fn) {
#define TEVO_SKF_NAME(name) \
    case SkfFn::name: return #name;
        TEVO_SKF_COMMON_ROLES(TEVO_SKF_NAME) TEVO_SKF_FAMILY_ROLES(TEVO_SKF_NAME)
#undef TEVO_SKF_NAME
        case SkfFn::SKF_ClearSecureState: return "SKF_ClearSecureState";
        case SkfFn::SKF_GetSecureState2: return "SKF_GetSecureState2";
        case SkfFn::SKF_RemoteUnblockPIN: return "SKF_RemoteUnblockPIN";
        case SkfFn::SKF_ReadLabel: return "SKF_ReadLabel";
    }
    return "SKF_?";
}

// Indices 0 to 63 give a record, -1 and 64 give null. A record may still be unloaded, with all its
// roles empty, so non-null does not mean usable.
SkfDriver *driverAt(int32_t driverIndex) {
    if (driverIndex < 0 || static_cast<uint32_t>(driverIndex) >= kDriverTableSize) return nullptr;
    return &driverTable()[static_cast<size_t>(driverIndex)];
}

SkfDriver *driverFor(const DeviceEntry &entry) { return driverAt(entry.driverIndex); }

// Checks a role ahead of use and reports a gap as SAR_ObjErr, whereas an operation called without
// this check returns SAR_NOTSUPPORTYETERR from call().
uint32_t Device::require(SkfFn fn) const {
    if (offers(fn)) return SAR_Ok;
    TEVO_LOG_ERR("%s is NULL\n", nameOf(fn));
    return SAR_ObjErr;
}

// Returns indices in ascending table order, which driverAt() accepts directly.
std::vector<int32_t> connectingDrivers(uint32_t mask) {
    std::vector<int32_t> indices;
    for (uint32_t i = 0; i < kDriverTableSize; ++i) {
        const SkfDriver &d = driverTable()[i];
        // Every bit of the driver's flag must be in the mask: mask 0x5 admits flags 0x1 and 0x4
        // but not 0x2. A flag of 0 passes any mask.
        if (!d.loaded() || (mask & d.flag) != d.flag) continue;
        // A driver is useful here only if it can both list and connect, so one missing either role
        // is left out.
        if (d.SKF_EnumDev && d.SKF_ConnectDev) indices.push_back(static_cast<int32_t>(i));
    }
    return indices;
}

// TRUE limits the listing to devices that are present, rather than all the driver supports.
ULONG listDevices(const SkfDriver &d, char *names, ULONG *size) { return call(d.SKF_EnumDev, TRUE, names, size); }

ULONG connectDevice(const SkfDriver &d, const char *name, DEVHANDLE *dev) {
    std::string n = text(name);
    return call(d.SKF_ConnectDev, n.data(), dev);
}

void disconnectDevice(const SkfDriver &d, DEVHANDLE dev) { call(d.SKF_DisConnectDev, dev); }

// The entry is reset even when its driver index is out of range, in which case its handles are
// dropped without a driver call. Close results are ignored.
void closeDevice(DeviceEntry *e) {
    if (const SkfDriver *d = driverFor(*e)) {
        // The application was opened on the device, so it is closed before the device is
        // disconnected.
        if (e->app) call(d->SKF_CloseApplication, e->app);
        if (e->dev) call(d->SKF_DisConnectDev, e->dev);
    }
    *e = DeviceEntry{};
}

ULONG Device::lock(ULONG timeout) const { return call(driver_->SKF_LockDev, dev_, timeout); }

ULONG Device::unlock() const { return call(driver_->SKF_UnlockDev, dev_); }

ULONG Device::info(DEVINFO *info) const { return call(driver_->SKF_GetDevInfo, dev_, info); }

ULONG Device::random(uint8_t *out, ULONG len) const { return call(driver_->SKF_GenRandom, dev_, out, len); }

// Bound only for family flag 0x4, as is caAuth(); other drivers give SAR_NOTSUPPORTYETERR.
ULONG Device::authToken(uint8_t *token, ULONG *len) const {
    return call(driver_->SKF_Ext_GetAuthToken, dev_, token, len);
}

ULONG Device::caAuth(ULONG type, const uint8_t *data, ULONG len) const {
    return call(driver_->SKF_Ext_CAAuth, dev_, type, const_cast<BYTE *>(data), len);
}

// Bound only for family flag 0x8.
ULONG Device::providerType(ULONG *type) const { return call(driver_->SKF_Ext_GetProviderType, dev_, type); }

ULONG Device::listApplications(char *names, ULONG *size) const {
    return call(driver_->SKF_EnumApplication, dev_, names, size);
}

// Only the name is copied. Both PINs go to the driver in the caller's own buffers, which must be
// writable.
ULONG Device::createApplication(const char *name, char *adminPin, DWORD adminRetry, char *userPin, DWORD userRetry,
                                DWORD createFileRights, HAPPLICATION *created) const {
    std::string n = text(name);
    return call(driver_->SKF_CreateApplication, dev_, n.data(), adminPin, adminRetry, userPin, userRetry,
                createFileRights, created);
}

// The handle goes to the caller and is not kept in app_, so this object's application operations
// do not switch to it. The caller releases it with closeApplication().
ULONG Device::openApplication(const char *name, HAPPLICATION *app) const {
    std::string n = text(name);
    return call(driver_->SKF_OpenApplication, dev_, n.data(), app);
}

// Closes the handle given, not app_, and drops the driver's result.
void Device::closeApplication(HAPPLICATION app) const { call(driver_->SKF_CloseApplication, app); }

ULONG Device::deleteApplication(const char *name) const {
    std::string n = text(name);
    return call(driver_->SKF_DeleteApplication, dev_, n.data());
}

}  // namespace tevo::device
