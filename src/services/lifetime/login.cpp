// Login, PIN change, logout, retry counts, device information and login
// state, on SKF devices and on the legacy key.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/log.h"
#include "base/secret.h"
#include "device/companions.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "device/skf_result.h"
#include "saf.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

using device::SkfFn;

// Takes the place of the caller's pinType in the legacy login, PIN change and login-state calls.
constexpr uint32_t kLegacyPinType = 2;
// Reported when no count could be obtained; it is a marker and not a number of attempts.
constexpr uint32_t kUnknownRetryCount = 111;

// The container's location, or device 0 and its driver without a name.
uint32_t locate(const SafAppHandle &h, const char *routine, const uint8_t *name, uint32_t nameLen,
                device::KeyLocation *loc) {
    // Both name and length must be present for a lookup. Otherwise entry 0 is taken as it stands,
    // without checking here that a device is connected.
    if (name && nameLen) {
        device::ContainerTarget t;
        if (uint32_t rv = device::lookupContainer(routine, h.devices, name, nameLen, &t)) return rv;
        *loc = t.loc;
        return SAR_Ok;
    }
    loc->driverIndex = h.devices.entries[0].driverIndex;
    loc->deviceIndex = 0;
    loc->plainName.clear();
    return SAR_Ok;
}

// The legacy library when it is present and exports `fn`; else null, logged.
template <typename Fn>
const device::LegacyApi *legacyWith(Fn device::LegacyApi::*fn, const char *routine, const char *fnName) {
    // Checks the one export named by the member pointer. A routine that needs a second export has
    // to test that itself, as S_SAF_ChangePin does for TEVO_Login.
    const device::LegacyApi *api = device::legacyApi();
    if (api && api->*fn) return api;
    TEVO_LOG_ERR("%s, %s is NULL\n", routine, fnName);
    return nullptr;
}
#define TEVO_LEGACY_FN(routine, fn) legacyWith(&device::LegacyApi::fn, routine, #fn)

// After a successful legacy login the remaining-retry count is measured: one
// attempt with a PIN that is surely wrong reports the count left, then the
// real PIN logs in again and restores the counter.
uint32_t measureLegacyRetries(const device::LegacyApi *api, const uint8_t *pin, uint32_t pinLen) {
    base::SecretText wrong(pin, pinLen);
    // Changing only the first character keeps the length and guarantees a difference: "123456"
    // becomes "223456", "abc123" becomes "1bc123".
    wrong[0] = wrong[0] == '1' ? '2' : '1';
    int32_t r = api->TEVO_Login(kLegacyPinType, reinterpret_cast<const uint8_t *>(wrong.c_str()), pinLen);
    // The probe itself used up one attempt, so it is added back: an answer of 5 means 6 were left
    // before it. An answer of 0 or below carries no count and gives kUnknownRetryCount.
    uint32_t count = r > 0 ? static_cast<uint32_t>(r) + 1 : kUnknownRetryCount;
    api->TEVO_Login(kLegacyPinType, pin, pinLen);
    return count;
}

// Sorts the library's single result into cases: above 0 is a wrong PIN with that many attempts
// left, -1 and -2 mean locked, anything lower is another failure, and 0 is success. Every case
// also stores the count in the handle, because S_SAF_GetPinRetryCount answers from there for the
// legacy key.
uint32_t legacyLogin(SafAppHandle *h, const uint8_t *pin, uint32_t pinLen, uint32_t *retryCount) {
    const device::LegacyApi *api = TEVO_LEGACY_FN("S_SAF_Login", TEVO_Login);
    if (!api) return SAR_UnknownErr;
    int32_t rv = api->TEVO_Login(kLegacyPinType, pin, pinLen);
    if (rv > 0) {
        h->legacyRetryCount = static_cast<uint32_t>(rv);
        *retryCount = h->legacyRetryCount;
        TEVO_LOG_ERR("S_SAF_Login, TEVO_Login rv = 0x%08X\n", static_cast<uint32_t>(rv));
        return SAR_LegacyPinWrongErr;
    }
    if (rv == -1 || rv == -2) {
        h->legacyRetryCount = 0;
        *retryCount = 0;
        TEVO_LOG_ERR("S_SAF_Login, TEVO_Login, pin locked,  rv = 0x%08X\n", static_cast<uint32_t>(rv));
        return SAR_LegacyPinLockedErr;
    }
    if (rv < -2) {
        h->legacyRetryCount = kUnknownRetryCount;
        *retryCount = kUnknownRetryCount;
        TEVO_LOG_ERR("S_SAF_Login, TEVO_Login , not intialzie or some other problem,  rv = 0x%08X\n",
                     static_cast<uint32_t>(rv));
        return SAR_UnknownErr;
    }
    // A result of 0 says nothing about the attempts left, so the count has to be measured
    // separately.
    h->legacyRetryCount = measureLegacyRetries(api, pin, pinLen);
    *retryCount = h->legacyRetryCount;
    return SAR_Ok;
}

}  // namespace

// Both length limits are inclusive: "abc123" passes, "abc12" is too short, and "abc 123" fails on
// the blank.
bool VerifyPinFormat(const uint8_t *pin, uint32_t len) {
    if (!pin || len < 6 || len > 16) return false;
    for (uint32_t i = 0; i < len; ++i) {
        unsigned char c = pin[i];
        // std::isalnum depends on the locale, so bytes from 0x80 up are refused first to keep the
        // test to ASCII.
        if (c >= 0x80 || !std::isalnum(c)) return false;
    }
    return true;
}

// Without a container name the login goes to device 0. *retryCount is set only once a PIN check
// has been attempted; earlier failures, such as an unknown container or a missing driver function,
// leave it untouched.
uint32_t S_SAF_Login(SafAppHandle *h, uint32_t pinType, const uint8_t *name, uint32_t nameLen, const uint8_t *pin,
                     uint32_t pinLen, uint32_t *retryCount) {
    if (useLegacyKey(*h, name, nameLen)) return legacyLogin(h, pin, pinLen, retryCount);
    device::KeyLocation loc;
    uint32_t rv = locate(*h, "S_SAF_Login", name, nameLen, &loc);
    if (rv != SAR_Ok) return rv;
    // The caller's PIN comes with a length, while the driver takes a zero-terminated string, hence
    // the copy.
    base::SecretText pinText(pin, pinLen);
    device::DeviceLock lock;
    if ((rv = lock.acquire("S_SAF_Login", h->devices, loc, false)) != SAR_Ok) return rv;
    if ((rv = lock.device().require(SkfFn::SKF_VerifyPIN)) != SAR_Ok) return rv;
    ULONG retry = 0;
    ULONG skf = lock.device().verifyPin(pinType, pinText.c_str(), &retry);
    *retryCount = retry;
    // Any driver failure, not just a wrong PIN, ends as SAR_NotLoginErr; the driver's own code is
    // found only in the log.
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Login, SKF_VerifyPIN rv = 0x%08X nDeviceTypeIndex = %d nDeviceIndex = %d AppHandle = %d\n",
                     skf, loc.driverIndex, loc.deviceIndex,
                     static_cast<int>(reinterpret_cast<intptr_t>(lock.device().application())));
        return SAR_NotLoginErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_ChangePin(SafAppHandle *h, uint32_t pinType, const uint8_t *name, uint32_t nameLen,
                         const uint8_t *oldPin, uint32_t oldLen, const uint8_t *newPin, uint32_t newLen,
                         uint32_t *retryCount) {
    if (useLegacyKey(*h, name, nameLen)) {
        const device::LegacyApi *api = TEVO_LEGACY_FN("S_SAF_ChangePin", TEVO_ChangePin);
        // TEVO_Login is needed as well, because measureLegacyRetries calls it after the change.
        if (!api || !api->TEVO_Login) return SAR_UnknownErr;
        int32_t rv = api->TEVO_ChangePin(kLegacyPinType, oldPin, oldLen, newPin, newLen);
        // A positive result is the number of attempts left; a negative one is reported as 0.
        if (rv != 0) {
            *retryCount = rv > 0 ? static_cast<uint32_t>(rv) : 0;
            TEVO_LOG_ERR("S_SAF_ChangePin, TEVO_ChangePin, rv = 0x%08X\n", static_cast<uint32_t>(rv));
            return SAR_NotLoginErr;
        }
        // Measured with the new PIN, since the old one no longer logs in.
        h->legacyRetryCount = measureLegacyRetries(api, newPin, newLen);
        *retryCount = h->legacyRetryCount;
        return SAR_Ok;
    }
    device::ContainerTarget t;
    // Uses the lookup directly, without the fallback to device 0 that locate() gives S_SAF_Login.
    uint32_t rv = device::lookupContainer("S_SAF_ChangePin", h->devices, name, nameLen, &t);
    if (rv != SAR_Ok) return rv;
    // Checked before the device is asked, so a badly formed new PIN costs no attempt on the old
    // one.
    if (!VerifyPinFormat(newPin, newLen)) {
        TEVO_LOG_ERR("S_SAF_ChangePin, VerifyPinFormat, rv = 0x%08X\n", SAR_IndataErr);
        return SAR_IndataErr;
    }
    base::SecretText oldText(oldPin, oldLen), newText(newPin, newLen);
    device::DeviceLock lock;
    if ((rv = lock.acquire("S_SAF_ChangePin", h->devices, t.loc, false)) != SAR_Ok) return rv;
    if ((rv = lock.device().require(SkfFn::SKF_ChangePIN)) != SAR_Ok) return rv;
    ULONG retry = 0;
    ULONG skf = lock.device().changePin(pinType, oldText.c_str(), newText.c_str(), &retry);
    *retryCount = retry;
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_ChangePin, SKF_ChangePIN rv = 0x%08X\n", skf);
        return SAR_NotLoginErr;
    }
    return SAR_Ok;
}

// Takes no container: h->legacyKey alone chooses the branch, and on the SKF side every device in
// the table is visited. Failures there are logged per device and do not stop the loop or change
// the SAR_Ok result.
uint32_t S_SAF_Logout(SafAppHandle *h, uint32_t /*pinType: not used*/) {
    if (h->legacyKey == 1) {
        const device::LegacyApi *api = TEVO_LEGACY_FN("S_SAF_Logout", TEVO_Logout);
        // A missing library or export counts as -1 and so joins the failure path below.
        int32_t rv = api ? api->TEVO_Logout() : -1;
        if (rv != 0) {
            TEVO_LOG_ERR("S_SAF_Logout, TEVO_Logout rv = 0x%08X\n", static_cast<uint32_t>(rv));
            return SAR_NotLoginErr;
        }
        return SAR_Ok;
    }
    for (uint32_t i = 0; i < h->devices.count && i < device::kMaxDevices; ++i) {
        const device::DeviceEntry &e = h->devices.entries[i];
        const device::SkfDriver *driver = device::driverFor(e);
        // Clearing the login is done under the device lock, so an entry without a driver, or whose
        // driver cannot lock, is passed over.
        if (!driver || !device::offers(*driver, SkfFn::SKF_LockDev)) continue;
        // Serves the log messages only; the cast may shorten the handle, so it must not be used to
        // reach the device.
        const int devHandle = static_cast<int>(reinterpret_cast<intptr_t>(e.dev));
        device::DeviceLock lock;
        ULONG rv = lock.take(device::Device(*driver, e));
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_Logout, SKF_LockDev rv = 0x%08X, nDeviceTypeIndex = %d, nDeviceIndex = %d DeviceHandle = %d\n",
                         rv, e.driverIndex, static_cast<int>(i), devHandle);
            continue;
        }
        // A driver without SKF_ClearSecureState is not an error; the device is simply unlocked
        // again.
        if (lock.device().offers(SkfFn::SKF_ClearSecureState) && (rv = lock.device().clearLogin()) != SAR_OK)
            TEVO_LOG_ERR("S_SAF_Logout, SKF_ClearSecureState rv = 0x%08X, nDeviceTypeIndex = %d, nDeviceIndex = %d DeviceHandle = %d\n",
                         rv, e.driverIndex, static_cast<int>(i), devHandle);
        // Reached even when clearing failed, so the lock is not held on into the next device, and
        // the unlock result can be logged with this device's indexes.
        if ((rv = lock.unlock()) != SAR_OK)
            TEVO_LOG_ERR("S_SAF_Logout, SKF_UnlockDev rv = 0x%08X, nDeviceTypeIndex = %d, nDeviceIndex = %d DeviceHandle = %d\n",
                         rv, e.driverIndex, static_cast<int>(i), devHandle);
    }
    return SAR_Ok;
}

// For the legacy key this returns the stored count without touching the key. That count is 6 after
// start-up, until a login or PIN change updates it.
uint32_t S_SAF_GetPinRetryCount(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, uint32_t pinType,
                                uint32_t *retryCount) {
    if (useLegacyKey(*h, name, nameLen)) {
        *retryCount = h->legacyRetryCount;
        return SAR_Ok;
    }
    device::ContainerTarget t;
    uint32_t rv = device::lookupContainer("S_SAF_GetPinRetryCount", h->devices, name, nameLen, &t);
    if (rv != SAR_Ok) return rv;
    device::DeviceLock lock;
    if ((rv = lock.acquire("S_SAF_GetPinRetryCount", h->devices, t.loc, false)) != SAR_Ok) return rv;
    if ((rv = lock.device().require(SkfFn::SKF_GetPINInfo)) != SAR_Ok) return rv;
    ULONG maxRetry = 0, remain = 0;
    BOOL defaultPin = 0;
    // `remain` is handed to the caller even if this call fails; it is then 0 unless the driver has
    // written to it.
    ULONG skf = lock.device().pinInfo(pinType, &maxRetry, &remain, &defaultPin);
    *retryCount = remain;
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_GetPinRetryCount, SKF_GetPINInfo rv = 0x%08X\n", skf);
        // The driver's code is translated here, whereas login and PIN change reduce it to
        // SAR_NotLoginErr.
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

// Both branches fill a local structure and copy it out at the end, so *info is unchanged on
// failure. For the legacy key, everything but the serial number is a fixed value.
uint32_t S_SAF_GetDeviceInfo(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, DEVINFO *info) {
    if (useLegacyKey(*h, name, nameLen)) {
        DEVINFO d{};
        d.Version = {1, 0};
        // Copying one byte less than the field holds keeps the last byte at the zero set by d{},
        // so the text is terminated.
        std::strncpy(d.Manufacturer, "USB Key Manufacturer", sizeof d.Manufacturer - 1);
        std::strncpy(d.Issuer, "USB Key Issuer", sizeof d.Issuer - 1);
        std::strncpy(d.Label, "USB Key Label", sizeof d.Label - 1);
        // The serial number is the legacy key's user data file 0xFFEA; a
        // longer one keeps its first 31 bytes.
        uint8_t serial[1024] = {0};
        const device::LegacyApi *api = device::legacyApi();
        // The read is limited to 1023 of the 1024 zeroed bytes, so strlen below always finds an
        // end. A missing export, a failed read or an empty serial all lead to "NO_SN".
        bool read = api && api->TEVO_ReadUsrDataFile &&
                    api->TEVO_ReadUsrDataFile(0xFFEA, 1, 0, sizeof serial - 1, serial) == 0 && serial[0] != 0;
        const char *sn = read ? reinterpret_cast<const char *>(serial) : "NO_SN";
        std::memcpy(d.SerialNumber, sn, std::min(std::strlen(sn), sizeof d.SerialNumber - 1));
        d.HWVersion = {1, 0};
        d.FirmwareVersion = {1, 0};
        d.AlgSymCap = 0x2001;
        d.AlgAsymCap = 0x10000;
        d.AlgHashCap = 2;
        d.DevAuthAlgId = 0;
        d.TotalSpace = 32000;
        d.FreeSpace = 10000;
        *info = d;
        return SAR_Ok;
    }
    device::KeyLocation loc;
    uint32_t rv = locate(*h, "S_SAF_GetDeviceInfo", name, nameLen, &loc);
    if (rv != SAR_Ok) return rv;
    device::DeviceLock lock;
    if ((rv = lock.acquire("S_SAF_GetDeviceInfo", h->devices, loc, false)) != SAR_Ok) return rv;
    if ((rv = lock.device().require(SkfFn::SKF_GetDevInfo)) != SAR_Ok) return rv;
    DEVINFO d{};
    ULONG skf = lock.device().info(&d);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_GetDeviceInfo, SKF_GetDevInfo rv = 0x%08X\n", skf);
        return SAR_ObjErr;
    }
    *info = d;
    return SAR_Ok;
}

// SAR_Ok means logged in. The caller's pinType has no influence: the legacy branch uses
// kLegacyPinType, the SKF branch a kind derived from the device mask.
uint32_t S_SAF_Ext_isLogin(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, uint32_t /*pinType*/) {
    if (useLegacyKey(*h, name, nameLen)) {
        const device::LegacyApi *api = TEVO_LEGACY_FN("S_SAF_Ext_isLogin", TEVO_isLogin);
        int32_t rv = api ? api->TEVO_isLogin(kLegacyPinType) : -1;
        if (rv != 0) {
            TEVO_LOG_ERR("S_SAF_Ext_isLogin, TEVO_isLogin rv = 0x%08X\n", static_cast<uint32_t>(rv));
            return SAR_NotLoginErr;
        }
        return SAR_Ok;
    }
    device::ContainerTarget t;
    uint32_t rv = device::lookupContainer("S_SAF_Ext_isLogin", h->devices, name, nameLen, &t);
    if (rv != SAR_Ok) return rv;
    // Mask 64 selects SKF_GetSecureState2 with kind 1, mask 128 SKF_GetSecureState with kind 1,
    // and any other value, including the initial 0, SKF_GetSecureState with kind 2.
    const bool second = h->lastDeviceMask == 64;
    // Asked before the lock is taken, so a driver lacking the function is reported without locking
    // the device.
    if ((rv = t.device.require(second ? SkfFn::SKF_GetSecureState2 : SkfFn::SKF_GetSecureState)) != SAR_Ok) return rv;
    const ULONG kind = second ? 1 : (h->lastDeviceMask == 128 ? 1 : 2);
    device::DeviceLock lock;
    if ((rv = lock.acquire("S_SAF_Ext_isLogin", h->devices, t.loc, false)) != SAR_Ok) return rv;
    ULONG state = 0;
    ULONG skf = second ? lock.device().secureState2(kind, &state) : lock.device().secureState(kind, &state);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_isLogin, SKF_GetSecureState rv = 0x%08X\n", skf);
        return SAR_NotLoginErr;
    }
    // The call may succeed for a device that is not logged in; state 1 alone counts as a login.
    return state == 1 ? SAR_Ok : SAR_NotLoginErr;
}

}  // namespace tevo::services
