// Process-wide state of the driver: the store, the handle table, the login
// states and the guarded entry of every export.
#pragma once

#include "core/bytes.h"
#include "core/sm2.h"
#include "core/store.h"
#include "core/symm.h"

#include <skf.h>

#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace softskf::drv {

enum class Kind { Device, App, Container, SessionKey, Hash, Mac, Agreement };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    int64_t deviceId = 0;
    uint32_t generation = 0;  // the device's plug generation when opened
    uintptr_t devHandle = 0;  // the device handle it was opened under
    uintptr_t appHandle = 0;  // the application handle it was opened under
};

struct DeviceObj : Object {
    DeviceObj() : Object(Kind::Device) {}
    ~DeviceObj() override;
    uintptr_t self = 0;
    std::string name;
    int lockFd = -1;     // open while this handle holds the device lock
    Bytes challenge;     // from SKF_GenRandom, for SKF_DevAuth
    Bytes authToken;     // from SKF_Ext_GetAuthToken, for SKF_Ext_CAAuth
    bool authenticated = false;
};

struct AppObj : Object {
    AppObj() : Object(Kind::App) {}
    int64_t appId = 0;
};

struct ContainerObj : Object {
    ContainerObj() : Object(Kind::Container) {}
    int64_t appId = 0;
    int64_t containerId = 0;
};

struct SessionKeyObj : Object {
    SessionKeyObj() : Object(Kind::SessionKey) {}
    ULONG algId = 0;
    SymmAlg alg;
    Secret key;
    SymmCipher cipher;
};

struct HashObj : Object {
    HashObj() : Object(Kind::Hash) {}
    MdCtxPtr ctx;
    bool open = true;
};

struct MacObj : Object {
    MacObj() : Object(Kind::Mac) {}
    SymmMac mac;
};

struct AgreementObj : Object {
    AgreementObj() : Object(Kind::Agreement) {}
    ULONG algId = 0;
    int64_t appId = 0;
    int64_t containerId = 0;
    Secret tempD;
    Sm2Public tempPub;
    Bytes id;
};

struct LoginState {
    uint32_t generation = 0;
    bool user = false;
    bool admin = false;
    Secret appKey;
    std::set<uint32_t> filePins;  // user data files whose own PIN was verified
};

class Token {
public:
    // Every export body runs under this lock (SKF_LockDev waits outside it).
    std::recursive_mutex mu;

    // Opens the store on first use; throws when it cannot.
    Store &store();
    void reset();

    HANDLE add(std::shared_ptr<Object> obj);
    void remove(HANDLE h);
    template <class T>
    std::shared_ptr<T> get(HANDLE h, Kind k) {
        auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
        if (h == nullptr || it == handles_.end() || it->second->kind != k) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }
    // Closes every handle opened under `deviceId` (or all when 0 and `all`).
    void removeWhere(const std::function<bool(const Object &)> &pred);

    LoginState &login(int64_t appId, uint32_t generation);
    void logout(int64_t appId);

private:
    Store store_;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> handles_;
    uintptr_t next_ = 0x5000;
    std::map<int64_t, LoginState> logins_;
};

Token &token();
// True once the library is being unloaded.
bool driverFinished();
void freeProcessLocks();
void freeTestControls();
void stopDeviceEventWaiters();

// The device of a handle if it is still present: SAR_DEVICE_REMOVED when it
// was unplugged or deleted since the handle was opened.
ULONG checkPresent(const Object &obj, DeviceRec *out = nullptr);

// Device lock (dev_lock.cpp).  Waits up to timeoutMs (0xFFFFFFFF: forever)
// for the per-device process lock and then the lock file shared with other
// processes.
ULONG lockDevice(const std::shared_ptr<DeviceObj> &dev, ULONG timeoutMs);
ULONG unlockDevice(DeviceObj &dev);
void releaseProcessLock(int64_t deviceId, uintptr_t holder);

// Lookup helpers that also check presence.
ULONG getDevice(DEVHANDLE h, std::shared_ptr<DeviceObj> &out, DeviceRec *rec = nullptr);
ULONG getApp(HAPPLICATION h, std::shared_ptr<AppObj> &out);
ULONG getContainer(HCONTAINER h, std::shared_ptr<ContainerObj> &out);

// Security state of an application in this process.
bool userLoggedIn(const AppObj &app);
bool adminLoggedIn(const AppObj &app);
bool rightsAllow(uint32_t rights, const AppObj &app);
// The application key when the user PIN is verified (else null).
const Secret *userAppKey(int64_t appId, uint32_t generation);

// Test controls (test_controls.cpp).
bool injectedFailure(const char *name, ULONG &sar);
void recordCall(const char *name);

void logError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Runs an export body: records the call, applies injected failures, takes
// the process lock and turns any exception into a SAR code.
template <class F>
ULONG guarded(const char *name, F &&body, bool takeLock = true) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    recordCall(name);
    ULONG injected = SAR_OK;
    if (injectedFailure(name, injected)) return injected;
    try {
        if (!takeLock) return body();
        std::lock_guard<std::recursive_mutex> lk(token().mu);
        return body();
    } catch (const std::bad_alloc &) {
        return SAR_MEMORYERR;
    } catch (const std::exception &e) {
        logError("%s: %s", name, e.what());
        return SAR_FAIL;
    } catch (...) {
        return SAR_FAIL;
    }
}

// Output-buffer protocol: null buffer → length; too small → SAR_BUFFER_TOO_SMALL.
ULONG putOut(const uint8_t *data, size_t n, BYTE *out, ULONG *outLen);
// A "name\0name\0\0" list with the same protocol.
ULONG putNameList(const std::vector<std::string> &names, LPSTR out, ULONG *outLen);

bool cstrOk(const char *s, size_t maxLen);

}  // namespace softskf::drv
