// Applications, containers, authentication and remote unblock on the
// first device.
#include "device_mgmt_test.h"

#include <algorithm>

#include "pki/key_envelope.h"
#include "pki/provision.h"

namespace {

using namespace devmgmt_test;

// Exercises the calls that work on the first device: application and container management,
// authentication tokens, CA authentication and remote unblock. Whether a first device exists
// depends on start() connecting it or on a later enumeration, and the tests cover both cases and
// the case of neither. Order matters on the main path: the challenge is answered first, then
// applications are created, then the user PIN is given, and after that containers can be made. The
// last test runs the exports with a finalised handle.
std::string appList(SGD_HANDLE h, SGD_UINT32 *len) {
    char buf[256];
    // The filler makes a length that is too large visible, because the extra characters would end
    // up in the returned string.
    std::memset(buf, 'x', sizeof buf);
    *len = sizeof buf;
    EXPECT_EQ(SAF_Ext_EnumApplication(h, buf, len), SAR_Ok);
    // The length counts the terminator, so 8 yields the 7 characters of "X&&Y&&Z". An empty list
    // reports 0, which must not be decremented.
    return std::string(buf, *len ? *len - 1 : 0);
}

// Uses family 0x4 because its driver offers an authentication token, which 0x1 does not.
TEST_F(DeviceMgmtTest, ApplicationsAndContainersAfterCaAuthentication) {
    start({0x4}, true);
    // Device authentication through the token's challenge.
    uint8_t token[16];
    SGD_UINT32 tokenLen = sizeof token;
    ASSERT_EQ(SAF_Ext_GetAuthToken(h_, 1, token, &tokenLen), SAR_Ok);
    // The challenge has 8 bytes but the cipher works on 16, hence the padding below.
    ASSERT_EQ(tokenLen, 8u);
    tevo::pki::Bytes block(16, 0);  // the token, zero-padded to a block
    std::copy(token, token + 8, block.begin());
    tevo::pki::Bytes answer = tevo::pki::sm4EcbEncrypt(tevo::pki::defaultDevAuthKey(), block, false);
    EXPECT_EQ(SAF_Ext_CAAuth(h_, u("bad"), 3), SAR_UnknownErr);
    // A new challenge is fetched after the rejected answer, and the answer sent next is computed
    // from this one.
    ASSERT_EQ(SAF_Ext_GetAuthToken(h_, 1, token, &tokenLen), SAR_Ok);
    block.assign(token, token + 8);
    block.resize(16, 0);
    answer = tevo::pki::sm4EcbEncrypt(tevo::pki::defaultDevAuthKey(), block, false);
    ASSERT_EQ(SAF_Ext_CAAuth(h_, answer.data(), answer.size()), SAR_Ok) << env_->logText();

    for (const char *name : {"X", "Y", "Z"})
        ASSERT_EQ(SAF_Ext_CreateApplication(h_, c(name), c("admin1234"), c("user5678"), SECURE_ANYONE_ACCOUNT), SAR_Ok)
            << env_->logText();
    // Removing the application that came with the token leaves exactly the three created above.
    ASSERT_EQ(SAF_Ext_DeleteApplication(h_, c("TEVO_TEST_APP")), SAR_Ok) << env_->logText();
    SGD_UINT32 len = 0;
    EXPECT_EQ(appList(h_, &len), "X&&Y&&Z");
    EXPECT_EQ(len, 8u);
    // Room for the 7 characters but not for the terminator, so the call is refused and len reports
    // 8.
    char small[7];
    len = sizeof small;
    EXPECT_EQ(SAF_Ext_EnumApplication(h_, small, &len), SAR_IndataErr);
    EXPECT_EQ(len, 8u);
    // The list buffer is a required argument of this export (no length query
    // with a null list): a too-small buffer is how a caller learns the size.
    len = 0;
    EXPECT_EQ(SAF_Ext_EnumApplication(h_, nullptr, &len), SAR_IndataErr);
    EXPECT_NE(env_->logText().find("SAF_Ext_EnumApplication indata err \n"), std::string::npos);

    // Z is now the first device's application; its containers need its user PIN.
    EXPECT_EQ(SAF_Ext_CreateContainer(h_, c("C1")), SAR_NotLoginErr);
    // No container exists in Z yet; the name serves for its T0 and D0 indices. The PIN is the user
    // PIN given when Z was created.
    ASSERT_EQ(login("Z_T0_D0", "user5678"), SAR_Ok) << env_->logText();
    EXPECT_EQ(SAF_Ext_CreateContainer(h_, c("C1")), SAR_Ok);
    // Container errors reuse the file codes: a duplicate counts as an existing file, a second
    // delete as a missing one.
    EXPECT_EQ(SAF_Ext_CreateContainer(h_, c("C1")), SAR_SkfFileExistsErr);
    EXPECT_EQ(SAF_Ext_DeleteContainer(h_, c("C1")), SAR_Ok);
    EXPECT_EQ(SAF_Ext_DeleteContainer(h_, c("C1")), SAR_SkfFileNotExistErr);

    for (const char *name : {"X", "Y", "Z"}) EXPECT_EQ(SAF_Ext_DeleteApplication(h_, c(name)), SAR_Ok) << name;
    EXPECT_EQ(appList(h_, &len), "");
    // An empty list reports 0 and not 1, so no terminator is counted here.
    EXPECT_EQ(len, 0u);
    // Unlike a missing container, a missing application gives the general SAR_UnknownErr.
    EXPECT_EQ(SAF_Ext_DeleteApplication(h_, c("X")), SAR_UnknownErr);
}

// Type 2 draws its token from the driver's random generator, type 1 needs the driver's own token
// function, and type 3 is unsupported.
TEST_F(DeviceMgmtTest, AuthTokenTypes) {
    start({0x1}, true);
    uint8_t buf[16] = {0};
    SGD_UINT32 len = sizeof buf;
    ASSERT_EQ(SAF_Ext_GetAuthToken(h_, 2, buf, &len), SAR_Ok);
    EXPECT_EQ(len, 8u);
    len = 7;
    EXPECT_EQ(SAF_Ext_GetAuthToken(h_, 2, buf, &len), SAR_IndataErr);
    EXPECT_EQ(len, 8u);
    // The refused call changed len to 8, so the full capacity is restored before the next case.
    len = sizeof buf;
    EXPECT_EQ(SAF_Ext_GetAuthToken(h_, 3, buf, &len), SAR_NotSupportYetErr);
    EXPECT_NE(env_->logText().find("S_SAF_Ext_GetAuthToken, unsupport authType:3\n"), std::string::npos);
    // The 0x1 family has no authentication-token function.
    EXPECT_EQ(SAF_Ext_GetAuthToken(h_, 1, buf, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Ext_CAAuth(h_, buf, 16), SAR_ObjErr);
    // One failing random call shows where type 2 gets its bytes and that it has an error code of
    // its own.
    control<PFN_SOFTSKF_FailNext>(0x1, "SOFTSKF_FailNext")("SKF_GenRandom", SAR_FAIL, 1);
    EXPECT_EQ(SAF_Ext_GetAuthToken(h_, 2, buf, &len), SAR_AuthTokenRandomErr);
}

// Neither connects nor enumerates, so there is no device for these calls to act on.
TEST_F(DeviceMgmtTest, WithoutAFirstDevice) {
    start({0x1}, false);
    char list[64];
    SGD_UINT32 len = sizeof list;
    EXPECT_EQ(SAF_Ext_EnumApplication(h_, list, &len), SAR_NotInitializeErr);
    EXPECT_EQ(SAF_Ext_CreateApplication(h_, c("A"), c("admin1234"), c("user1234"), 0), SAR_NotInitializeErr);
    EXPECT_EQ(SAF_Ext_CreateContainer(h_, c("C")), SAR_NotInitializeErr);
    // A null container name selects the first device, and there is none.
    EXPECT_EQ(SAF_Ext_UnlockPin(h_, nullptr, u("x"), 1), SAR_NotInitializeErr);
    const std::string log = env_->logText();
    // The two lines show which handle each call needs: creating an application needs the device,
    // creating a container needs an open application.
    EXPECT_NE(log.find("S_SAF_Ext_CreateApplication, hSafAppHandle->DeviceHandle is NULL\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_Ext_CreateContainer, hSafAppHandle->AppHandle is NULL\n"), std::string::npos);
}

TEST_F(DeviceMgmtTest, RemoteUnblockWhereTheDriverHasIt) {
    // The flag order fixes the driver numbers: 0x1 becomes T0 and 0x4 becomes T1, which the search
    // below relies on.
    start({0x1, 0x4}, false);
    const std::vector<std::string> names = enumerate();
    std::string onFamily4;
    for (const std::string &n : names)
        if (n.find("TEVO_SM2_T1_") == 0) onFamily4 = n;
    ASSERT_FALSE(onFamily4.empty());

    // Two strings in one buffer, the administrator PIN and the new user PIN, split by a zero byte.
    // sizeof counts 9 + 1 + 8 + 1 = 19 bytes, including the last terminator.
    const char data[] = "admin1234\0newpin99";
    // A null name now finds a device, since enumeration has run, but its driver has no remote
    // unblock.
    EXPECT_EQ(SAF_Ext_UnlockPin(h_, nullptr, u(data), sizeof data), SAR_ObjErr);  // first device: family 0x1
    EXPECT_NE(env_->logText().find("S_SAF_Ext_UnlockPin, SKF_RemoteUnblockPIN is NULL"), std::string::npos);
    ASSERT_EQ(SAF_Ext_UnlockPin(h_, c(onFamily4.c_str()), u(data), sizeof data), SAR_Ok) << env_->logText();
    // The old PIN must fail and the new one work, which proves that the PIN was replaced.
    EXPECT_EQ(login(onFamily4, "user1234"), SAR_NotLoginErr);
    EXPECT_EQ(login(onFamily4, "newpin99"), SAR_Ok);
}

// Every export refuses a handle that is not the current one.
TEST_F(DeviceMgmtTest, StaleHandleIsRefusedEverywhere) {
    start({0x1}, true);
    SGD_HANDLE old = h_;
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    // Cleared so that TearDown does not finalise the same handle twice.
    h_ = nullptr;
    uint8_t out[64];
    SGD_UINT32 len = sizeof out, a = 0, b = 0, d = 0;
    char list[64];
    // The lambdas capture the locals by reference and run before the function returns. They share
    // out, list and len without resetting them, since each call should be refused.
    const std::vector<std::pair<const char *, std::function<SGD_UINT32()>>> calls = {
        {"ReadLabel", [&] { return SAF_Ext_ReadLabel(old, u("C_T0_D0"), 7, u("L"), 1, 17, out, &len); }},
        {"ReadUsrDataFile", [&] { return SAF_Ext_ReadUsrDataFile(old, u("C_T0_D0"), 7, 1, 0, 0, 4, out); }},
        {"WriteUsrDataFile", [&] { return SAF_Ext_WriteUsrDataFile(old, u("C_T0_D0"), 7, u("p"), 1, 1, 0, 0, 4, out); }},
        {"EnumApplication", [&] { return SAF_Ext_EnumApplication(old, list, &len); }},
        {"CreateApplication", [&] { return SAF_Ext_CreateApplication(old, c("A"), c("a"), c("u"), 0); }},
        {"DeleteApplication", [&] { return SAF_Ext_DeleteApplication(old, c("A")); }},
        {"CreateContainer", [&] { return SAF_Ext_CreateContainer(old, c("A")); }},
        {"DeleteContainer", [&] { return SAF_Ext_DeleteContainer(old, c("A")); }},
        {"EnumFile", [&] { return SAF_Ext_EnumFile(old, c("C_T0_D0"), list, &len); }},
        {"CreateFile", [&] { return SAF_Ext_CreateFile(old, c("C_T0_D0"), c("f"), 8, 0xFF, 0xFF); }},
        {"DeleteFile", [&] { return SAF_Ext_DeleteFile(old, c("C_T0_D0"), c("f")); }},
        {"ReadFile", [&] { return SAF_Ext_ReadFile(old, c("C_T0_D0"), c("f"), 0, 4, out, &len); }},
        {"WriteFile", [&] { return SAF_Ext_WriteFile(old, c("C_T0_D0"), c("f"), 0, out, 4); }},
        {"GetFileAttribute", [&] { return SAF_Ext_GetFileAttribute(old, c("C_T0_D0"), c("f"), &a, &b, &d); }},
        {"GetAuthToken", [&] { return SAF_Ext_GetAuthToken(old, 2, out, &len); }},
        {"CAAuth", [&] { return SAF_Ext_CAAuth(old, out, 16); }},
        {"UnlockPin", [&] { return SAF_Ext_UnlockPin(old, nullptr, out, 4); }},
        {"Judge_DeviceCA", [&] { return SAF_Judge_DeviceCA(old, u("C_T0_D0"), 7, &a); }},
        {"EnumDevice", [&] { return SAF_Ext_EnumDevice(old, 0, list, &len); }},
    };
    // The name is printed on failure, because the return code alone would not tell which export
    // accepted the handle.
    for (const auto &[name, call] : calls) EXPECT_EQ(call(), SAR_ObjErr) << name;
}

}  // namespace
