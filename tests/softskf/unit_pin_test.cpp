// PIN rules of the token: retry counting, locking, unblocking, and the
// application key surviving PIN changes.
#include "unit_token.h"

#include <string>

namespace softskf::test {
namespace {

class PinTest : public TokenTest {};

// Signing depends on the login state held by the driver, not on the container handle: the one
// handle c is refused, then signs, then is refused again once SKF_ClearSecureState has dropped the
// login.
TEST_F(PinTest, PrivateKeyNeedsTheUserPinOfThisProcess) {
    HAPPLICATION app = openApp();
    HCONTAINER c = openContainer(app);
    EXPECT_EQ(static_cast<ULONG>(SAR_USER_NOT_LOGGED_IN), signOnce(c));
    ASSERT_EQ(SAR_OK, verifyUser(app, kUserPin));
    EXPECT_EQ(SAR_OK, signOnce(c));
    ASSERT_EQ(SAR_OK, SKF_ClearSecureState(app));
    EXPECT_EQ(static_cast<ULONG>(SAR_USER_NOT_LOGGED_IN), signOnce(c));
}

TEST_F(PinTest, WrongPinsCountDownLockAndUnblockResets) {
    HAPPLICATION app = openApp();
    ULONG retry = 99;
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), verifyUser(app, "00000000", &retry));
    // SetUp creates the user PIN with three tries, so the first wrong PIN leaves 2.
    EXPECT_EQ(2u, retry);
    // The counter is in the store, not in this process: a restart keeps it.
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    // The handle from SetUp does not outlive the reset, so dev is replaced here; TearDown then
    // disconnects the new one. The lambda only serves to give the call a writable name buffer.
    ASSERT_EQ(0, [&] {
        std::string name = "dev";
        return static_cast<int>(SKF_ConnectDev(name.data(), &dev));
    }());
    app = openApp();
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), verifyUser(app, "00000000", &retry));
    EXPECT_EQ(1u, retry);
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), verifyUser(app, "00000000", &retry));
    EXPECT_EQ(0u, retry);
    // With no tries left even the right PIN is answered with SAR_PIN_LOCKED, so the lock is
    // decided ahead of the PIN itself.
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_LOCKED), verifyUser(app, kUserPin, &retry));

    // remain starts at 9, so the 0 expected below must have been written by the call.
    ULONG max = 0, remain = 9;
    BOOL isDefault = FALSE;
    ASSERT_EQ(SAR_OK, SKF_GetPINInfo(app, USER_TYPE, &max, &remain, &isDefault));
    EXPECT_EQ(3u, max);
    EXPECT_EQ(0u, remain);

    std::string badAdmin = "11111111", admin = kAdminPin, fresh = "abcdef12";
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), SKF_UnblockPIN(app, badAdmin.data(), fresh.data(), &retry));
    // The failed unblock must neither lift the lock nor install the new PIN.
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_LOCKED), verifyUser(app, fresh.c_str()));
    ASSERT_EQ(SAR_OK, SKF_UnblockPIN(app, admin.data(), fresh.data(), &retry));
    ASSERT_EQ(SAR_OK, SKF_GetPINInfo(app, USER_TYPE, &max, &remain, &isDefault));
    EXPECT_EQ(3u, remain);
    EXPECT_FALSE(isDefault);
    // The new PIN unwraps the same application key: the old signing key works.
    ASSERT_EQ(SAR_OK, verifyUser(app, fresh.c_str()));
    EXPECT_EQ(SAR_OK, signOnce(openContainer(app)));
}

TEST_F(PinTest, ChangePinRewrapsTheApplicationKey) {
    HAPPLICATION app = openApp();
    std::string oldPin = kUserPin, newPin = "n3wpin99", wrong = "nope1234";
    ULONG retry = 0;
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), SKF_ChangePIN(app, USER_TYPE, wrong.data(), newPin.data(), &retry));
    // A wrong old PIN costs a try just as a failed verify does: 3 becomes 2.
    EXPECT_EQ(2u, retry);
    ASSERT_EQ(SAR_OK, SKF_ChangePIN(app, USER_TYPE, oldPin.data(), newPin.data(), &retry));
    EXPECT_EQ(3u, retry) << "a right PIN restores the counter";
    // The reset drops the login and the handles, so what follows rests on what the PIN change
    // wrote to the store.
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    std::string name = "dev";
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &dev));
    app = openApp();
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), verifyUser(app, kUserPin));
    ASSERT_EQ(SAR_OK, verifyUser(app, newPin.c_str()));
    EXPECT_EQ(SAR_OK, signOnce(openContainer(app)));
    // The admin PIN still unwraps the key too.
    std::string admin = kAdminPin, adminNew = "adm1n234";
    // The admin PIN is changed after the user PIN, and the unblock then relies on the new admin
    // PIN alone. That the old key still signs shows that both changes kept the same application
    // key.
    ASSERT_EQ(SAR_OK, SKF_ChangePIN(app, ADMIN_TYPE, admin.data(), adminNew.data(), &retry));
    std::string user2 = "us3r5678";
    ASSERT_EQ(SAR_OK, SKF_UnblockPIN(app, adminNew.data(), user2.data(), &retry));
    ASSERT_EQ(SAR_OK, verifyUser(app, user2.c_str()));
    EXPECT_EQ(SAR_OK, signOnce(openContainer(app)));
}

}  // namespace
}  // namespace softskf::test
