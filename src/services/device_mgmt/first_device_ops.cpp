// Operations on the first device (device table entry 0): applications,
// containers, authentication tokens, CA authentication and remote unblock.
// They call the driver without the device lock.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "device/gateway.h"
#include "device/skf_result.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services {

namespace {

using device::SkfFn;
using devmgmt::Needs;
using devmgmt::Target;

// Room offered to the driver for the application list; the array adds one byte for a closing zero.
constexpr ULONG kNameListBufLen = 512;
// Used for both the administrator and the user PIN of a new application.
constexpr ULONG kPinRetry = 6;
constexpr uint32_t kAuthTokenDevice = 1;
constexpr uint32_t kAuthTokenRandom = 2;
constexpr ULONG kAuthRandomLen = 8;
// An upper limit for the driver's token; the vector is cut to the real length afterwards.
constexpr ULONG kAuthTokenBufLen = 512;
constexpr ULONG kCaAuthType = 1;

}  // namespace

// Works with a device handle alone, so applications can be listed before any is open. *list is
// assigned only on success.
uint32_t S_SAF_Ext_EnumApplication(SafAppHandle *h, std::string *list) {
    static constexpr char kRoutine[] = "S_SAF_Ext_EnumApplication";
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_EnumApplication)) return rv;
    char names[kNameListBufLen + 1] = {0};
    ULONG size = kNameListBufLen;  // a zero stays after whatever the driver writes
    ULONG skf = t.device.listApplications(names, &size);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_EnumApplication, SKF_EnumApplication rv = 0x%08X\n", skf);
        // A driver failure of any kind becomes SAR_UnknownErr here; the exact code is only in the
        // log.
        return SAR_UnknownErr;
    }
    *list = devmgmt::joinNameList(names, std::min(size, kNameListBufLen));
    return SAR_Ok;
}

// Creates the application, closes the handle that creation returned, reopens the application by
// name and installs that handle in entry 0. From then on, operations that use entry 0's
// application act on the new one.
uint32_t S_SAF_Ext_CreateApplication(SafAppHandle *h, const char *appName, const char *adminPin,
                                     const char *userPin, uint32_t createFileRights) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CreateApplication";
    if (!appName || !adminPin || !userPin) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_CreateApplication)) return rv;
    // Both functions are required before anything is created, so a driver that cannot open
    // applications is turned away while the device is still unchanged.
    if (uint32_t rv = t.device.require(SkfFn::SKF_OpenApplication)) return rv;
    base::SecretText admin(adminPin, std::strlen(adminPin)), user(userPin, std::strlen(userPin));
    HAPPLICATION created = nullptr;
    ULONG skf = t.device.createApplication(appName, admin.c_str(), kPinRetry, user.c_str(), kPinRetry,
                                           createFileRights, &created);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateApplication, SKF_CreateApplication rv = 0x%08X\n", skf);
        return SAR_UnknownErr;
    }
    // This handle is given up because the one kept in entry 0 comes from the open below; without
    // the close it would stay open with no owner.
    if (created) t.device.closeApplication(created);
    HAPPLICATION opened = nullptr;
    skf = t.device.openApplication(appName, &opened);
    // If only the open fails, the application already exists on the device, and entry 0 still
    // holds its former handle.
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateApplication, SKF_OpenApplication rv = 0x%08X\n", skf);
        return SAR_UnknownErr;
    }
    // The new application replaces entry 0's; the old handle is closed.
    device::DeviceEntry &e = h->devices.entries[0];
    // The old handle is closed only now that the new one is open, so every earlier failure leaves
    // entry 0 as it was.
    if (e.app) t.device.closeApplication(e.app);
    e.app = opened;
    return SAR_Ok;
}

// Needs only the device handle, since the application is named and not taken from entry 0. Driver
// errors are translated here, unlike in S_SAF_Ext_CreateApplication.
uint32_t S_SAF_Ext_DeleteApplication(SafAppHandle *h, const char *appName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_DeleteApplication";
    if (!appName) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_DeleteApplication)) return rv;
    ULONG skf = t.device.deleteApplication(appName);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_DeleteApplication, SKF_DeleteApplication rv = 0x%08X\n", skf);
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

uint32_t S_SAF_Ext_CreateContainer(SafAppHandle *h, const char *containerName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CreateContainer";
    if (!containerName) return SAR_IndataErr;
    Target t;
    // Needs::Application makes the call fail with SAR_NotInitializeErr while entry 0 has no open
    // application, even if its device handle is present.
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Application, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_CreateContainer)) return rv;
    ULONG skf = t.device.createContainer(containerName);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateContainer, SKF_CreateContainer rv = 0x%08X\n", skf);
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

// Acts only on entry 0 and does not look the name up in the other devices, so a container held
// elsewhere is not found through this call.
uint32_t S_SAF_Ext_DeleteContainer(SafAppHandle *h, const char *containerName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_DeleteContainer";
    if (!containerName) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Application, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_DeleteContainer)) return rv;
    ULONG skf = t.device.deleteContainer(containerName);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_DeleteContainer, SKF_DeleteContainer rv = 0x%08X\n", skf);
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

// The vector is resized before the driver fills it, so after a failure it may hold leftover bytes;
// its content counts only with SAR_Ok.
uint32_t S_SAF_Ext_GetAuthToken(SafAppHandle *h, uint32_t authType, std::vector<uint8_t> *token) {
    static constexpr char kRoutine[] = "S_SAF_Ext_GetAuthToken";
    // Checked before the device is picked, so an unknown type gives the same error whether or not
    // a device is present.
    if (authType != kAuthTokenDevice && authType != kAuthTokenRandom) {
        TEVO_LOG_ERR("S_SAF_Ext_GetAuthToken, unsupport authType:%d\n", static_cast<int>(authType));
        return SAR_NotSupportYetErr;
    }
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    if (authType == kAuthTokenDevice) {
        if (uint32_t rv = t.device.require(SkfFn::SKF_Ext_GetAuthToken)) return rv;
        token->resize(kAuthTokenBufLen);
        ULONG n = kAuthTokenBufLen;
        ULONG skf = t.device.authToken(token->data(), &n);
        // A reported length above 512 counts as failure even when the driver says success, because
        // the resize below would otherwise present bytes the driver never wrote as part of the
        // token. The logged code can then be a success code.
        if (skf != SAR_OK || n > kAuthTokenBufLen) {
            TEVO_LOG_ERR("S_SAF_Ext_GetAuthToken, SKF_Ext_GetAuthToken rv = 0x%08X\n", skf);
            return SAR_AuthTokenErr;
        }
        // Shrinks the vector to the token itself: a reported 32 leaves 32 of the 512 bytes.
        token->resize(n);
        return SAR_Ok;
    }
    if (uint32_t rv = t.device.require(SkfFn::SKF_GenRandom)) return rv;
    // The length is fixed in advance, so no trimming follows as it does for the driver's token.
    token->resize(kAuthRandomLen);
    ULONG skf = t.device.random(token->data(), kAuthRandomLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_GetAuthToken, SKF_GenRandom rv = 0x%08X\n", skf);
        return SAR_AuthTokenRandomErr;
    }
    return SAR_Ok;
}

// The data is handed to the driver as it stands, and the verdict is the driver's. Any refusal is
// returned as SAR_UnknownErr, so callers cannot tell the causes apart.
uint32_t S_SAF_Ext_CAAuth(SafAppHandle *h, const uint8_t *data, uint32_t len) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CAAuth";
    if (!data || !len) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    if (uint32_t rv = t.device.require(SkfFn::SKF_Ext_CAAuth)) return rv;
    ULONG skf = t.device.caAuth(kCaAuthType, data, len);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CAAuth, SKF_Ext_CAAuth rv = 0x%08X\n", skf);
        return SAR_UnknownErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_Ext_UnlockPin(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                             const uint8_t *unlockData, uint32_t unlockLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_UnlockPin";
    if (!unlockData || !unlockLen) return SAR_IndataErr;
    Target t;
    // Both the pointer and the length must be set for a lookup by name; a pointer with length 0
    // goes to the first device, which then needs an open application.
    uint32_t rv = containerName && nameLen
                      ? device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t)
                      : devmgmt::firstDevice(*h, kRoutine, Needs::Application, &t);
    if (rv != SAR_Ok) return rv;
    // offers is used in place of require so that the log can name the driver family and the caller
    // receives SAR_ObjErr.
    if (!t.device.offers(SkfFn::SKF_RemoteUnblockPIN)) {
        // Only some driver families offer remote unblocking.
        TEVO_LOG_ERR("S_SAF_Ext_UnlockPin, SKF_RemoteUnblockPIN is NULL, driver flag = 0x%X\n", t.device.family());
        return SAR_ObjErr;
    }
    ULONG skf = t.device.remoteUnblockPin(unlockData, unlockLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_UnlockPin, SKF_RemoteUnblockPIN rv = 0x%08X\n", skf);
        // Translated, not flattened to one code, so the caller can tell different driver failures
        // apart.
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

}  // namespace tevo::services
