/*
 * Holds the one Token of the process and the checks that exports make on a handle before using it.
 * A handle leads to an object, the object to its device record, and only a plugged device of the
 * same generation lets the call go on to the application or container record. Login states hang on
 * the application and the same generation, so a new generation starts logged out. The token and
 * the objects are shared, so callers hold Token::mu, which guarded takes for them.
 */
#include "driver/token.h"

#include "core/store_files.h"
#include "core/store_location.h"
#include "driver/module_path.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace softskf::drv {

// The descriptor is closed before the process lock is given up, the reverse of the order in which
// lockDevice takes them.
DeviceObj::~DeviceObj() {
    if (lockFd >= 0) {
        OwnedFd(lockFd).reset();
        releaseProcessLock(deviceId, self);
    }
}

namespace {
Token *g_token = nullptr;
bool g_finished = false;

// When the library is unloaded (dlclose or exit) the state is freed; an
// export called after that (from another library's exit code) answers
// SAR_NOTINITIALIZEERR instead of touching freed memory.
__attribute__((destructor)) void finishDriver() {
    // Set before anything is freed, so that exports starting from here on are refused.
    g_finished = true;
    stopDeviceEventWaiters();
    if (g_token) {
        { std::lock_guard<std::recursive_mutex> lk(g_token->mu); }  // let a running export finish
        delete g_token;
        g_token = nullptr;
    }
    freeProcessLocks();
    freeTestControls();
}
}  // namespace

bool driverFinished() { return g_finished; }

Token &token() {
    if (!g_token) g_token = new Token;
    return *g_token;
}

Store &Token::store() {
    // Opens the store again after reset has closed it, so callers need no separate open step.
    if (!store_.isOpen()) store_.open(storeFolderFor(ownModulePath()));
    return store_;
}

void Token::reset() {
    handles_.clear();
    logins_.clear();
    store_.close();
}

HANDLE Token::add(std::shared_ptr<Object> obj) {
    // The first handle is 0x5010, the next 0x5020. reset does not rewind next_, so an old handle
    // does not come to mean a new object.
    next_ += 0x10;
    handles_[next_] = std::move(obj);
    return reinterpret_cast<HANDLE>(next_);
}

void Token::remove(HANDLE h) { handles_.erase(reinterpret_cast<uintptr_t>(h)); }

void Token::removeWhere(const std::function<bool(const Object &)> &pred) {
    // erase gives the next valid iterator, so the loop steps forward only when the entry stays.
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (pred(*it->second))
            it = handles_.erase(it);
        else
            ++it;
    }
}

// A state saved under generation 3 and asked for with 4 is wiped, key included. Call checkPresent
// first: a stale handle's generation would wipe a newer login just the same.
LoginState &Token::login(int64_t appId, uint32_t generation) {
    LoginState &s = logins_[appId];
    if (s.generation != generation) {
        s = LoginState();
        s.generation = generation;
    }
    return s;
}

void Token::logout(int64_t appId) { logins_.erase(appId); }

ULONG checkPresent(const Object &obj, DeviceRec *out) {
    auto dev = token().store().device(obj.deviceId);
    // Being plugged is not enough: a handle opened under an earlier generation stays removed after
    // the device is back.
    if (!dev || !dev->plugged || dev->generation != obj.generation) return SAR_DEVICE_REMOVED;
    if (out) *out = *dev;
    return SAR_OK;
}

ULONG getDevice(DEVHANDLE h, std::shared_ptr<DeviceObj> &out, DeviceRec *rec) {
    out = token().get<DeviceObj>(h, Kind::Device);
    if (!out) return SAR_INVALIDHANDLEERR;
    return checkPresent(*out, rec);
}

ULONG getApp(HAPPLICATION h, std::shared_ptr<AppObj> &out) {
    out = token().get<AppObj>(h, Kind::App);
    if (!out) return SAR_INVALIDHANDLEERR;
    ULONG rv = checkPresent(*out);
    if (rv != SAR_OK) return rv;
    // The handle can outlive its application's record, so the store is asked each time.
    if (!token().store().app(out->appId)) return SAR_APPLICATION_NOT_EXISTS;
    return SAR_OK;
}

ULONG getContainer(HCONTAINER h, std::shared_ptr<ContainerObj> &out) {
    out = token().get<ContainerObj>(h, Kind::Container);
    if (!out) return SAR_INVALIDHANDLEERR;
    ULONG rv = checkPresent(*out);
    if (rv != SAR_OK) return rv;
    if (!token().store().container(out->containerId)) return SAR_INVALIDHANDLEERR;
    return SAR_OK;
}

bool userLoggedIn(const AppObj &app) { return token().login(app.appId, app.generation).user; }
bool adminLoggedIn(const AppObj &app) { return token().login(app.appId, app.generation).admin; }

bool rightsAllow(uint32_t rights, const AppObj &app) {
    // Compared as a whole value; a bit test would ask for a login even where anyone is allowed.
    // Rights of 0 allow nobody.
    if (rights == SECURE_ANYONE_ACCOUNT) return true;
    if ((rights & SECURE_USER_ACCOUNT) && userLoggedIn(app)) return true;
    if ((rights & SECURE_ADM_ACCOUNT) && adminLoggedIn(app)) return true;
    return false;
}

// The pointer leads into the login state and dies with logout, reset or a change of generation, so
// use it under the token lock and do not keep it.
const Secret *userAppKey(int64_t appId, uint32_t generation) {
    LoginState &s = token().login(appId, generation);
    return s.user && !s.appKey.empty() ? &s.appKey : nullptr;
}

void logError(const char *fmt, ...) {
    const char *path = std::getenv("SOFTSKF_LOG");
    if (!path || !*path) return;
    FILE *f = std::fopen(path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(f, "softskf[%d]: ", currentProcessId());
    std::vfprintf(f, fmt, ap);
    std::fputc('\n', f);
    va_end(ap);
    std::fclose(f);
}

ULONG putOut(const uint8_t *data, size_t n, BYTE *out, ULONG *outLen) {
    if (!outLen) return SAR_INVALIDPARAMERR;
    if (!out) {
        *outLen = static_cast<ULONG>(n);
        return SAR_OK;
    }
    // For 5 bytes and a buffer of 3, nothing is copied, *outLen becomes 5 and the caller can retry
    // with that size.
    if (*outLen < n) {
        *outLen = static_cast<ULONG>(n);
        return SAR_BUFFER_TOO_SMALL;
    }
    if (n) std::memcpy(out, data, n);
    *outLen = static_cast<ULONG>(n);
    return SAR_OK;
}

ULONG putNameList(const std::vector<std::string> &names, LPSTR out, ULONG *outLen) {
    std::string list;
    // {"ab", "c"} becomes "ab\0c\0\0", 6 bytes in all.
    for (const auto &n : names) {
        list += n;
        list += '\0';
    }
    list += '\0';  // an empty list is a single NUL
    return putOut(reinterpret_cast<const uint8_t *>(list.data()), list.size(), reinterpret_cast<BYTE *>(out),
                  outLen);
}

// Looks at maxLen + 1 bytes at the most, so a text without a NUL is not followed further. Null and
// empty texts are refused.
bool cstrOk(const char *s, size_t maxLen) { return s && *s && strnlen(s, maxLen + 1) <= maxLen; }

}  // namespace softskf::drv
