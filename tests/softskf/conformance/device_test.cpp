// Devices: enumeration, connection, information, label, state, device
// authentication, locking and random numbers.
#include <algorithm>
#include <cstring>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfDeviceTest = SkfTest;

TEST_F(SkfDeviceTest, EnumerationFollowsTheLengthProtocol) {
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, skf.EnumDev(TRUE, nullptr, &size));
    // The list holds at least the name, its terminator and a closing one. A three-letter name
    // needs 5 bytes, which is more than 3 + 1.
    ASSERT_GT(size, devName.size() + 1);
    // A buffer of just the name's length has no room for either terminator, so it is too small
    // however few devices there are.
    std::vector<char> small(devName.size(), 'x');
    ULONG smallSize = static_cast<ULONG>(small.size());
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.EnumDev(TRUE, small.data(), &smallSize));
    // The failed call must report the same size as the null-buffer query.
    EXPECT_EQ(size, smallSize);
    // The filler is not zero, so the two terminators checked below must have been written by the
    // call.
    std::vector<char> list(size, 'x');
    ASSERT_EQ(SAR_OK, skf.EnumDev(TRUE, list.data(), &size));
    EXPECT_EQ('\0', list[size - 1]);
    EXPECT_EQ('\0', list[size - 2]) << "a name list ends with two terminators";
    auto names = splitNameList(list.data(), size);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), devName));
}

TEST_F(SkfDeviceTest, StateIsPresentForTheDeviceAndNotForAnUnknownName) {
    ULONG state = DEV_UNKNOW_STATE;
    ASSERT_EQ(SAR_OK, skf.GetDevState(devName.data(), &state));
    EXPECT_EQ(static_cast<ULONG>(DEV_PRESENT_STATE), state);
    std::string unknown = "no-such-device-" + devName;
    state = DEV_PRESENT_STATE;
    ULONG rv = skf.GetDevState(unknown.data(), &state);
    // A driver may either refuse the unknown name or report a state other than present; both are
    // accepted. The state starts as present so that a call that succeeds without setting it is
    // caught.
    EXPECT_TRUE(rv != SAR_OK || state != DEV_PRESENT_STATE) << "rv " << rv << " state " << state;
    DEVHANDLE h = nullptr;
    EXPECT_NE(SAR_OK, skf.ConnectDev(unknown.data(), &h));
}

TEST_F(SkfDeviceTest, InformationDescribesTheToken) {
    DEVINFO info{};
    ASSERT_EQ(SAR_OK, skf.GetDevInfo(dev, &info));
    EXPECT_GE(info.Version.major, 1);
    EXPECT_GT(strnlen(info.Manufacturer, sizeof info.Manufacturer), 0u);
    // strnlen returns the full field size when it finds no terminator, so a smaller result proves
    // there is one.
    EXPECT_LT(strnlen(info.Label, sizeof info.Label), sizeof info.Label) << "label is terminated";
    EXPECT_GT(strnlen(info.SerialNumber, sizeof info.SerialNumber), 0u);
    EXPECT_LT(strnlen(info.SerialNumber, sizeof info.SerialNumber), sizeof info.SerialNumber);
    // The masked value is compared with the whole identifier, as a test for nonzero would pass
    // when only some of its bits are set.
    for (ULONG alg : {SGD_SM4_ECB, SGD_SM4_CBC, SGD_SM4_CFB, SGD_SM4_OFB, SGD_SM4_MAC})
        EXPECT_EQ(alg, info.AlgSymCap & alg) << std::hex << alg;
    // The 3DES modes are extensions, so they are demanded of our own token only.
    if (testingOwnToken()) {
        for (ULONG alg : {SKF_EXT_3DES_ECB, SKF_EXT_3DES_CBC}) EXPECT_EQ(alg, info.AlgSymCap & alg) << std::hex << alg;
    }
    EXPECT_TRUE(info.AlgAsymCap & SGD_SM2_1);
    EXPECT_TRUE(info.AlgAsymCap & SGD_RSA);
    EXPECT_EQ(static_cast<ULONG>(SGD_SM3 | SGD_SHA1 | SGD_SHA256),
              info.AlgHashCap & static_cast<ULONG>(SGD_SM3 | SGD_SHA1 | SGD_SHA256));
    // devAuth() relies on this algorithm: the device authentication test below builds its answer
    // with SM4 in ECB mode.
    EXPECT_EQ(static_cast<ULONG>(SGD_SM4_ECB), info.DevAuthAlgId);
    EXPECT_LE(info.FreeSpace, info.TotalSpace);
}

TEST_F(SkfDeviceTest, LabelIsSetAndKeptAcrossConnections) {
    std::string label = "conformance label";
    ASSERT_EQ(SAR_OK, skf.SetLabel(dev, label.data()));
    // The label is read back over a new connection, so a value kept only with the old handle would
    // not pass. The handle is nulled in between so that a failed reconnect leaves no stale one in
    // the fixture.
    ASSERT_EQ(SAR_OK, skf.DisConnectDev(dev));
    dev = nullptr;
    ASSERT_EQ(SAR_OK, skf.ConnectDev(devName.data(), &dev));
    DEVINFO info{};
    ASSERT_EQ(SAR_OK, skf.GetDevInfo(dev, &info));
    EXPECT_EQ(label, std::string(info.Label, strnlen(info.Label, sizeof info.Label)));

    // This label fills the whole field and leaves no room for the terminator, so it is the
    // shortest one that must be refused.
    std::string tooLong(sizeof info.Label, 'L');
    ULONG rv = skf.SetLabel(dev, tooLong.data());
    EXPECT_TRUE(rv == SAR_INVALIDPARAMERR || rv == SAR_NAMELENERR) << std::hex << rv;
    ASSERT_EQ(SAR_OK, skf.GetDevInfo(dev, &info));
    EXPECT_EQ(label, std::string(info.Label, strnlen(info.Label, sizeof info.Label))) << "a refused label changes nothing";
}

TEST_F(SkfDeviceTest, DeviceAuthenticationAcceptsOnlyTheKey) {
    Bytes wrong = devAuthKey();
    // XOR with a nonzero value is sure to change the byte, whatever the configured key is.
    wrong[0] ^= 0x5A;
    EXPECT_NE(SAR_OK, devAuth(wrong));
    EXPECT_EQ(SAR_OK, devAuth(devAuthKey()));
    // A replayed answer to an old challenge is refused.
    Bytes block(16, 0);
    // The 8 random bytes are the challenge and fill the first half of the block; the other 8 stay
    // zero. The block encrypted under the device key is the 16-byte answer.
    ASSERT_EQ(SAR_OK, skf.GenRandom(dev, block.data(), 8));
    Bytes answer = sm4("ECB", true, devAuthKey(), {}, block, false);
    ASSERT_EQ(SAR_OK, skf.DevAuth(dev, answer.data(), 16));
    // The same answer was right a moment ago, so this fails only if the first use consumed the
    // challenge.
    EXPECT_NE(SAR_OK, skf.DevAuth(dev, answer.data(), 16));
}

TEST_F(SkfDeviceTest, ChangedAuthenticationKeyReplacesTheOldOne) {
    if (!testingOwnToken()) GTEST_SKIP() << "would change a real device's key";
    Bytes next = toBytes("fedcba9876543210");
    std::vector<uint8_t> k = next;
    // The order matters: this must come before any devAuth() on the connection, or the change
    // would be allowed.
    EXPECT_NE(SAR_OK, skf.ChangeDevAuthKey(dev, k.data(), 16)) << "needs device authentication first";
    ASSERT_EQ(SAR_OK, devAuth(devAuthKey()));
    ASSERT_EQ(SAR_OK, skf.ChangeDevAuthKey(dev, k.data(), 16));
    // The old key must stop working at once, on the same connection, before the new one is tried.
    EXPECT_NE(SAR_OK, devAuth(devAuthKey()));
    EXPECT_EQ(SAR_OK, devAuth(next));
}

TEST_F(SkfDeviceTest, LockAndUnlock) {
    ASSERT_EQ(SAR_OK, skf.LockDev(dev, 1000));
    EXPECT_EQ(SAR_OK, skf.GenRandom(dev, std::vector<uint8_t>(8).data(), 8)) << "the holder keeps using the device";
    EXPECT_EQ(SAR_OK, skf.UnlockDev(dev));
    ASSERT_EQ(SAR_OK, skf.LockDev(dev, 0xFFFFFFFF));
    EXPECT_EQ(SAR_OK, skf.UnlockDev(dev));
}

// The lock keeps other threads of the process off the device, whatever
// handle they hold, until the holder unlocks or their timeout runs out.
TEST_F(SkfDeviceTest, LockExcludesOtherThreads) {
    DEVHANDLE other = nullptr;
    // The second handle shows that the lock covers the device and not just the handle it was taken
    // through.
    ASSERT_EQ(SAR_OK, skf.ConnectDev(devName.data(), &other));
    ASSERT_EQ(SAR_OK, skf.LockDev(dev, 0xFFFFFFFF));
    ULONG whileHeld = SAR_OK;
    // The lock is tried on another thread because the holder's own thread is not kept out. Joining
    // before the check makes whileHeld safe to read.
    std::thread([&] { whileHeld = skf.LockDev(other, 100); }).join();
    EXPECT_EQ(SAR_TIMEOUTERR, whileHeld);
    ASSERT_EQ(SAR_OK, skf.UnlockDev(dev));
    ULONG afterUnlock = SAR_FAIL;
    std::thread([&] {
        afterUnlock = skf.LockDev(other, 100);
        // The thread that took the lock also releases it, since the lock belongs to a thread and
        // this one is about to end.
        if (afterUnlock == SAR_OK) skf.UnlockDev(other);
    }).join();
    EXPECT_EQ(SAR_OK, afterUnlock);
    skf.DisConnectDev(other);
}

TEST_F(SkfDeviceTest, RandomNumbersOfAnyLengthDiffer) {
    for (ULONG n : {1u, 8u, 16u, 1024u}) {
        Bytes a(n), b(n);
        ASSERT_EQ(SAR_OK, skf.GenRandom(dev, a.data(), n));
        ASSERT_EQ(SAR_OK, skf.GenRandom(dev, b.data(), n));
        // Two single random bytes are equal once in 256 tries, so a length of 1 is only checked
        // for success.
        if (n >= 8) {
            EXPECT_NE(a, b) << n;
        }
    }
}

// An unplugged device is not enumerated and its handles fail as a removed
// device's do, also after it is plugged in again.
TEST_F(SkfDeviceTest, UnpluggedDeviceIsGoneAndItsHandlesFail) {
    if (!testingOwnToken()) GTEST_SKIP() << "needs the token's admin tool";
    // The application is opened before the removal so that its handle, too, can be shown to fail
    // afterwards.
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ASSERT_NO_FATAL_FAILURE(TokenStore::runUtil("unplug --device '" + devName + "'"));
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, skf.EnumDev(TRUE, nullptr, &size));
    // The two extra zero bytes keep the buffer valid and terminated even if no device is left and
    // the size is 0.
    std::vector<char> list(size + 2, '\0');
    ASSERT_EQ(SAR_OK, skf.EnumDev(TRUE, list.data(), &size));
    auto names = splitNameList(list.data(), size);
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), devName));
    // Without bPresent the list is of every device the driver supports.
    ASSERT_EQ(SAR_OK, skf.EnumDev(FALSE, nullptr, &size));
    list.assign(size + 2, '\0');
    ASSERT_EQ(SAR_OK, skf.EnumDev(FALSE, list.data(), &size));
    names = splitNameList(list.data(), size);
    // The unplugged device is still known to the driver, so it must appear here although the list
    // of present devices above left it out.
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), devName));
    ULONG state = DEV_PRESENT_STATE;
    ASSERT_EQ(SAR_OK, skf.GetDevState(devName.data(), &state));
    EXPECT_EQ(static_cast<ULONG>(DEV_ABSENT_STATE), state);
    DEVINFO info{};
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf.GetDevInfo(dev, &info));
    ULONG max = 0, remain = 0;
    BOOL dflt = FALSE;
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf.GetPINInfo(app, USER_TYPE, &max, &remain, &dflt));
    DEVHANDLE again = nullptr;
    EXPECT_NE(SAR_OK, skf.ConnectDev(devName.data(), &again));

    ASSERT_NO_FATAL_FAILURE(TokenStore::runUtil("plug --device '" + devName + "'"));
    // The device is back, but the old handle must not come to life again; only the new connection
    // made next may work.
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf.GetDevInfo(dev, &info)) << "a handle from before the removal stays dead";
    ASSERT_EQ(SAR_OK, skf.ConnectDev(devName.data(), &again));
    EXPECT_EQ(SAR_OK, skf.GetDevInfo(again, &info));
    skf.DisConnectDev(again);
}

// One SKF_WaitForDevEvent on a thread of its own.  The thread is detached, so
// a driver that never answers fails the test instead of hanging it.
struct EventWait {
    // Results are kept apart from EventWait because the detached thread can outlive it. The thread
    // holds its own shared_ptr, so a late answer still writes to live memory.
    struct State {
        char name[256] = {};
        ULONG nameLen = sizeof name, event = 0, rv = SAR_FAIL;
        std::promise<void> done;
    };
    std::shared_ptr<State> st = std::make_shared<State>();
    // st must be declared before this member, because members are initialised in order and the
    // future comes from its promise.
    std::future<void> done = st->done.get_future();

    explicit EventWait(const SkfApi &skf, ULONG nameRoom = 256) {
        // A caller can claim less room than the array has, which provokes SAR_BUFFER_TOO_SMALL
        // without a smaller buffer.
        st->nameLen = nameRoom;
        std::thread([&skf, s = st] {
            s->rv = skf.WaitForDevEvent(s->name, &s->nameLen, &s->event);
            // The promise is set last, so whoever has seen finishedBy() return true can read the
            // name, event and rv without a lock.
            s->done.set_value();
        }).detach();
    }
    // Taking a point in time and not a duration lets several waits share one deadline, so repeated
    // events cannot stretch the test.
    bool finishedBy(std::chrono::steady_clock::time_point t) { return done.wait_until(t) == std::future_status::ready; }
};

// A waiter is woken by SKF_CancelWaitForDevEvent, and by the removal of a
// device, with its name.
TEST_F(SkfDeviceTest, WaitForDevEventReportsRemovalAndCancel) {
    if (!testingOwnToken()) GTEST_SKIP() << "needs the token's admin tool";
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(10);

    EventWait cancelled(skf);
    // The waiter may not be waiting yet: cancel until it returns (cancelled,
    // or with an event that came first).
    bool woke = false;
    // Each round cancels and then gives the waiter 20 ms to return. One cancel alone could come
    // before the thread has entered its wait and be lost.
    while (!woke && steady_clock::now() < deadline) {
        ASSERT_EQ(SAR_OK, skf.CancelWaitForDevEvent());
        woke = cancelled.finishedBy(steady_clock::now() + milliseconds(20));
    }
    ASSERT_TRUE(woke) << "cancel did not wake the waiter";

    // Events of other devices of the store may come first.
    bool removed = false;
    // Each wait delivers one event, so an event of another device costs a round and a new waiter.
    // The device is unplugged in the first round only.
    for (int i = 0; !removed; ++i) {
        EventWait w(skf);
        if (i == 0) {
            ASSERT_NO_FATAL_FAILURE(TokenStore::runUtil("unplug --device '" + devName + "'"));
        }
        if (!w.finishedBy(deadline)) {
            // The waiter is cancelled before the test fails, so that its thread does not stay
            // blocked in the driver.
            skf.CancelWaitForDevEvent();
            FAIL() << "no event for the removal";
        }
        ASSERT_EQ(SAR_OK, w.st->rv);
        removed = devName == w.st->name && w.st->event == DEV_EVENT_REMOVED;
    }
    ASSERT_NO_FATAL_FAILURE(TokenStore::runUtil("plug --device '" + devName + "'"));
}

// An event whose name does not fit is not lost: the call gives the length
// it needs, and the next wait reports the same event.
TEST_F(SkfDeviceTest, WaitForDevEventKeepsAnEventItCouldNotDeliver) {
    if (!testingOwnToken()) GTEST_SKIP() << "needs the token's admin tool";
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(10);
    // A first wait, cancelled, makes the token take the devices' states as
    // they are; the removal then is an event.
    EventWait first(skf);
    while (!first.finishedBy(steady_clock::now() + milliseconds(20))) {
        ASSERT_LT(steady_clock::now(), deadline) << "cancel did not wake the waiter";
        ASSERT_EQ(SAR_OK, skf.CancelWaitForDevEvent());
    }
    ASSERT_NO_FATAL_FAILURE(TokenStore::runUtil("unplug --device '" + devName + "'"));
    for (;;) {
        // Room for 1 character holds just a terminator, so any device name is too long and the
        // event must be kept back.
        EventWait small(skf, 1);
        if (!small.finishedBy(deadline)) {
            skf.CancelWaitForDevEvent();
            FAIL() << "no event for the removal";
        }
        ASSERT_EQ(SAR_BUFFER_TOO_SMALL, small.st->rv);
        const ULONG needed = small.st->nameLen;
        // The second wait offers exactly the length the first one asked for. For a name of 8
        // characters that is 9, terminator included, so a count that is one short would fail here.
        EventWait full(skf, needed);
        if (!full.finishedBy(deadline)) {
            skf.CancelWaitForDevEvent();
            FAIL() << "the event that did not fit was lost";
        }
        ASSERT_EQ(SAR_OK, full.st->rv);
        // This ties the reported length to the name delivered, which holds only if both waits saw
        // the same event.
        EXPECT_EQ(needed, std::strlen(full.st->name) + 1);
        // Events of other devices of the store may come first.
        if (devName == full.st->name && full.st->event == DEV_EVENT_REMOVED) break;
    }
    ASSERT_NO_FATAL_FAILURE(TokenStore::runUtil("plug --device '" + devName + "'"));
}

TEST_F(SkfDeviceTest, ApplicationsOutliveTheConnection) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    // The application's handle belongs to the connection closed next, so it is taken off the
    // fixture's list and not used again.
    openApps.clear();
    ASSERT_EQ(SAR_OK, skf.DisConnectDev(dev));
    dev = nullptr;
    ASSERT_EQ(SAR_OK, skf.ConnectDev(devName.data(), &dev));
    auto apps = enumApps();
    EXPECT_NE(apps.end(), std::find(apps.begin(), apps.end(), "APP")) << "the application was stored";
}

}  // namespace
}  // namespace skfconf
