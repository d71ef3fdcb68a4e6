// SAF_Initialize ... SAF_Finalize, login, PIN and device state over the
// software token.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "device/skf_driver.h"
#include "saf.h"
#include "services/lifetime/lifetime.h"
#include "support/saf_token_env.h"
#include "softskf_test.h"
#include "support/test_env.h"

namespace {

using tevo::test::SafTokenEnv;

// The SAF calls take non-const byte pointers, so the cast drops const. A string literal may
// therefore be passed only where the callee reads and does not write.
uint8_t *u(const char *s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s)); }

// The null handle lets the setting be made before any SAF_Initialize. The value travels as the
// four raw bytes of the local word. ASSERT_EQ leaves only this helper on failure, so the calling
// test still runs on.
void setWord(SGD_UINT32 type, SGD_UINT32 value) { ASSERT_EQ(SAF_Config(nullptr, type, u(reinterpret_cast<char *>(&value)), 4), SAR_Ok); }

// A test that finalises by itself must set h_ back to null, or TearDown() would finalise the same
// handle twice.
class LifetimeTest : public ::testing::Test {
protected:
    void SetUp() override { env_ = std::make_unique<SafTokenEnv>(); }
    // Finalising happens here and not later because env_ is destroyed only after TearDown(), so
    // the token environment still exists while the library shuts down.
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
    }
    // Initialises over the given families, connecting the first device.
    void start(const std::vector<uint32_t> &flags, bool connectFirst = true) {
        env_->writeFamilyConfig("test.xml", flags);
        // Word 14 is set before SAF_Initialize so that the start below already runs under it.
        setWord(14, connectFirst ? 1 : 0);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
    }
    std::string copy(uint32_t flag) { return env_->driverCopy(tevo::test::flagTag(flag)); }
    // The symbol is cast without a check, so Fn must match the signature that the driver exports
    // under this name. The tests call it after start(), and a null result means the name was not
    // found.
    template <typename Fn>
    Fn control(uint32_t flag, const char *name) {
        return reinterpret_cast<Fn>(env_->driverSymbol(copy(flag), name));
    }
    // Lengths come from strlen, so the terminating zero is not counted: "user1234" is passed with
    // length 8. Type 1 is the user PIN used by nearly all the tests.
    SGD_UINT32 login(const char *container, const char *pin, SGD_UINT32 *retry, SGD_UINT32 type = 1) {
        return SAF_Login(h_, type, u(container), std::strlen(container), u(pin), std::strlen(pin), retry);
    }
    std::unique_ptr<SafTokenEnv> env_;
    SGD_HANDLE h_ = nullptr;
};

// Positions in the driver table follow the order of the configuration. Of the listed flags, 0x1,
// 0x4 and 0x8 lie within the four lowest bits (0xF) and fill positions 0 to 2. The flags 0x40,
// 0x80 and 0x200 lie outside and stay unloaded.
TEST_F(LifetimeTest, DefaultMaskLoadsTheFirstFourFamiliesOnly) {
    start({0x1, 0x4, 0x8, 0x40, 0x80, 0x200}, false);
    auto &t = tevo::device::driverTable();
    for (int i : {0, 1, 2}) EXPECT_TRUE(t[i].loaded()) << i;
    for (int i : {3, 4, 5}) EXPECT_FALSE(t[i].loaded()) << i;
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;
    EXPECT_FALSE(t[0].loaded());  // finalisation releases the table

    setWord(1, 0x200);  // adds the 0x200 family to the four lowest bits
    ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok);
    // The mask in force is now 0xF | 0x200 = 0x20F, which lets in position 5 but still excludes
    // 0x40 and 0x80 at positions 3 and 4.
    for (int i : {0, 1, 2, 5}) EXPECT_TRUE(t[i].loaded()) << i;
    for (int i : {3, 4}) EXPECT_FALSE(t[i].loaded()) << i;
}

TEST_F(LifetimeTest, SixtyThreeDriversLoadSixtyFourDoNot) {
    // The same driver copy is listed 63 times, which shows that the limit counts configuration
    // entries and not different libraries. Each entry takes its own position, the last being 62.
    std::vector<tevo::test::DriverEntry> drivers(63, {copy(1), 0x1});
    env_->writeConfig("d63.xml", drivers);
    ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("d63.xml")), SAR_Ok);
    EXPECT_TRUE(tevo::device::driverTable()[62].loaded());
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;

    drivers.push_back({copy(1), 0x1});
    env_->writeConfig("d64.xml", drivers);
    EXPECT_EQ(SAF_Initialize(&h_, const_cast<char *>("d64.xml")), SAR_LoadDevMngApiErr);
    // h_ was set to null after the first half, so a value here could only come from the failed
    // call.
    EXPECT_EQ(h_, nullptr);
    std::string log = env_->logText();
    EXPECT_NE(log.find("loadLibrary lib number too much, nLibraryNum = 64\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_Initialize, loadLibrary rv = 0x02000006\n"), std::string::npos);
    EXPECT_FALSE(tevo::device::driverTable()[0].loaded());  // nothing half-made stays
}

TEST_F(LifetimeTest, SecondInitializeReturnsTheSameHandle) {
    start({0x1});
    SGD_HANDLE again = nullptr;
    // The named file does not exist, and the call still succeeds: while a handle is live, the
    // configuration is not read again.
    ASSERT_EQ(SAF_Initialize(&again, const_cast<char *>("no-such-config.xml")), SAR_Ok);
    EXPECT_EQ(again, h_);
    // The argument checks come before the shortcut for a running library, so null pointers are
    // refused even now.
    EXPECT_EQ(SAF_Initialize(nullptr, const_cast<char *>("test.xml")), SAR_IndataErr);
    EXPECT_EQ(SAF_Initialize(&again, nullptr), SAR_IndataErr);
}

TEST_F(LifetimeTest, MissingConfigurationLeavesNoHandle) {
    EXPECT_EQ(SAF_Initialize(&h_, const_cast<char *>("absent.xml")), SAR_FileErr);
    EXPECT_EQ(h_, nullptr);
    SGD_UINT32 retry = 0;
    // The number 0x1234 was never handed out as a handle. It has to be recognised as unknown
    // without being followed as a pointer, which would crash the test.
    EXPECT_EQ(SAF_Logout(reinterpret_cast<SGD_HANDLE>(0x1234), 1), SAR_ObjErr);
    // A null handle is an argument error, unlike the unknown handle above. The null container is
    // not the cause, since a login without a container is allowed.
    EXPECT_EQ(SAF_Login(nullptr, 1, nullptr, 0, u("x"), 1, &retry), SAR_IndataErr);
}

TEST_F(LifetimeTest, WrongAndRightPinAndLock) {
    start({0x1});
    const char *c = "TEVO_SM2_T0_D0";
    // The count starts at 99, a value the token does not report here, so the check for 9 proves
    // that the call wrote it.
    SGD_UINT32 retry = 99;
    EXPECT_EQ(login(c, "wrong-pin", &retry), SAR_NotLoginErr);
    EXPECT_EQ(retry, 9u);  // the device's own count
    SGD_UINT32 left = 0;
    // Asking for the count costs no attempt: it still reads 9 after the one wrong PIN.
    ASSERT_EQ(SAF_GetPinRetryCount(h_, u(c), std::strlen(c), 1, &left), SAR_Ok);
    EXPECT_EQ(left, 9u);
    // A correct PIN restores the full count, from 9 back to 10.
    EXPECT_EQ(login(c, "user1234", &retry), SAR_Ok);
    EXPECT_EQ(retry, 10u);
    // Any type in 0x01000000 ... 0x01FFFFFF is the user PIN.
    EXPECT_EQ(login(c, "user1234", &retry, 0x01ABCDEF), SAR_Ok);
    // Type 2 is outside the accepted values, so even the right PIN is refused as bad input.
    EXPECT_EQ(login(c, "user1234", &retry, 2), SAR_IndataErr);
    // The successful logins above left the count at 10, so exactly ten wrong attempts bring it to
    // 0.
    for (int i = 0; i < 10; ++i) login(c, "wrong-pin", &retry);
    EXPECT_EQ(retry, 0u);
    EXPECT_EQ(login(c, "user1234", &retry), SAR_NotLoginErr);  // locked
    // The caller sees only SAR_NotLoginErr for a locked PIN. The device's own code, 0x0A000025, is
    // found in the log.
    EXPECT_NE(env_->logText().find("S_SAF_Login, SKF_VerifyPIN rv = 0x0A000025 nDeviceTypeIndex = 0 nDeviceIndex = 0"),
              std::string::npos);
}

TEST_F(LifetimeTest, LoginWithoutContainerUsesDeviceZero) {
    start({0x1});
    SGD_UINT32 retry = 0;
    // With a null container and length 0 the PIN goes to the device at type 0, index 0. The next
    // check proves it by asking for the login state through a name ending in _T0_D0.
    EXPECT_EQ(SAF_Login(h_, 1, nullptr, 0, u("user1234"), 8, &retry), SAR_Ok);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u("TEVO_SM2_T0_D0"), 14, 1), SAR_Ok);
}

TEST_F(LifetimeTest, UnresolvableNames) {
    start({0x1});
    SGD_UINT32 retry = 0;
    // The suffix _T and _D gives the family and device position. With one family and one device,
    // T1 and D1 point past the end, and the last two names have no suffix at all.
    for (const char *name : {"TEVO_SM2_T1_D0", "TEVO_SM2_T0_D1", "TEVO_SM2", "SCAN_CONTAINER"})
        EXPECT_EQ(login(name, "user1234", &retry), SAR_IndataErr) << name;
    EXPECT_NE(env_->logText().find("S_SAF_Login, GetIndexFromContainerName rv = 0x02000201\n"), std::string::npos);
}

TEST_F(LifetimeTest, ChangePinChecksTheFormatBeforeTheDevice) {
    start({0x1});
    auto enableLog = control<PFN_SOFTSKF_EnableCallLog>(0x1, "SOFTSKF_EnableCallLog");
    auto getLog = control<PFN_SOFTSKF_GetCallLog>(0x1, "SOFTSKF_GetCallLog");
    ASSERT_TRUE(enableLog && getLog);
    // Recording starts after start() has made its own device calls, so the log holds only what the
    // PIN changes below cause.
    enableLog(TRUE);
    const char *c = "TEVO_SM2_T0_D0";
    SGD_UINT32 retry = 0;
    // In turn these have five characters, a hyphen, seventeen characters and a space. The
    // six-character "Abc123", accepted below, shows that six is enough.
    for (const char *bad : {"12345", "abc-def", "12345678901234567", "pin 1234"}) {
        EXPECT_EQ(SAF_ChangePin(h_, 1, u(c), 14, u("user1234"), 8, u(bad), std::strlen(bad), &retry), SAR_IndataErr)
            << bad;
    }
    char calls[4096];
    // The length is the buffer's capacity on entry, so it must be set before the call.
    ULONG len = sizeof calls;
    ASSERT_EQ(getLog(calls, &len), SAR_OK);
    EXPECT_STREQ(calls, "");  // the device was never touched
    EXPECT_NE(env_->logText().find("S_SAF_ChangePin, VerifyPinFormat, rv = 0x02000201\n"), std::string::npos);

    // The new PIN is well formed this time, so the wrong old PIN does reach the device and costs
    // one attempt, 10 to 9.
    EXPECT_EQ(SAF_ChangePin(h_, 1, u(c), 14, u("wrong-pin"), 9, u("Abc123"), 6, &retry), SAR_NotLoginErr);
    EXPECT_EQ(retry, 9u);
    ASSERT_EQ(SAF_ChangePin(h_, 1, u(c), 14, u("user1234"), 8, u("Abc123"), 6, &retry), SAR_Ok);
    // Both directions are checked: the old PIN must stop working and the new one must work.
    EXPECT_EQ(login(c, "user1234", &retry), SAR_NotLoginErr);
    EXPECT_EQ(login(c, "Abc123", &retry), SAR_Ok);
}

TEST_F(LifetimeTest, LogoutSucceedsWhenADeviceCannotBeLocked) {
    start({0x1});
    const char *c = "TEVO_SM2_T0_D0";
    SGD_UINT32 retry = 0;
    ASSERT_EQ(login(c, "user1234", &retry), SAR_Ok);
    auto failNext = control<PFN_SOFTSKF_FailNext>(0x1, "SOFTSKF_FailNext");
    ASSERT_NE(failNext, nullptr);
    // The last argument limits the injected failure to one call, so the second logout below locks
    // the device normally.
    failNext("SKF_LockDev", SAR_FAIL, 1);
    // Logout reports success even though the lock failed. Only the log line and the login state
    // tell the difference.
    EXPECT_EQ(SAF_Logout(h_, 1), SAR_Ok);
    EXPECT_NE(env_->logText().find("S_SAF_Logout, SKF_LockDev rv = 0x0A000001, nDeviceTypeIndex = 0, nDeviceIndex = 0"),
              std::string::npos);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(c), 14, 1), SAR_Ok);  // still logged in
    EXPECT_EQ(SAF_Logout(h_, 1), SAR_Ok);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(c), 14, 1), SAR_NotLoginErr);
}

TEST_F(LifetimeTest, DeviceLockFailureFailsLogin) {
    start({0x1});
    control<PFN_SOFTSKF_FailNext>(0x1, "SOFTSKF_FailNext")("SKF_LockDev", SAR_FAIL, 1);
    SGD_UINT32 retry = 0;
    // The PIN is right, so the failure comes from SKF_LockDev alone and is reported as SAR_ObjErr,
    // not as a PIN error.
    EXPECT_EQ(login("TEVO_SM2_T0_D0", "user1234", &retry), SAR_ObjErr);
    EXPECT_NE(env_->logText().find("\"S_SAF_Login\", SKF_LockDev rv = 0x0A000001 nDeviceTypeIndex = 0 nDeviceIndex = 0"),
              std::string::npos);
}

TEST_F(LifetimeTest, DeviceInfo) {
    start({0x1});
    // Both records are zeroed first, so fields that a call leaves alone compare equal below. No
    // length is passed to the call, so the buffer must hold a whole DEVINFO.
    DEVINFO info{};
    ASSERT_EQ(SAF_GetDeviceInfo(h_, u("TEVO_SM2_T0_D0"), 14, reinterpret_cast<SGD_UCHAR *>(&info)), SAR_Ok);
    EXPECT_STREQ(info.Label, "Tevo Test Token");
    EXPECT_STREQ(info.SerialNumber, "TT0000000001");
    // A null container selects device zero, the same device that the name in the first call
    // resolves to.
    DEVINFO zero{};
    ASSERT_EQ(SAF_GetDeviceInfo(h_, nullptr, 0, reinterpret_cast<SGD_UCHAR *>(&zero)), SAR_Ok);
    EXPECT_EQ(0, std::memcmp(&info, &zero, sizeof info));
    EXPECT_EQ(SAF_GetDeviceInfo(h_, nullptr, 0, nullptr), SAR_IndataErr);
}

// isLogin asks each family's login-state role: SKF_GetSecureState with kind
// 2 in general, kind 1 when the last device's mask is 128, and the second
// role when it is 64.
TEST_F(LifetimeTest, IsLoginUnderEachFamily) {
    // Each text is "type:mask" for the last device. The mask matches the family under test: 0x80
    // is 128 and 0x40 is 64, while mask 0 takes the general path.
    struct Case {
        uint32_t flag;
        const char *lastDevice;
    } cases[] = {{0x1, "20:0"}, {0x80, "20:128"}, {0x40, "20:64"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        ::setenv("TEVO_KEYHISTORY_LAST", c.lastDevice, 1);
        // Families 0x80 and 0x40 are outside the four lowest bits and would not load unless word 1
        // admitted them.
        setWord(1, c.flag);
        start({c.flag});
        const char *name = "TEVO_SM2_T0_D0";
        EXPECT_EQ(SAF_Ext_isLogin(h_, u(name), 14, 1), SAR_NotLoginErr);
        SGD_UINT32 retry = 0;
        ASSERT_EQ(login(name, "user1234", &retry), SAR_Ok);
        EXPECT_EQ(SAF_Ext_isLogin(h_, u(name), 14, 1), SAR_Ok);
        // Type 0 is refused as bad input although the user is logged in at this point.
        EXPECT_EQ(SAF_Ext_isLogin(h_, u(name), 14, 0), SAR_IndataErr);
        ASSERT_EQ(SAF_Logout(h_, 1), SAR_Ok);
        EXPECT_EQ(SAF_Ext_isLogin(h_, u(name), 14, 1), SAR_NotLoginErr);
        // Without this, the next SAF_Initialize would return the running handle and ignore the new
        // family.
        ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
        h_ = nullptr;
    }
}

TEST_F(LifetimeTest, IsLoginWithoutAStateRole) {
    setWord(1, 0x200);
    start({0x200});
    // When the driver offers no way to ask for the state, the answer is an error of its own and
    // not "not logged in".
    EXPECT_EQ(SAF_Ext_isLogin(h_, u("TEVO_SM2_T0_D0"), 14, 1), SAR_ObjErr);
    EXPECT_NE(env_->logText().find("SKF_GetSecureState is NULL\n"), std::string::npos);
}

TEST_F(LifetimeTest, EveryExportRefusesAHandleFromBeforeFinalize) {
    start({0x1});
    SGD_HANDLE old = h_;
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;
    SGD_UINT32 r = 0, v = 1;
    uint8_t info[sizeof(DEVINFO)];
    // The arguments are otherwise plausible, so the stale handle is what each call must object to.
    // SAF_Config accepts a null handle, as setWord() shows, but not a stale one.
    const std::vector<std::pair<const char *, std::function<SGD_UINT32()>>> calls = {
        {"SAF_Finalize", [&] { return SAF_Finalize(old); }},
        {"SAF_Login", [&] { return SAF_Login(old, 1, u("C_T0_D0"), 7, u("user1234"), 8, &r); }},
        {"SAF_ChangePin", [&] { return SAF_ChangePin(old, 1, u("C_T0_D0"), 7, u("a"), 1, u("Abc123"), 6, &r); }},
        {"SAF_Logout", [&] { return SAF_Logout(old, 1); }},
        {"SAF_GetPinRetryCount", [&] { return SAF_GetPinRetryCount(old, u("C_T0_D0"), 7, 1, &r); }},
        {"SAF_GetDeviceInfo", [&] { return SAF_GetDeviceInfo(old, nullptr, 0, info); }},
        {"SAF_Ext_isLogin", [&] { return SAF_Ext_isLogin(old, u("C_T0_D0"), 7, 1); }},
        {"SAF_Ext_Control", [&] { return SAF_Ext_Control(old, 0, 0, u("Control_UI_Login"), 16, u("UI_NO"), 5); }},
        {"SAF_Config", [&] { return SAF_Config(old, 3, u(reinterpret_cast<char *>(&v)), 4); }},
    };
    for (const auto &[name, call] : calls) EXPECT_EQ(call(), SAR_ObjErr) << name;
    EXPECT_NE(env_->logText().find("\"SAF_Login\": hAppHandle is invalid!"), std::string::npos);
}

// Each start hands out a handle never given before, even when the new
// record lands where the finalised one was: the older handles stay invalid.
TEST_F(LifetimeTest, HandlesOfEarlierStartsStayInvalid) {
    env_->writeFamilyConfig("test.xml", {0x1});
    std::vector<SGD_HANDLE> old;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
        // The older handles are tried while the newest is live. The first pass has none to try and
        // the fourth has three, which makes six checks in all.
        for (SGD_HANDLE o : old) {
            EXPECT_NE(o, h_);
            SGD_UINT32 r = 0;
            EXPECT_EQ(SAF_GetPinRetryCount(o, u("C_T0_D0"), 7, 1, &r), SAR_ObjErr);
        }
        old.push_back(h_);
        ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
        h_ = nullptr;
    }
}

}  // namespace

namespace {

// The device history decides whether the legacy key library is used.
TEST(OldKey, DeviceHistoryTypes) {
    tevo::test::freshCommonAppData(true);
    // The types sit around the borders between key and no key: 9 has none and 12 is legacy, 18 and
    // 39 have one, 40 and 200 have none, and 201 has one again.
    struct Case {
        const char *last;  // "type:mask", or null: the history has no last device
        uint32_t rv, keyPresent, legacy;
    } cases[] = {
        {nullptr, SAR_Ok, 0, 0}, {"5:1", SAR_Ok, 0, 0},    {"9:1", SAR_Ok, 0, 0},
        {"18:1", SAR_Ok, 1, 0},  {"39:1", SAR_Ok, 1, 0},   {"40:1", SAR_Ok, 0, 0},
        {"200:1", SAR_Ok, 0, 0}, {"201:1", SAR_Ok, 1, 0},
        // 10 ... 17: a legacy key; without the legacy library it cannot start.
        {"12:1", SAR_UnknownErr, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.last ? c.last : "none");
        if (c.last)
            ::setenv("TEVO_KEYHISTORY_LAST", c.last, 1);
        else
            ::unsetenv("TEVO_KEYHISTORY_LAST");
        tevo::services::SafAppHandle h;
        // The value 7 is neither 0 nor 1, so the check below fails if the function leaves the
        // field unwritten.
        h.keyPresent = 7;
        EXPECT_EQ(tevo::services::CheckAndInitializeOldKey(&h), c.rv);
        EXPECT_EQ(h.keyPresent, c.keyPresent);
        EXPECT_EQ(h.legacyKey, c.legacy);
        if (c.last) {
            // The mask is the number after the colon. It is recorded in the failing legacy case
            // "12:1" too.
            EXPECT_EQ(h.lastDeviceMask, 1u);
        }
    }
}

}  // namespace
