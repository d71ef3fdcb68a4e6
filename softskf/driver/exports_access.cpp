// Applications, PINs and security state.
#include "core/app_keys.h"
#include "core/provision.h"
#include "driver/token.h"

#include <cstring>

using namespace softskf;
using namespace softskf::drv;

namespace {

// Reads at most kPinMaxLen + 1 bytes. The extra byte keeps a PIN that is too long recognisably too
// long, where a cut at kPinMaxLen would turn it into a different PIN of permitted length.
std::string pinString(LPSTR s) { return std::string(s, strnlen(s, kPinMaxLen + 1)); }

// Leaves kind unset on failure, so callers return before using it. File PINs have no value here;
// they are reached through SKF_MultiVerifyPIN.
ULONG pinKind(ULONG ulPINType, uint32_t &kind) {
    if (ulPINType == ADMIN_TYPE) kind = kPinAdmin;
    else if (ulPINType == USER_TYPE) kind = kPinUser;
    else return SAR_USER_TYPE_INVALID;
    return SAR_OK;
}

// Verifies PIN `kind` (counting failures, committed before returning) and
// records the login state.
ULONG verifyAndLogin(const AppObj &app, uint32_t kind, const std::string &pin, ULONG *pulRetryCount) {
    // Tested before verifyPin, so a PIN of the wrong length changes neither the retry counter nor
    // the login state.
    if (!pinLengthOk(pin)) return SAR_PIN_LEN_RANGE;
    Store &store = token().store();
    Secret appKey;
    PinResult r;
    {
        // The commit runs whatever r.sar says, because a wrong PIN must leave its lowered retry
        // count in the store. The login state is changed only after this scope, once the result is
        // stored.
        WriteTx tx(store.db());
        r = verifyPin(store, app.appId, kind, pin, &appKey);
        tx.commit();
    }
    if (pulRetryCount) *pulRetryCount = r.remain;
    // The state is looked up by application and generation, not by handle, so two handles opened
    // on one application share a login.
    LoginState &st = token().login(app.appId, app.generation);
    // A failed check also ends an earlier login of the same kind, while the other kind keeps its
    // state.
    if (kind == kPinAdmin) st.admin = r.sar == SAR_OK;
    if (kind == kPinUser) st.user = r.sar == SAR_OK;
    // File PIN kinds are numbered from kPinFileBase, so kPinFileBase + 3 is remembered as file id
    // 3.
    if (kind >= kPinFileBase) {
        if (r.sar == SAR_OK) st.filePins.insert(kind - kPinFileBase);
        else st.filePins.erase(kind - kPinFileBase);
    }
    // An empty appKey does not replace the one kept from an earlier login.
    if (r.sar == SAR_OK && !appKey.empty()) st.appKey = appKey;
    // The application key is kept only while a user or admin login stands. If the admin is logged
    // in and a user PIN then fails, the key stays; a file PIN alone does not hold it.
    if (!st.user && !st.admin) st.appKey.wipe();
    return r.sar;
}

// Replaces the user PIN without knowing the old one: verifying the admin PIN yields appKey, and
// setPin takes that key along with the new PIN. No login state is changed, so the user still has
// to verify the new PIN afterwards.
ULONG unblock(const AppObj &app, const std::string &adminPin, const std::string &newUserPin,
              ULONG *pulRetryCount) {
    // Both lengths are tested first, so an unusable new PIN does not cost an admin attempt.
    if (!pinLengthOk(adminPin) || !pinLengthOk(newUserPin)) return SAR_PIN_LEN_RANGE;
    Store &store = token().store();
    WriteTx tx(store.db());
    Secret appKey;
    PinResult r = verifyPin(store, app.appId, kPinAdmin, adminPin, &appKey);
    if (pulRetryCount) *pulRetryCount = r.remain;
    // The commit below is shared by both outcomes: a wrong admin PIN stores just the attempt, a
    // right one stores the attempt and the new user PIN together.
    if (r.sar == SAR_OK) setPin(store, app.appId, kPinUser, newUserPin, appKey);
    tx.commit();
    return r.sar;
}

// Applies only when the device record asks for authentication. Here it guards creating and
// deleting applications; opening and listing them do not call it.
ULONG needDevAuth(const DeviceObj &dev, const DeviceRec &rec) {
    return rec.devAuthRequired && !dev.authenticated ? SAR_USER_NOT_LOGGED_IN : SAR_OK;
}

// The object is registered first because its own handle is known only then. That handle goes into
// appHandle, which containers copy when they are opened and SKF_CloseApplication matches on.
HAPPLICATION openApp(const DeviceObj &dev, int64_t appId) {
    auto obj = std::make_shared<AppObj>();
    obj->deviceId = dev.deviceId;
    obj->generation = dev.generation;
    obj->devHandle = dev.self;
    obj->appId = appId;
    HANDLE h = token().add(obj);
    obj->appHandle = reinterpret_cast<uintptr_t>(h);
    return h;
}

}  // namespace

ULONG DEVAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin, DWORD dwAdminPinRetryCount,
                                   LPSTR szUserPin, DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                   HAPPLICATION *phApplication) {
    return guarded("SKF_CreateApplication", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        if (!szAppName || !szAdminPin || !szUserPin || !phApplication) return SAR_INVALIDPARAMERR;
        // Device authentication is tested before the transaction is opened, so a refused caller
        // never reaches the store's write path.
        if ((rv = needDevAuth(*dev, rec)) != SAR_OK) return rv;
        Store &store = token().store();
        WriteTx tx(store.db());
        int64_t appId = 0;
        rv = createApplication(store, dev->deviceId, std::string(szAppName, strnlen(szAppName, 64)),
                               pinString(szAdminPin), dwAdminPinRetryCount, pinString(szUserPin),
                               dwUserPinRetryCount, dwCreateFileRights, &appId);
        // Returns ahead of the commit, so a refused creation is not committed and yields no
        // handle.
        if (rv != SAR_OK) return rv;
        // Must precede openApp; otherwise a commit that throws would leave a registered handle to
        // an application that was not stored.
        tx.commit();
        *phApplication = openApp(*dev, appId);
        return SAR_OK;
    });
}

// Needs a valid device handle but no PIN and no device authentication.
ULONG DEVAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize) {
    return guarded("SKF_EnumApplication", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        std::vector<std::string> names;
        for (const auto &a : token().store().apps(dev->deviceId)) names.push_back(a.name);
        return putNameList(names, szAppName, pulSize);
    });
}

ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
    return guarded("SKF_DeleteApplication", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szAppName, 64)) return SAR_INVALIDPARAMERR;
        if ((rv = needDevAuth(*dev, rec)) != SAR_OK) return rv;
        Store &store = token().store();
        auto app = store.app(dev->deviceId, szAppName);
        if (!app) return SAR_APPLICATION_NOT_EXISTS;
        WriteTx tx(store.db());
        store.deleteApp(app->id);
        tx.commit();
        int64_t id = app->id;
        // Runs after the commit, so a failed deletion leaves the handles usable. Matching on the
        // application id also drops handles that came from other calls to SKF_OpenApplication.
        token().removeWhere([id](const Object &o) {
            // The kind is tested before the cast, since the cast itself checks nothing about the
            // object's real type.
            if (o.kind == Kind::App) return static_cast<const AppObj &>(o).appId == id;
            if (o.kind == Kind::Container) return static_cast<const ContainerObj &>(o).appId == id;
            return false;
        });
        // The login state is held apart from the handles, so removing the objects does not clear
        // it.
        token().logout(id);
        return SAR_OK;
    });
}

// Each call registers a new object, so opening an application twice gives two handles that close
// separately but share one login state.
ULONG DEVAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION *phApplication) {
    return guarded("SKF_OpenApplication", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szAppName, 64) || !phApplication) return SAR_INVALIDPARAMERR;
        auto app = token().store().app(dev->deviceId, szAppName);
        if (!app) return SAR_APPLICATION_NOT_EXISTS;
        *phApplication = openApp(*dev, app->id);
        return SAR_OK;
    });
}

// Looks the object up by handle and kind alone, with no PIN needed. The login state is left as it
// is; SKF_ClearSecureState is the call that ends it.
ULONG DEVAPI SKF_CloseApplication(HAPPLICATION hApplication) {
    return guarded("SKF_CloseApplication", [&]() -> ULONG {
        auto app = token().get<AppObj>(hApplication, Kind::App);
        if (!app) return SAR_INVALIDHANDLEERR;
        uintptr_t h = app->appHandle;
        // The application object carries its own handle in appHandle, so this one test removes it
        // together with the containers and session keys that copied the value.
        token().removeWhere([h](const Object &o) { return o.appHandle == h; });
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG *pulRetryCount) {
    return guarded("SKF_VerifyPIN", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        uint32_t kind;
        if ((rv = pinKind(ulPINType, kind)) != SAR_OK) return rv;
        if (!szPIN) return SAR_INVALIDPARAMERR;
        return verifyAndLogin(*app, kind, pinString(szPIN), pulRetryCount);
    });
}

ULONG DEVAPI SKF_MultiVerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG *pulRetryCount) {
    return guarded("SKF_MultiVerifyPIN", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!szPIN) return SAR_INVALIDPARAMERR;
        uint32_t kind;
        // The low byte picks the PIN and the bits above it hold a file id. For 0x0302 the low byte
        // is 2 and the file id is 3, so the kind is kPinFileBase + 3.
        switch (ulPINType & 0xFF) {
        case 0: kind = kPinAdmin; break;
        case 1: kind = kPinUser; break;
        case 2: {
            uint32_t fileId = ulPINType >> 8;
            // A file without a PIN of its own falls back to the user PIN, and the check then
            // counts as a user login.
            kind = token().store().pin(app->appId, kPinFileBase + fileId) ? kPinFileBase + fileId : kPinUser;
            break;
        }
        default: return SAR_USER_TYPE_INVALID;
        }
        return verifyAndLogin(*app, kind, pinString(szPIN), pulRetryCount);
    });
}

// Needs no earlier login, because the old PIN is verified here. An existing login state is neither
// set nor cleared.
ULONG DEVAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin, LPSTR szNewPin,
                           ULONG *pulRetryCount) {
    return guarded("SKF_ChangePIN", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        uint32_t kind;
        if ((rv = pinKind(ulPINType, kind)) != SAR_OK) return rv;
        if (!szOldPin || !szNewPin) return SAR_INVALIDPARAMERR;
        std::string oldPin = pinString(szOldPin), newPin = pinString(szNewPin);
        // The new PIN's length is tested before the old PIN is tried, so a bad choice costs no
        // attempt.
        if (!pinLengthOk(oldPin) || !pinLengthOk(newPin)) return SAR_PIN_LEN_RANGE;
        Store &store = token().store();
        WriteTx tx(store.db());
        Secret appKey;
        PinResult r = verifyPin(store, app->appId, kind, oldPin, &appKey);
        if (pulRetryCount) *pulRetryCount = r.remain;
        // appKey comes from the check of the old PIN and is passed on, so the application key
        // itself does not change with the PIN. The commit also runs after a wrong PIN, to keep the
        // count.
        if (r.sar == SAR_OK) setPin(store, app->appId, kind, newPin, appKey);
        tx.commit();
        return r.sar;
    });
}

// Reads the stored counters without trying a PIN, so it needs no login and uses up no attempt.
ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG *pulMaxRetryCount,
                            ULONG *pulRemainRetryCount, BOOL *pbDefaultPin) {
    return guarded("SKF_GetPINInfo", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        uint32_t kind;
        if ((rv = pinKind(ulPINType, kind)) != SAR_OK) return rv;
        if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin) return SAR_INVALIDPARAMERR;
        auto p = token().store().pin(app->appId, kind);
        if (!p) return SAR_USER_PIN_NOT_INITIALIZED;
        *pulMaxRetryCount = p->maxRetry;
        *pulRemainRetryCount = p->remainRetry;
        *pbDefaultPin = p->isDefault ? TRUE : FALSE;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN, ULONG *pulRetryCount) {
    return guarded("SKF_UnblockPIN", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!szAdminPIN || !szNewUserPIN) return SAR_INVALIDPARAMERR;
        return unblock(*app, pinString(szAdminPIN), pinString(szNewUserPIN), pulRetryCount);
    });
}

namespace {
// Splits one buffer into admin PIN, NUL and new user PIN, then hands both to unblock.
ULONG remoteUnblock(const char *name, HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        // The smallest input is one character, the NUL and one character. The largest is two PINs
        // of kPinMaxLen with a NUL after each.
        if (!pbData || ulLen < 3 || ulLen > 2 * kPinMaxLen + 2) return SAR_INVALIDPARAMERR;
        std::string data(reinterpret_cast<const char *>(pbData), ulLen);
        size_t nul = data.find('\0');
        if (nul == std::string::npos) return SAR_INDATAERR;
        // For 8 characters, NUL, 6 characters, NUL (16 bytes), admin gets 8 characters and user
        // gets 7 bytes until the closing NUL is dropped below.
        std::string admin = data.substr(0, nul), user = data.substr(nul + 1);
        if (!user.empty() && user.back() == '\0') user.pop_back();
        // One closing NUL is allowed; a further one would mean a third field or padding, which is
        // refused.
        if (user.find('\0') != std::string::npos) return SAR_INDATAERR;
        // These exports have no retry-count parameter, so the remaining attempts are not reported.
        return unblock(*app, admin, user, nullptr);
    });
}
}  // namespace

ULONG DEVAPI SKF_Ext_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen) {
    return remoteUnblock("SKF_Ext_RemoteUnblockPIN", hApplication, pbData, ulLen);
}

ULONG DEVAPI SKF_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen) {
    return remoteUnblock("SKF_RemoteUnblockPIN", hApplication, pbData, ulLen);
}

namespace {
// Logs out by application id, so other handles on the same application lose the login too. The
// handles themselves stay open.
ULONG clearState(const char *name, HAPPLICATION hApplication) {
    return guarded(name, [&]() -> ULONG {
        auto app = token().get<AppObj>(hApplication, Kind::App);
        if (!app) return SAR_INVALIDHANDLEERR;
        token().logout(app->appId);
        return SAR_OK;
    });
}
}  // namespace

ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION hApplication) {
    return clearState("SKF_ClearSecureState", hApplication);
}

ULONG DEVAPI SKF_ClearSecureState_Ext(HAPPLICATION hApplication) {
    return clearState("SKF_ClearSecureState_Ext", hApplication);
}

ULONG DEVAPI SKF_GetSecureState(HAPPLICATION hApplication, ULONG ulStateKind, ULONG *pulState) {
    return guarded("SKF_GetSecureState", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!pulState) return SAR_INVALIDPARAMERR;
        bool user = userLoggedIn(*app), admin = adminLoggedIn(*app);
        // Kind 1 reports the user login alone, and kind 2 tells the two roles apart with the user
        // taking precedence. With only the admin logged in, kind 1 gives 0 and kind 2 gives 2;
        // with both logged in, each gives 1.
        if (ulStateKind == 1) *pulState = user ? 1 : 0;
        else if (ulStateKind == 2) *pulState = user ? 1 : admin ? 2 : 0;
        else return SAR_INVALIDPARAMERR;
        return SAR_OK;
    });
}

// Every output pointer is optional, and a null one is skipped. No login is needed.
ULONG DEVAPI SKF_GetApplicationInfoEx(HAPPLICATION hApplication, ULONG *pulAdminMaxRetry, ULONG *pulAdminRemainRetry,
                                      ULONG *pulUserMaxRetry, ULONG *pulUserRemainRetry, ULONG *pulCreateFileRights,
                                      ULONG *pulContainerCount) {
    return guarded("SKF_GetApplicationInfoEx", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        Store &store = token().store();
        auto a = store.app(app->appId);
        auto admin = store.pin(app->appId, kPinAdmin), user = store.pin(app->appId, kPinUser);
        // All three records must exist before anything is written, so a failure leaves the
        // caller's variables unchanged.
        if (!a || !admin || !user) return SAR_APPLICATION_NOT_EXISTS;
        if (pulAdminMaxRetry) *pulAdminMaxRetry = admin->maxRetry;
        if (pulAdminRemainRetry) *pulAdminRemainRetry = admin->remainRetry;
        if (pulUserMaxRetry) *pulUserMaxRetry = user->maxRetry;
        if (pulUserRemainRetry) *pulUserRemainRetry = user->remainRetry;
        if (pulCreateFileRights) *pulCreateFileRights = a->createFileRights;
        if (pulContainerCount) *pulContainerCount = static_cast<ULONG>(store.containers(app->appId).size());
        return SAR_OK;
    });
}
