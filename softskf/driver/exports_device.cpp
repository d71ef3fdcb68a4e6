// Device management and device authentication exports.
#include "core/protect.h"
#include "core/provision.h"
#include "core/symm.h"
#include "driver/token.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using namespace softskf;
using namespace softskf::drv;

namespace {

// Set by SKF_CancelWaitForDevEvent and by the unload path, polled by each wait loop, and cleared
// by the last waiter to leave. One cancel therefore ends all the waits running at that moment, not
// just one of them.
std::atomic<bool> g_cancelWait{false};
// Counts the calls inside SKF_WaitForDevEvent. It changes under g_waitMu but is atomic because
// stopDeviceEventWaiters reads it without that mutex.
std::atomic<int> g_waiters{0};
// Orders the waiters' arrivals and departures with the cancels, so that a
// cancel racing the last waiter's departure cannot stay behind and end the
// next wait.
std::mutex g_waitMu;

// name → plugged-and-generation, the state the last reported event left
// (made by the first wait, freed when the library is unloaded).
using DeviceStates = std::map<std::string, std::pair<bool, uint32_t>>;
// Shared by all waiters and accessed under token().mu in the wait loop. An event that one waiter
// delivers is written back here, so the others no longer see it as a change.
DeviceStates *g_baseline = nullptr;

// Reads the store afresh on each call, so a change made there shows up at the next poll. The
// generation is kept beside the plugged flag because a device pulled and reinserted between two
// polls looks plugged both times and differs in its generation alone.
DeviceStates snapshotDevices() {
    DeviceStates m;
    for (const auto &d : token().store().devices()) m[d.name] = {d.plugged, d.generation};
    return m;
}

// Cuts v to fieldLen - 1 bytes and zeroes the rest, so the field ends in a zero byte whatever the
// length of v. With a 32-byte field, a 40-byte value keeps its first 31 bytes. fieldLen must be at
// least 1, or the subtraction wraps.
void copyField(char *field, size_t fieldLen, const std::string &v) {
    std::memset(field, 0, fieldLen);
    std::memcpy(field, v.data(), std::min(v.size(), fieldLen - 1));
}

}  // namespace

namespace softskf::drv {
// Called while the library is unloaded: wakes the waiters and lets them leave
// before the state goes away.
void stopDeviceEventWaiters() {
    g_cancelWait = true;
    // Polls up to 200 times at 10 ms, so unloading is held up for about two seconds at most.
    // Waiters look at the cancel flag about every 50 ms, which normally lets them go within the
    // first few rounds.
    for (int i = 0; i < 200 && g_waiters > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    delete g_baseline;
    g_baseline = nullptr;
}
}  // namespace softskf::drv

ULONG DEVAPI SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG *pulSize) {
    return guarded("SKF_EnumDev", [&]() -> ULONG {
        if (!pulSize) return SAR_INVALIDPARAMERR;
        std::vector<std::string> names;
        for (const auto &d : token().store().devices())
            if (d.plugged || !bPresent) names.push_back(d.name);
        return putNameList(names, szNameList, pulSize);
    });
}

// The handle exists only after token().add, so self and devHandle are filled in afterwards.
// Setting devHandle to the device's own handle is what lets SKF_DisConnectDev remove the device
// and its dependents with one comparison. The generation copied here ties the handle to the
// present insertion of the device.
ULONG DEVAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE *phDev) {
    return guarded("SKF_ConnectDev", [&]() -> ULONG {
        if (!cstrOk(szName, 255) || !phDev) return SAR_INVALIDPARAMERR;
        auto d = token().store().device(std::string(szName));
        if (!d) return SAR_INVALIDPARAMERR;
        if (!d->plugged) return SAR_DEVICE_REMOVED;
        auto obj = std::make_shared<DeviceObj>();
        obj->deviceId = d->id;
        obj->generation = d->generation;
        obj->name = d->name;
        HANDLE h = token().add(obj);
        obj->self = reinterpret_cast<uintptr_t>(h);
        obj->devHandle = obj->self;
        *phDev = h;
        return SAR_OK;
    });
}

// Gives up the device lock first, while the object is still registered, and then drops each object
// whose devHandle is this handle. That takes in the device itself, as well as agreements, which
// copy devHandle from their container. The handle is copied into h so that the predicate does not
// depend on dev.
ULONG DEVAPI SKF_DisConnectDev(DEVHANDLE hDev) {
    return guarded("SKF_DisConnectDev", [&]() -> ULONG {
        auto dev = token().get<DeviceObj>(hDev, Kind::Device);
        if (!dev) return SAR_INVALIDHANDLEERR;
        unlockDevice(*dev);
        uintptr_t h = dev->self;
        token().removeWhere([h](const Object &o) { return o.devHandle == h; });
        return SAR_OK;
    });
}

// An unknown name is not an error here: the call succeeds and reports DEV_UNKNOW_STATE. Only a bad
// name pointer, a bad length or a null result pointer makes it fail.
ULONG DEVAPI SKF_GetDevState(LPSTR szDevName, ULONG *pulDevState) {
    return guarded("SKF_GetDevState", [&]() -> ULONG {
        if (!cstrOk(szDevName, 255) || !pulDevState) return SAR_INVALIDPARAMERR;
        auto d = token().store().device(std::string(szDevName));
        *pulDevState = !d ? DEV_UNKNOW_STATE : d->plugged ? DEV_PRESENT_STATE : DEV_ABSENT_STATE;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel) {
    return guarded("SKF_SetLabel", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        // A label may hold 31 bytes: strnlen stops at 32, so 31 passes and 32 is refused without
        // reading further. An empty label is accepted.
        if (!szLabel || strnlen(szLabel, 32) > 31) return SAR_INVALIDPARAMERR;
        WriteTx tx(token().store().db());
        rec.label = szLabel;
        token().store().updateDevice(rec);
        tx.commit();
        return SAR_OK;
    });
}

// The structure is zeroed before it is filled, so that fields not set here, and the unused tails
// of the text fields, reach the caller as zeros.
ULONG DEVAPI SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO *pDevInfo) {
    return guarded("SKF_GetDevInfo", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec d;
        ULONG rv = getDevice(hDev, dev, &d);
        if (rv != SAR_OK) return rv;
        if (!pDevInfo) return SAR_INVALIDPARAMERR;
        std::memset(pDevInfo, 0, sizeof *pDevInfo);
        pDevInfo->Version = {d.verMajor, d.verMinor};
        copyField(pDevInfo->Manufacturer, sizeof pDevInfo->Manufacturer, d.manufacturer);
        copyField(pDevInfo->Issuer, sizeof pDevInfo->Issuer, d.issuer);
        copyField(pDevInfo->Label, sizeof pDevInfo->Label, d.label);
        copyField(pDevInfo->SerialNumber, sizeof pDevInfo->SerialNumber, d.serial);
        pDevInfo->HWVersion = {d.hwMajor, d.hwMinor};
        pDevInfo->FirmwareVersion = {d.fwMajor, d.fwMinor};
        pDevInfo->AlgSymCap = d.symCap;
        pDevInfo->AlgAsymCap = d.asymCap;
        pDevInfo->AlgHashCap = d.hashCap;
        pDevInfo->DevAuthAlgId = d.devAuthAlg;
        pDevInfo->TotalSpace = d.totalSpace;
        uint32_t used = token().store().usedSpace(d.id);
        // The values are unsigned, so the subtraction is made only when it cannot wrap. With 100
        // bytes in total and 120 used, the result is 0 and not a huge number.
        pDevInfo->FreeSpace = used >= d.totalSpace ? 0 : d.totalSpace - used;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut) {
    return guarded(
        "SKF_LockDev",
        [&]() -> ULONG {
            std::shared_ptr<DeviceObj> dev;
            {
                // Holds token().mu for the handle lookup alone. lockDevice may wait up to the
                // caller's timeout, and keeping the mutex over that wait would stop other threads
                // from reaching the token, including the one that has to unlock the device.
                std::lock_guard<std::recursive_mutex> lk(token().mu);
                ULONG rv = getDevice(hDev, dev);
                if (rv != SAR_OK) return rv;
            }
            return lockDevice(dev, ulTimeOut);
        },
        false);
}

ULONG DEVAPI SKF_UnlockDev(DEVHANDLE hDev) {
    return guarded("SKF_UnlockDev", [&]() -> ULONG {
        auto dev = token().get<DeviceObj>(hDev, Kind::Device);
        if (!dev) return SAR_INVALIDHANDLEERR;
        return unlockDevice(*dev);
    });
}

// The token understands one command, GET CHALLENGE (00 84 00 00 Le); every
// other command is answered with the status word 6D00 (instruction not
// supported), as a card would.
ULONG DEVAPI SKF_Transmit(DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen, BYTE *pbData, ULONG *pulDataLen) {
    return guarded("SKF_Transmit", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pbCommand || ulCommandLen < 4 || !pulDataLen) return SAR_INVALIDPARAMERR;
        Bytes resp;
        // Matches the five-byte form alone, so a four-byte command without Le gets 6D00. An Le of
        // 0 asks for 256 bytes, the short-APDU convention, and 8 gives 8 random bytes followed by
        // 90 00.
        if (ulCommandLen == 5 && pbCommand[0] == 0x00 && pbCommand[1] == 0x84 && pbCommand[2] == 0 &&
            pbCommand[3] == 0) {
            size_t le = pbCommand[4] ? pbCommand[4] : 256;
            resp = randomBytes(le);
            // Stored before the status word is appended, so the challenge holds random bytes only.
            // It replaces the one from an earlier call or from SKF_GenRandom. checkDevAuth uses
            // the first 8 bytes, and a challenge shorter than that cannot be used to authenticate.
            dev->challenge = resp;
            resp.push_back(0x90);
            resp.push_back(0x00);
        } else {
            resp = {0x6D, 0x00};
        }
        return putOut(resp.data(), resp.size(), pbData, pulDataLen);
    });
}

// Polls the store and compares it with g_baseline until one difference is found, then reports that
// one and records it. Because the baseline outlives the call, changes that happen between two
// calls are reported by the next. Devices already plugged in at the very first wait are part of
// the baseline and raise no event.
ULONG DEVAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent) {
    return guarded(
        "SKF_WaitForDevEvent",
        [&]() -> ULONG {
            if (!szDevName || !pulDevNameLen || !pulEvent) return SAR_INVALIDPARAMERR;
            {
                std::lock_guard<std::recursive_mutex> lk(token().mu);
                if (!g_baseline) g_baseline = new DeviceStates(snapshotDevices());
            }
            {
                std::lock_guard<std::mutex> lk(g_waitMu);
                ++g_waiters;
            }
            // Runs on each way out of the loop, exceptions included, so the count cannot stay too
            // high. The last waiter also clears the cancel flag, under the same mutex that
            // SKF_CancelWaitForDevEvent takes.
            struct Leave {
                ~Leave() {
                    std::lock_guard<std::mutex> lk(g_waitMu);
                    if (--g_waiters == 0) g_cancelWait = false;
                }
            } leave;
            for (;;) {
                if (driverFinished()) return SAR_NOTINITIALIZEERR;
                if (g_cancelWait) return SAR_NOT_EVENTERR;
                {
                    std::lock_guard<std::recursive_mutex> lk(token().mu);
                    auto now = snapshotDevices();
                    // Worked on a copy: the event counts as reported only once its
                    // name is delivered (a too-small buffer leaves it pending).
                    DeviceStates baseline = *g_baseline;
                    std::string name;
                    ULONG ev = 0;
                    for (const auto &[n, st] : now) {
                        auto old = baseline.find(n);
                        bool wasIn = old != baseline.end() && old->second.first;
                        // For a device known as plugged with generation 3 and now plugged with 4,
                        // this branch reports a removal and stores {false, 4}. The next call then
                        // finds it plugged but not recorded as in, and reports the insertion.
                        if (wasIn && (!st.first || old->second.second != st.second)) {
                            ev = DEV_EVENT_REMOVED;  // a replugged device first reports its removal
                            baseline[n] = {false, st.second};
                        } else if (!wasIn && st.first) {
                            ev = DEV_EVENT_INSERTED;
                            baseline[n] = st;
                        }
                        if (ev) { name = n; break; }
                    }
                    if (!ev) {
                        // Covers devices that have vanished from the store altogether, which the
                        // loop over the current devices cannot meet. Erasing invalidates the
                        // iterator, so the loop has to stop right after it.
                        for (auto it = baseline.begin(); it != baseline.end(); ++it) {
                            if (!now.count(it->first) && it->second.first) {
                                ev = DEV_EVENT_REMOVED;
                                name = it->first;
                                baseline.erase(it);
                                break;
                            }
                        }
                    }
                    if (ev) {
                        // The length includes the terminating zero, so a five-letter name needs 6
                        // bytes. Returning here leaves g_baseline as it was, and a retry with a
                        // larger buffer finds the same event again.
                        if (*pulDevNameLen < name.size() + 1) {
                            *pulDevNameLen = static_cast<ULONG>(name.size() + 1);
                            return SAR_BUFFER_TOO_SMALL;
                        }
                        std::memcpy(szDevName, name.c_str(), name.size() + 1);
                        *pulDevNameLen = static_cast<ULONG>(name.size() + 1);
                        *pulEvent = ev;
                        *g_baseline = std::move(baseline);
                        return SAR_OK;
                    }
                }
                // Sleeps with token().mu released, so other calls can change the state between
                // polls.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        },
        false);
}

ULONG DEVAPI SKF_CancelWaitForDevEvent(void) {
    return guarded(
        "SKF_CancelWaitForDevEvent",
        []() -> ULONG {
            std::lock_guard<std::mutex> lk(g_waitMu);
            // With nobody waiting the cancel does nothing and still returns SAR_OK, so it is not
            // saved up for a later wait.
            if (g_waiters > 0) g_cancelWait = true;
            return SAR_OK;
        },
        false);
}

ULONG DEVAPI SKF_GenRandom(DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen) {
    return guarded("SKF_GenRandom", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pbRandom || ulRandomLen == 0) return SAR_INVALIDPARAMERR;
        randomBytes(pbRandom, ulRandomLen);
        // The first 8 bytes are the challenge of a following SKF_DevAuth.
        if (ulRandomLen >= 8) dev->challenge.assign(pbRandom, pbRandom + 8);
        return SAR_OK;
    });
}

namespace {

// D1 = SM4-ECB(device key, challenge ‖ zeros to 16 bytes).
ULONG checkDevAuth(const DeviceRec &rec, Bytes &challenge, const BYTE *data, ULONG len) {
    if (!data || len != 16) return SAR_INVALIDPARAMERR;
    if (challenge.size() < 8) return SAR_FAIL;  // no challenge taken
    Secret key = openDevAuthKey(token().store(), rec);
    uint8_t block[16] = {};
    // Just the first 8 bytes count, even when SKF_Transmit stored as many as 256. Bytes 8 to 15 of
    // the block stay zero.
    std::memcpy(block, challenge.data(), 8);
    challenge.clear();  // single use
    Bytes expect;
    if (!sm4EcbEncrypt(key, block, 16, expect)) return SAR_FAIL;
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
    // show how much of the answer was right.
    return CRYPTO_memcmp(expect.data(), data, 16) == 0 ? SAR_OK : SAR_FAIL;
}

}  // namespace

ULONG DEVAPI SKF_DevAuth(DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen) {
    return guarded("SKF_DevAuth", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        rv = checkDevAuth(rec, dev->challenge, pbAuthData, ulLen);
        // A failed attempt also withdraws an authentication gained earlier on this handle, and
        // that includes failures from a wrong length or a missing challenge.
        dev->authenticated = rv == SAR_OK;
        return rv;
    });
}

ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen) {
    return guarded("SKF_ChangeDevAuthKey", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        if (!pbKeyValue || ulKeyLen != 16) return SAR_INVALIDPARAMERR;
        // Needs an earlier success of SKF_DevAuth or SKF_Ext_CAAuth on this same handle, since the
        // flag lives in the device object and not in the store.
        if (!dev->authenticated) return SAR_USER_NOT_LOGGED_IN;
        WriteTx tx(token().store().db());
        sealDevAuthKey(token().store(), rec, Secret(pbKeyValue, ulKeyLen));
        token().store().updateDevice(rec);
        tx.commit();
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_Ext_GetProviderType(DEVHANDLE hDev, ULONG *pulProviderType) {
    return guarded("SKF_Ext_GetProviderType", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        if (!pulProviderType) return SAR_INVALIDPARAMERR;
        *pulProviderType = rec.providerType;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_Ext_GetAuthToken(DEVHANDLE hDev, BYTE *pbToken, ULONG *pulTokenLen) {
    return guarded("SKF_Ext_GetAuthToken", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pulTokenLen) return SAR_INVALIDPARAMERR;
        // A length query returns before a token is drawn, so it leaves the token from an earlier
        // call in force.
        if (!pbToken) {
            *pulTokenLen = 8;
            return SAR_OK;
        }
        Bytes t = randomBytes(8);
        rv = putOut(t.data(), t.size(), pbToken, pulTokenLen);
        // Remembered only when the caller really received it. A buffer that is too small leaves
        // the previous token valid for SKF_Ext_CAAuth.
        if (rv == SAR_OK) dev->authToken = t;
        return rv;
    });
}

ULONG DEVAPI SKF_Ext_CAAuth(DEVHANDLE hDev, ULONG ulType, BYTE *pbData, ULONG ulLen) {
    return guarded("SKF_Ext_CAAuth", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        DeviceRec rec;
        ULONG rv = getDevice(hDev, dev, &rec);
        if (rv != SAR_OK) return rv;
        // An unsupported type returns before the check, so it neither uses up the token nor
        // changes the authenticated state.
        if (ulType != 1) return SAR_INVALIDPARAMERR;
        rv = checkDevAuth(rec, dev->authToken, pbData, ulLen);
        dev->authenticated = rv == SAR_OK;
        return rv;
    });
}
