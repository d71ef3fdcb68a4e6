// Operations on the first device (device table entry 0): applications,
// containers, authentication tokens, CA authentication and remote unblock.
// They call the driver without the device lock.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "device/container_names.h"
#include "frame/frame.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

using devmgmt::Needs;
using devmgmt::Target;

constexpr ULONG kNameListBufLen = 512;
constexpr ULONG kPinRetry = 6;
constexpr uint32_t kAuthTokenDevice = 1;
constexpr uint32_t kAuthTokenRandom = 2;
constexpr ULONG kAuthRandomLen = 8;
constexpr ULONG kAuthTokenBufLen = 512;
constexpr ULONG kCaAuthType = 1;

// The token goes to the caller under the usual output protocol.
uint32_t deliverToken(const uint8_t *data, uint32_t n, uint8_t *out, uint32_t *outLen) {
    return TEVO_DELIVER((frame::Output{"SAF_Ext_GetAuthToken", "puiTokenLen", out, outLen}), data, n);
}

}  // namespace

uint32_t S_SAF_Ext_EnumApplication(SafAppHandle *h, char *list, uint32_t *listLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_EnumApplication";
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_EnumApplication);
    char names[kNameListBufLen + 1] = {0};
    ULONG size = kNameListBufLen;  // a zero stays after whatever the driver writes
    ULONG skf = t.driver->SKF_EnumApplication(t.entry.dev, names, &size);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_EnumApplication, SKF_EnumApplication rv = 0x%08X\n", skf);
        return SAR_UnknownErr;
    }
    return devmgmt::deliverNameList(kRoutine, devmgmt::joinNameList(names, std::min(size, kNameListBufLen)), list,
                                    listLen);
}

uint32_t S_SAF_Ext_CreateApplication(SafAppHandle *h, const char *appName, const char *adminPin,
                                     const char *userPin, uint32_t createFileRights) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CreateApplication";
    if (!appName || !adminPin || !userPin) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_CreateApplication);
    TEVO_REQUIRE_ROLE(*t.driver, SKF_OpenApplication);
    std::string name(appName);
    base::SecretText admin(adminPin, std::strlen(adminPin)), user(userPin, std::strlen(userPin));
    HAPPLICATION created = nullptr;
    ULONG skf = t.driver->SKF_CreateApplication(t.entry.dev, name.data(), admin.c_str(), kPinRetry, user.c_str(),
                                                kPinRetry, createFileRights, &created);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateApplication, SKF_CreateApplication rv = 0x%08X\n", skf);
        return SAR_UnknownErr;
    }
    if (created && t.driver->SKF_CloseApplication) t.driver->SKF_CloseApplication(created);
    HAPPLICATION opened = nullptr;
    skf = t.driver->SKF_OpenApplication(t.entry.dev, name.data(), &opened);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateApplication, SKF_OpenApplication rv = 0x%08X\n", skf);
        return SAR_UnknownErr;
    }
    // The new application replaces entry 0's; the old handle is closed.
    device::DeviceEntry &e = h->devices.entries[0];
    if (e.app && t.driver->SKF_CloseApplication) t.driver->SKF_CloseApplication(e.app);
    e.app = opened;
    return SAR_Ok;
}

uint32_t S_SAF_Ext_DeleteApplication(SafAppHandle *h, const char *appName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_DeleteApplication";
    if (!appName) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_DeleteApplication);
    std::string name(appName);
    ULONG skf = t.driver->SKF_DeleteApplication(t.entry.dev, name.data());
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_DeleteApplication, SKF_DeleteApplication rv = 0x%08X\n", skf);
        return translateSkfResult(skf);
    }
    return SAR_Ok;
}

uint32_t S_SAF_Ext_CreateContainer(SafAppHandle *h, const char *containerName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CreateContainer";
    if (!containerName) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Application, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_CreateContainer);
    std::string name(containerName);
    HCONTAINER c = nullptr;
    ULONG skf = t.driver->SKF_CreateContainer(t.entry.app, name.data(), &c);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_CreateContainer, SKF_CreateContainer rv = 0x%08X\n", skf);
        return translateSkfResult(skf);
    }
    // Containers are never kept open between calls.
    if (c && t.driver->SKF_CloseContainer) t.driver->SKF_CloseContainer(c);
    return SAR_Ok;
}

uint32_t S_SAF_Ext_DeleteContainer(SafAppHandle *h, const char *containerName) {
    static constexpr char kRoutine[] = "S_SAF_Ext_DeleteContainer";
    if (!containerName) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Application, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_DeleteContainer);
    std::string name(containerName);
    ULONG skf = t.driver->SKF_DeleteContainer(t.entry.app, name.data());
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_DeleteContainer, SKF_DeleteContainer rv = 0x%08X\n", skf);
        return translateSkfResult(skf);
    }
    return SAR_Ok;
}

uint32_t S_SAF_Ext_GetAuthToken(SafAppHandle *h, uint32_t authType, uint8_t *out, uint32_t *outLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_GetAuthToken";
    if (!out || !outLen) return SAR_IndataErr;
    if (authType != kAuthTokenDevice && authType != kAuthTokenRandom) {
        TEVO_LOG_ERR("S_SAF_Ext_GetAuthToken, unsupport authType:%d\n", static_cast<int>(authType));
        return SAR_NotSupportYetErr;
    }
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    if (authType == kAuthTokenDevice) {
        TEVO_REQUIRE_ROLE(*t.driver, SKF_Ext_GetAuthToken);
        uint8_t token[kAuthTokenBufLen];
        ULONG n = kAuthTokenBufLen;
        ULONG skf = t.driver->SKF_Ext_GetAuthToken(t.entry.dev, token, &n);
        if (skf != SAR_OK || n > kAuthTokenBufLen) {
            TEVO_LOG_ERR("S_SAF_Ext_GetAuthToken, SKF_Ext_GetAuthToken rv = 0x%08X\n", skf);
            return SAR_AuthTokenErr;
        }
        return deliverToken(token, n, out, outLen);
    }
    TEVO_REQUIRE_ROLE(*t.driver, SKF_GenRandom);
    uint8_t random[kAuthRandomLen];
    ULONG skf = t.driver->SKF_GenRandom(t.entry.dev, random, kAuthRandomLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_GetAuthToken, SKF_GenRandom rv = 0x%08X\n", skf);
        return SAR_AuthTokenRandomErr;
    }
    return deliverToken(random, kAuthRandomLen, out, outLen);
}

uint32_t S_SAF_Ext_CAAuth(SafAppHandle *h, const uint8_t *data, uint32_t len) {
    static constexpr char kRoutine[] = "S_SAF_Ext_CAAuth";
    if (!data || !len) return SAR_IndataErr;
    Target t;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, Needs::Device, &t)) return rv;
    TEVO_REQUIRE_ROLE(*t.driver, SKF_Ext_CAAuth);
    ULONG skf = t.driver->SKF_Ext_CAAuth(t.entry.dev, kCaAuthType, const_cast<BYTE *>(data), len);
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
    uint32_t rv = containerName && nameLen ? devmgmt::byContainer(*h, containerName, nameLen, kRoutine, &t)
                                           : devmgmt::firstDevice(*h, kRoutine, Needs::Application, &t);
    if (rv != SAR_Ok) return rv;
    if (!t.driver->remoteUnblockPin) {
        // Only some driver families offer remote unblocking.
        TEVO_LOG_ERR("S_SAF_Ext_UnlockPin, SKF_RemoteUnblockPIN is NULL, driver flag = 0x%X\n", t.driver->flag);
        return SAR_ObjErr;
    }
    ULONG skf = t.driver->remoteUnblockPin(t.entry.app, const_cast<BYTE *>(unlockData), unlockLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_UnlockPin, SKF_RemoteUnblockPIN rv = 0x%08X\n", skf);
        return translateSkfResult(skf);
    }
    return SAR_Ok;
}

}  // namespace tevo::services
