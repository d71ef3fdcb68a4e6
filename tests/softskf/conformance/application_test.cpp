// Applications and their PINs: creation rights, enumeration, deletion, PIN
// information, verification, change, unblocking, retry counts and locking.
#include <algorithm>

#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfApplicationTest = SkfTest;

// Copies the PIN because the API wants a writable pointer; this lets the tests pass constants and
// literals directly.
ULONG verify(const SkfApi &skf, HAPPLICATION app, ULONG type, const std::string &pin, ULONG *retry) {
    std::string p = pin;
    return skf.VerifyPIN(app, type, p.data(), retry);
}

struct PinInfo {
    ULONG max = 0, remain = 0;
};
// A failed query is recorded but does not stop the test, and the counts then stay 0 unless the
// driver wrote them. The default-PIN flag is fetched because the call takes it, and dropped.
PinInfo pinInfo(const SkfApi &skf, HAPPLICATION app, ULONG type) {
    PinInfo i;
    BOOL dflt = FALSE;
    EXPECT_EQ(SAR_OK, skf.GetPINInfo(app, type, &i.max, &i.remain, &dflt));
    return i;
}

// No devAuth comes before the call, and its other arguments are ordinary ones. The enumeration
// afterwards makes sure that the refused call left no application behind.
TEST_F(SkfApplicationTest, CreationNeedsDeviceAuthentication) {
    HAPPLICATION app = nullptr;
    std::string n = "NOAUTH", a = kAdminPin, u = kUserPin;
    EXPECT_NE(SAR_OK, skf.CreateApplication(dev, n.data(), a.data(), 6, u.data(), 6, SECURE_ANYONE_ACCOUNT, &app));
    auto apps = enumApps();
    EXPECT_EQ(apps.end(), std::find(apps.begin(), apps.end(), "NOAUTH"));
}

TEST_F(SkfApplicationTest, CreateEnumerateOpenDelete) {
    ASSERT_NE(nullptr, createApp("APP1"));
    ASSERT_NE(nullptr, createApp("APP2"));
    auto apps = enumApps();
    EXPECT_NE(apps.end(), std::find(apps.begin(), apps.end(), "APP1"));
    EXPECT_NE(apps.end(), std::find(apps.begin(), apps.end(), "APP2"));

    // Everything but the name is acceptable here, so the refusal is about the duplicate alone.
    HAPPLICATION dup = nullptr;
    std::string n = "APP1", a = kAdminPin, u = kUserPin;
    EXPECT_EQ(SAR_APPLICATION_EXISTS,
              skf.CreateApplication(dev, n.data(), a.data(), 6, u.data(), 6, SECURE_ANYONE_ACCOUNT, &dup));

    HAPPLICATION app = nullptr;
    ASSERT_EQ(SAR_OK, skf.OpenApplication(dev, n.data(), &app));
    EXPECT_EQ(SAR_OK, skf.CloseApplication(app));

    // The fixture's handles are closed before the application under them is deleted, and the list
    // is emptied so that the closed handles are not used again.
    for (HAPPLICATION h : openApps) skf.CloseApplication(h);
    openApps.clear();
    // Deletion is asked for under a fresh device authentication, so its result does not hang on
    // what earlier calls left in force.
    ASSERT_EQ(SAR_OK, devAuth(devAuthKey()));
    ASSERT_EQ(SAR_OK, skf.DeleteApplication(dev, n.data()));
    // Takes APP1 off the list of created applications now that it is gone. This relies on APP1
    // having been created first: if the order of the two createApp calls changes, this line must
    // follow.
    createdApps.erase(createdApps.begin());
    apps = enumApps();
    EXPECT_EQ(apps.end(), std::find(apps.begin(), apps.end(), "APP1"));
    EXPECT_NE(apps.end(), std::find(apps.begin(), apps.end(), "APP2"));
    EXPECT_EQ(SAR_APPLICATION_NOT_EXISTS, skf.OpenApplication(dev, n.data(), &app));
    EXPECT_EQ(SAR_APPLICATION_NOT_EXISTS, skf.DeleteApplication(dev, n.data()));
}

TEST_F(SkfApplicationTest, PinInfoReportsTheConfiguredCounts) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    // Read before any PIN is tried, so what remains must still equal the maximum.
    PinInfo admin = pinInfo(skf, app, ADMIN_TYPE), user = pinInfo(skf, app, USER_TYPE);
    EXPECT_EQ(kAdminRetries, admin.max);
    EXPECT_EQ(kAdminRetries, admin.remain);
    EXPECT_EQ(kUserRetries, user.max);
    EXPECT_EQ(kUserRetries, user.remain);
    ULONG a = 0, b = 0;
    BOOL d = FALSE;
    // 7 is neither ADMIN_TYPE nor USER_TYPE.
    EXPECT_EQ(SAR_USER_TYPE_INVALID, skf.GetPINInfo(app, 7, &a, &b, &d));
}

// One PIN to lock: its type, the right value and the number of tries that createApp is expected to
// have configured for it.
struct PinCase {
    const char *name;
    ULONG type;
    const char *pin;
    ULONG retries;
};
// GoogleTest finds this by name and prints the case with it, instead of dumping the bytes of the
// struct.
void PrintTo(const PinCase &c, std::ostream *os) { *os << c.name; }

class SkfPinLockTest : public SkfTest, public ::testing::WithParamInterface<PinCase> {};

// Each wrong PIN costs one try and reports what is left; at zero the PIN is
// locked, and then even the right PIN is refused.
TEST_P(SkfPinLockTest, WrongPinsCountDownToLock) {
    const PinCase &c = GetParam();
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    // 99 is a value the count should not have, so a driver that leaves retry unwritten is caught
    // by the check after the first wrong PIN.
    ULONG retry = 99;
    ASSERT_EQ(SAR_PIN_INCORRECT, verify(skf, app, c.type, "wrong-pin-1", &retry));
    EXPECT_EQ(c.retries - 1, retry);
    // The right PIN undoes the first wrong one, so the countdown below starts from the full count.
    ASSERT_EQ(SAR_OK, verify(skf, app, c.type, c.pin, &retry));
    EXPECT_EQ(c.retries, pinInfo(skf, app, c.type).remain) << "a right PIN restores the count";
    // Uses up all tries but one. With 3 retries, for example, left runs 2, 1, and the call after
    // the loop spends the third.
    for (ULONG left = c.retries - 1; left > 0; --left) {
        ASSERT_EQ(SAR_PIN_INCORRECT, verify(skf, app, c.type, "wrong-pin-2", &retry));
        EXPECT_EQ(left, retry);
    }
    ULONG last = verify(skf, app, c.type, "wrong-pin-3", &retry);
    // The try that reaches zero may be reported either as one more wrong PIN or as the lock it
    // causes; drivers may do either. After it, only SAR_PIN_LOCKED will do.
    EXPECT_TRUE(last == SAR_PIN_LOCKED || last == SAR_PIN_INCORRECT) << std::hex << last;
    EXPECT_EQ(0u, retry);
    EXPECT_EQ(0u, pinInfo(skf, app, c.type).remain);
    EXPECT_EQ(SAR_PIN_LOCKED, verify(skf, app, c.type, c.pin, &retry));
}

// The generator makes readable test names ending in /Admin and /User. GoogleTest needs these to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, SkfPinLockTest,
                         ::testing::Values(PinCase{"Admin", ADMIN_TYPE, kAdminPin, kAdminRetries},
                                           PinCase{"User", USER_TYPE, kUserPin, kUserRetries}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(SkfApplicationTest, RetryCountIsKeptAcrossConnections) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ULONG retry = 0;
    ASSERT_EQ(SAR_PIN_INCORRECT, verify(skf, app, USER_TYPE, "wrong-pin", &retry));
    // The application handles belong to the connection about to be dropped, so they are closed and
    // forgotten first.
    for (HAPPLICATION h : openApps) skf.CloseApplication(h);
    openApps.clear();
    ASSERT_EQ(SAR_OK, skf.DisConnectDev(dev));
    // Cleared so that dev does not keep the old handle if the reconnect below fails and ends the
    // test.
    dev = nullptr;
    ASSERT_EQ(SAR_OK, skf.ConnectDev(devName.data(), &dev));
    std::string n = "APP";
    ASSERT_EQ(SAR_OK, skf.OpenApplication(dev, n.data(), &app));
    // Registers the reopened handle in the fixture's list in place of the ones removed above.
    openApps.push_back(app);
    EXPECT_EQ(kUserRetries - 1, pinInfo(skf, app, USER_TYPE).remain);
}

TEST_F(SkfApplicationTest, ChangePinReplacesTheOldPin) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ULONG retry = 0;
    std::string wrong = "not-the-pin", oldPin = kUserPin, newPin = "NewUser#42";
    // A wrong old PIN given to ChangePIN costs a try just as a failed VerifyPIN does.
    EXPECT_EQ(SAR_PIN_INCORRECT, skf.ChangePIN(app, USER_TYPE, wrong.data(), newPin.data(), &retry));
    EXPECT_EQ(kUserRetries - 1, retry);
    ASSERT_EQ(SAR_OK, skf.ChangePIN(app, USER_TYPE, oldPin.data(), newPin.data(), &retry));
    // This failed login spends a try, and the right one after it wins it back, which is why the
    // full count is expected at the end.
    EXPECT_EQ(SAR_PIN_INCORRECT, verify(skf, app, USER_TYPE, oldPin, &retry));
    EXPECT_EQ(SAR_OK, verify(skf, app, USER_TYPE, newPin, &retry));
    EXPECT_EQ(kUserRetries, pinInfo(skf, app, USER_TYPE).remain);

    std::string oldAdmin = kAdminPin, newAdmin = "NewAdmin#42";
    ASSERT_EQ(SAR_OK, skf.ChangePIN(app, ADMIN_TYPE, oldAdmin.data(), newAdmin.data(), &retry));
    EXPECT_EQ(SAR_OK, verify(skf, app, ADMIN_TYPE, newAdmin, &retry));
}

TEST_F(SkfApplicationTest, PinsOutsideTheLengthRangeAreRefused) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ULONG retry = 0;
    // 2 and 65 characters, one on each side of the allowed range. The old PIN is right in both
    // calls, so only the length of the new one can be refused.
    std::string oldPin = kUserPin, tooShort = "12", tooLong(65, '7');
    EXPECT_EQ(SAR_PIN_LEN_RANGE, skf.ChangePIN(app, USER_TYPE, oldPin.data(), tooShort.data(), &retry));
    EXPECT_EQ(SAR_PIN_LEN_RANGE, skf.ChangePIN(app, USER_TYPE, oldPin.data(), tooLong.data(), &retry));
    EXPECT_EQ(SAR_OK, verify(skf, app, USER_TYPE, oldPin, &retry)) << "the PIN is unchanged";

    // Without this, CreateApplication could be refused for lack of device authentication before it
    // looked at the PIN. The admin PIN is a good one, so the short user PIN is the cause.
    ASSERT_EQ(SAR_OK, devAuth(devAuthKey()));
    HAPPLICATION other = nullptr;
    std::string name = "SHORTPIN", admin = kAdminPin;
    EXPECT_EQ(SAR_PIN_LEN_RANGE, skf.CreateApplication(dev, name.data(), admin.data(), 6, tooShort.data(), 6,
                                                       SECURE_ANYONE_ACCOUNT, &other));
}

TEST_F(SkfApplicationTest, UnblockWithTheAdminPinResetsTheUserPin) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ULONG retry = 0;
    // The results are ignored because the last try may return either of two codes; the ASSERT
    // below confirms the lock itself.
    for (ULONG i = 0; i < kUserRetries; ++i) verify(skf, app, USER_TYPE, "wrong-pin", &retry);
    ASSERT_EQ(SAR_PIN_LOCKED, verify(skf, app, USER_TYPE, kUserPin, &retry));

    std::string wrongAdmin = "wrong-admin", admin = kAdminPin, fresh = "Fresh#User1";
    // A wrong admin PIN is charged to the admin's own count, and retry reports that count, not the
    // user's.
    EXPECT_EQ(SAR_PIN_INCORRECT, skf.UnblockPIN(app, wrongAdmin.data(), fresh.data(), &retry));
    EXPECT_EQ(kAdminRetries - 1, retry);
    // Tried with the new PIN, so this also shows that the refused call neither unlocked the user
    // nor set that PIN.
    EXPECT_EQ(SAR_PIN_LOCKED, verify(skf, app, USER_TYPE, fresh, &retry)) << "a refused unblock changes nothing";

    ASSERT_EQ(SAR_OK, skf.UnblockPIN(app, admin.data(), fresh.data(), &retry));
    EXPECT_EQ(kUserRetries, pinInfo(skf, app, USER_TYPE).remain);
    EXPECT_EQ(SAR_OK, verify(skf, app, USER_TYPE, fresh, &retry));
}

// Keys stay usable under the new PIN after a change and after an unblock.
TEST_F(SkfApplicationTest, KeysSurvivePinChangeAndUnblock) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    ECCPUBLICKEYBLOB pub = genSm2(c);
    Pkey key = sm2KeyFromBlob(pub);
    Bytes msg = toBytes("signed after a PIN change");
    // The digest is computed outside the token and covers the signer's public key as well as the
    // message. It is used for both signatures, so each one proves that the container still holds
    // the same private key.
    Bytes e = sm3WithZ(pub, msg);

    ULONG retry = 0;
    std::string oldPin = kUserPin, changed = "Changed#User1", admin = kAdminPin, unblocked = "Unblocked#1";
    ASSERT_EQ(SAR_OK, skf.ChangePIN(app, USER_TYPE, oldPin.data(), changed.data(), &retry));
    // Logs out so that the signature below depends on a login with the new PIN and not on one left
    // over from userApp.
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    ASSERT_EQ(SAR_OK, verify(skf, app, USER_TYPE, changed, &retry));
    ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(SAR_OK, skf.ECCSignData(c, e.data(), 32, &sig));
    EXPECT_TRUE(sm2VerifyMessage(key.get(), msg, sig));

    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    // The user PIN is not locked at this point; the call is used here to set a new PIN with the
    // admin's authority, without the current user PIN.
    ASSERT_EQ(SAR_OK, skf.UnblockPIN(app, admin.data(), unblocked.data(), &retry));
    ASSERT_EQ(SAR_OK, verify(skf, app, USER_TYPE, unblocked, &retry));
    ASSERT_EQ(SAR_OK, skf.ECCSignData(c, e.data(), 32, &sig));
    EXPECT_TRUE(sm2VerifyMessage(key.get(), msg, sig));
}

TEST_F(SkfApplicationTest, ClearSecureStateLogsOut) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    genSm2(c);
    Bytes e(32, 0x11);
    ECCSIGNATUREBLOB sig{};
    // Signing must work first, or the refusal after the logout would prove nothing.
    ASSERT_EQ(SAR_OK, skf.ECCSignData(c, e.data(), 32, &sig));
    ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.ECCSignData(c, e.data(), 32, &sig));
}

}  // namespace
}  // namespace skfconf
