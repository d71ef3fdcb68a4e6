// Files, user data files, labels and the provider kind of the device that
// holds a container; the recorded-device list.
#include "device_mgmt_test.h"

#include "pki/provision.h"

namespace {

using namespace devmgmt_test;

// Drives the SAF exports for container files, user data files, labels, provider kind and the
// recorded-device list against driver copies of the software token, checking return codes,
// reported lengths and log text. Each test first settles the token store, then calls start() with
// its family flags, and reaches a device either through the connected first device or by
// enumerating. Container names carry the route: T gives the driver and D the device. Hooks fetched
// with control() record driver calls or make one fail, which lets a test tell an answer served
// from the cache from one fetched from the device.
constexpr char kContainer[] = "TEVO_SM2_T0_D0";
// The terminator is left out, giving 14 for this name, because the calls that take a length count
// characters.
constexpr uint32_t kContainerLen = sizeof kContainer - 1;

// Follows two files of one application from creation to deletion. The login comes first because f1
// may be written by the user account alone.
TEST_F(DeviceMgmtTest, FilesOfTheContainersApplication) {
    start({0x1}, true);
    ASSERT_EQ(login(kContainer, "user1234"), SAR_Ok);
    // Size and rights differ from one another, so the attribute check further down would notice a
    // swapped output.
    ASSERT_EQ(SAF_Ext_CreateFile(h_, c(kContainer), c("f1"), 32, SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT), SAR_Ok)
        << env_->logText();
    ASSERT_EQ(SAF_Ext_CreateFile(h_, c(kContainer), c("f2"), 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT), SAR_Ok);
    EXPECT_EQ(SAF_Ext_CreateFile(h_, c(kContainer), c("f2"), 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT),
              SAR_SkfFileExistsErr);

    SGD_UINT32 len = 0;
    // A null list is a size query: the call succeeds and len receives the bytes needed, here 2 + 2
    // + 2 characters and the terminator.
    ASSERT_EQ(SAF_Ext_EnumFile(h_, c(kContainer), nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 7u);  // "f1&&f2" and its terminator
    char list[7];
    ASSERT_EQ(SAF_Ext_EnumFile(h_, c(kContainer), list, &len), SAR_Ok);
    const std::string names(list, len - 1);
    // Either order passes, so the test does not depend on how the driver walks its files.
    EXPECT_TRUE(names == "f1&&f2" || names == "f2&&f1") << names;
    len = 6;  // no room for the terminator
    EXPECT_EQ(SAF_Ext_EnumFile(h_, c(kContainer), list, &len), SAR_IndataErr);
    // The refusal also raises len from 6 to the 7 bytes needed, so a caller can allocate and retry
    // without a separate query.
    EXPECT_EQ(len, 7u);

    auto enableLog = control<PFN_SOFTSKF_EnableCallLog>(0x1, "SOFTSKF_EnableCallLog");
    auto getLog = control<PFN_SOFTSKF_GetCallLog>(0x1, "SOFTSKF_GetCallLog");
    // Recording starts after the login and the creates, so the exact comparison below sees the
    // write alone.
    enableLog(TRUE);
    ASSERT_EQ(SAF_Ext_WriteFile(h_, c(kContainer), c("f1"), 4, u("hello"), 5), SAR_Ok);
    char calls[64] = {0};
    ULONG callsLen = sizeof calls;
    ASSERT_EQ(getLog(calls, &callsLen), static_cast<ULONG>(SAR_OK));
    EXPECT_STREQ(calls, "SKF_WriteFile\n");  // file operations take no device lock
    uint8_t out[16] = {0};
    len = sizeof out;
    ASSERT_EQ(SAF_Ext_ReadFile(h_, c(kContainer), c("f1"), 4, 5, out, &len), SAR_Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), len), "hello");
    len = 4;  // the buffer is declared smaller than the length asked for
    EXPECT_EQ(SAF_Ext_ReadFile(h_, c(kContainer), c("f1"), 4, 5, out, &len), SAR_IndataErr);
    // As with the list, the refused read reports the length required in place of the 4 passed in.
    EXPECT_EQ(len, 5u);
    const std::string log = env_->logText();
    // Both lines come from the two refused calls above and pair the size needed with the size
    // offered: 7 against 6, then 5 against 4.
    EXPECT_NE(log.find("S_SAF_Ext_EnumFile bufLen = 7 *puiListLen = 6\n"), std::string::npos) << log;
    EXPECT_NE(log.find("S_SAF_Ext_ReadFile bufLen = 5 *puiOutDataLen = 4\n"), std::string::npos) << log;

    SGD_UINT32 size = 0, readRights = 0, writeRights = 0;
    ASSERT_EQ(SAF_Ext_GetFileAttribute(h_, c(kContainer), c("f1"), &size, &readRights, &writeRights), SAR_Ok);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(readRights, static_cast<SGD_UINT32>(SECURE_ANYONE_ACCOUNT));
    EXPECT_EQ(writeRights, static_cast<SGD_UINT32>(SECURE_USER_ACCOUNT));
    // Each of the three outputs may be null, and with none wanted the call still succeeds.
    EXPECT_EQ(SAF_Ext_GetFileAttribute(h_, c(kContainer), c("f1"), nullptr, nullptr, nullptr), SAR_Ok);

    ASSERT_EQ(SAF_Ext_DeleteFile(h_, c(kContainer), c("f1")), SAR_Ok);
    // A second delete and a later attribute query both report the missing file, which shows that
    // the first delete took effect.
    EXPECT_EQ(SAF_Ext_DeleteFile(h_, c(kContainer), c("f1")), SAR_SkfFileNotExistErr);
    EXPECT_EQ(SAF_Ext_GetFileAttribute(h_, c(kContainer), c("f1"), &size, nullptr, nullptr), SAR_SkfFileNotExistErr);
    // The name has no T and D part, so it leads to no driver or device and is refused as bad
    // input.
    EXPECT_EQ(SAF_Ext_EnumFile(h_, c("NoIndices"), list, &len), SAR_IndataErr);
}

// User data files through the driver's own functions (family 0x1) and
// through the "0x%04X" file of a driver without them (family 0x40).
class UsrDataFileTest : public DeviceMgmtTest, public ::testing::WithParamInterface<uint32_t> {};

// Runs one scenario over both routes. The expected results are the same except where fallback
// selects a different driver call, log line or PIN check.
TEST_P(UsrDataFileTest, WriteReadAndShortRead) {
    const uint32_t flag = GetParam();
    start({flag}, true);
    const bool fallback = flag == 0x40;
    ASSERT_EQ(login(kContainer, "user1234"), SAR_Ok);
    // The name is what id 0x2A gives under "0x%04X". The size of 16 matters later, when 20 bytes
    // are asked for.
    ASSERT_EQ(SAF_Ext_CreateFile(h_, c(kContainer), c("0x002A"), 16, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT),
              SAR_Ok);
    // Ten bytes go in at offset 2, filling bytes 2 to 11 of 16. The nonzero offset would expose a
    // route that drops it.
    ASSERT_EQ(SAF_Ext_WriteUsrDataFile(h_, u(kContainer), kContainerLen, u("user1234"), 8, 0x2A, 0, 2, 10,
                                       u("0123456789")),
              SAR_Ok)
        << env_->logText();
    uint8_t out[20];
    auto enableLog = control<PFN_SOFTSKF_EnableCallLog>(flag, "SOFTSKF_EnableCallLog");
    auto getLog = control<PFN_SOFTSKF_GetCallLog>(flag, "SOFTSKF_GetCallLog");
    enableLog(TRUE);
    ASSERT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(kContainer), kContainerLen, 0x2A, 0, 2, 10, out), SAR_Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 10), "0123456789");
    char calls[256] = {0};
    ULONG callsLen = sizeof calls;
    ASSERT_EQ(getLog(calls, &callsLen), static_cast<ULONG>(SAR_OK));
    // Both routes hold the device lock around the read; the two sequences differ in the middle
    // call alone.
    EXPECT_STREQ(calls, fallback ? "SKF_LockDev\nSKF_ReadFile\nSKF_UnlockDev\n"
                                 : "SKF_LockDev\nSKF_ReadUsrDataFile\nSKF_UnlockDev\n");
    // The last argument arms a single failure. The read that meets it returns SAR_ObjErr, and
    // later calls lock normally again.
    control<PFN_SOFTSKF_FailNext>(flag, "SOFTSKF_FailNext")("SKF_LockDev", SAR_FAIL, 1);
    EXPECT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(kContainer), kContainerLen, 0x2A, 0, 2, 10, out), SAR_ObjErr);
    // The file written is the one named after the id.
    SGD_UINT32 len = 10;
    ASSERT_EQ(SAF_Ext_ReadFile(h_, c(kContainer), c("0x002A"), 2, 10, out, &len), SAR_Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 10), "0123456789");

    // 20 bytes asked of a 16-byte file: nothing is copied.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(kContainer), kContainerLen, 0x2A, 0, 0, 20, out), SAR_SkfReadFileErr);
    // In the fallback the driver does deliver 16 bytes, as the log line below shows, so the
    // untouched pattern proves that a short result is held back from the caller.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), sizeof out), std::string(sizeof out, 'x'));

    const std::string log = env_->logText();
    // Comparing with fallback checks both directions: the message must appear for 0x40 and must be
    // absent for 0x1.
    EXPECT_EQ(log.find("SKF_ReadUsrDataFile is NULL\n") != std::string::npos, fallback);
    EXPECT_EQ(log.find("SKF_MultiVerifyPIN or SKF_WriteUsrDataFile is NULL\n") != std::string::npos, fallback);
    if (fallback)
        EXPECT_NE(log.find("S_SAF_Ext_ReadUsrDataFile, SKF_ReadFile readLen != bufLen,  offset = 0 readLen = 16 bufLen = 20\n"),
                  std::string::npos)
            << log;
    else  // the driver's own write checks the PIN
        EXPECT_EQ(SAF_Ext_WriteUsrDataFile(h_, u(kContainer), kContainerLen, u("wrong-pin"), 9, 0x2A, 0, 0, 1, u("z")),
                  SAR_UnknownErr);
}

// The parameter is the family flag itself, so each run loads one driver copy and control() looks
// up its hooks by the same flag.
INSTANTIATE_TEST_SUITE_P(Families, UsrDataFileTest, ::testing::Values(0x1u, 0x40u));

// Certificate labels are answered from what enumeration cached, other labels by the device. An
// ordinary container and the scan container are compared under the same label type.
TEST_F(DeviceMgmtTest, LabelsFromTheCertificateCache) {
    std::vector<tevo::pki::DeviceLayout> layout = tevo::pki::standardLayout();
    layout[0].containers.resize(1);
    // The second container is a copy that differs in name alone, so a different answer for it can
    // come from nothing but the name.
    layout[0].containers.push_back(layout[0].containers[0]);
    layout[0].containers[1].name = "SCAN_CONTAINER";
    // Set before start(), which builds a default environment when env_ is still empty.
    env_ = std::make_unique<tevo::test::SafTokenEnv>(layout);
    start({0x1}, false);
    SGD_UINT32 scanLen = 0;
    // Before enumeration this name leads to no device, since it has no T and D part. The same call
    // after enumeration gets a different error.
    EXPECT_EQ(SAF_Ext_ReadLabel(h_, u("SCAN_CONTAINER"), 14, u("L"), 1, 17, nullptr, &scanLen), SAR_IndataErr);
    SGD_USR_CERT_ENUMLIST list;
    ASSERT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
    const std::string name(reinterpret_cast<char *>(list.containerName[0]), list.containerNameLen[0]);
    // Each container fills two neighbouring entries, encryption (usage 1) first and signing (usage
    // 2) second. The copies below rely on that order.
    ASSERT_EQ(list.keyUsage[0], 1u);
    ASSERT_EQ(list.keyUsage[1], 2u);
    const std::vector<uint8_t> encCert(list.certificate[0], list.certificate[0] + list.certificateLen[0]);
    const std::vector<uint8_t> signCert(list.certificate[1], list.certificate[1] + list.certificateLen[1]);

    auto enableLog = control<PFN_SOFTSKF_EnableCallLog>(0x1, "SOFTSKF_EnableCallLog");
    auto getLog = control<PFN_SOFTSKF_GetCallLog>(0x1, "SOFTSKF_GetCallLog");
    enableLog(TRUE);
    // want is a reference, which holds because both certificate vectors outlive the loop.
    struct Case {
        uint32_t labelType;
        const std::vector<uint8_t> &want;
    };
    // Types 17 and 7 both yield the signing certificate, and 18 yields the encryption one.
    for (const Case &k : {Case{17, signCert}, Case{7, signCert}, Case{18, encCert}}) {
        SCOPED_TRACE(k.labelType);
        SGD_UINT32 len = 0;
        ASSERT_EQ(SAF_Ext_ReadLabel(h_, u(name.c_str()), name.size(), u("L"), 1, k.labelType, nullptr, &len), SAR_Ok);
        EXPECT_EQ(len, k.want.size());
        std::vector<uint8_t> out(len);
        ASSERT_EQ(SAF_Ext_ReadLabel(h_, u(name.c_str()), name.size(), u("L"), 1, k.labelType, out.data(), &len), SAR_Ok);
        EXPECT_EQ(out, k.want);
        // One byte too few must be refused, with len set back to the full size.
        len = static_cast<SGD_UINT32>(k.want.size() - 1);
        EXPECT_EQ(SAF_Ext_ReadLabel(h_, u(name.c_str()), name.size(), u("L"), 1, k.labelType, out.data(), &len),
                  SAR_IndataErr);
        EXPECT_EQ(len, k.want.size());
        EXPECT_NE(env_->logText().find("S_SAF_Ext_ReadLabel, *outDataLen = " + std::to_string(k.want.size() - 1) +
                                       " bufLen =  " + std::to_string(k.want.size()) + "\n"),
                  std::string::npos);
    }
    ULONG logLen = 0;
    getLog(nullptr, &logLen);
    // An empty log may still count its terminator, hence at most 1 and not exactly 0.
    EXPECT_LE(logLen, 1u);  // the device was not touched
    uint8_t random[8];
    ASSERT_EQ(SAF_GenRandom(sizeof random, random), SAR_Ok);  // (the log does record device calls)
    getLog(nullptr, &logLen);
    EXPECT_GT(logLen, 1u);

    // Other label types go to the device, whose drivers have no label reader.
    SGD_UINT32 len = 0;
    EXPECT_EQ(SAF_Ext_ReadLabel(h_, u(name.c_str()), name.size(), u("L"), 1, 5, nullptr, &len), SAR_ObjErr);
    EXPECT_NE(env_->logText().find("SKF_ReadLabel is NULL\n"), std::string::npos);
    // The scan container's label is always the device's, once enumeration has found it.
    EXPECT_EQ(SAF_Ext_ReadLabel(h_, u("SCAN_CONTAINER"), 14, u("L"), 1, 17, nullptr, &len), SAR_ObjErr);
}

// Loads eight families side by side and asks for the provider kind of a container on each.
TEST_F(DeviceMgmtTest, ProviderKindPerFamily) {
    const std::vector<uint32_t> flags = {0x1, 0x2, 0x4, 0x8, 0x40, 0x80, 0x100, 0x200};
    // Runs parallel to flags: index 4 is family 0x40 and expects 2, index 7 is 0x200 and expects
    // 5. Keep both lists in step.
    const SGD_UINT32 expected[] = {1, 1, 1, 1 /* the device's own answer */, 2, 3, 3, 5};
    start(flags, false);
    // Enumeration fills the device table, without which the names below would not lead to a
    // device.
    const std::vector<std::string> names = enumerate();
    for (size_t i = 0; i < flags.size(); ++i) {
        SCOPED_TRACE(flags[i]);
        // The driver index equals the position in flags. The D part is left open because device
        // numbers run on across drivers.
        const std::string prefix = "TEVO_SM2_T" + std::to_string(i) + "_";
        std::string name;
        for (const std::string &n : names)
            if (n.rfind(prefix, 0) == 0) name = n;
        ASSERT_FALSE(name.empty()) << env_->logText();
        // 99 is none of the expected kinds, so an output that was not written cannot pass for an
        // answer.
        SGD_UINT32 kind = 99;
        ASSERT_EQ(SAF_Judge_DeviceCA(h_, u(name.c_str()), name.size(), &kind), SAR_Ok);
        EXPECT_EQ(kind, expected[i]);
        if (flags[i] == 0x8) {  // a device that cannot tell leaves the answer alone
            control<PFN_SOFTSKF_FailNext>(0x8, "SOFTSKF_FailNext")("SKF_Ext_GetProviderType", SAR_FAIL, 1);
            kind = 99;
            EXPECT_EQ(SAF_Judge_DeviceCA(h_, u(name.c_str()), name.size(), &kind), SAR_Ok);
            EXPECT_EQ(kind, 99u);
        }
    }
    SGD_UINT32 kind = 0;
    EXPECT_EQ(SAF_Judge_DeviceCA(h_, u("ab"), 2, &kind), SAR_IndataErr);
    EXPECT_EQ(SAF_Judge_DeviceCA(h_, u("abc"), 3, &kind), SAR_IndataErr);  // does not resolve
}

// Uses a provider type other than those in the family table, so the 7 must come from the device.
// The store is edited before start() loads the driver.
TEST_F(DeviceMgmtTest, ProviderTypeAskedOfTheDevice) {
    env_ = std::make_unique<tevo::test::SafTokenEnv>();
    // The only device left is one whose provider type is 7.
    for (const char *name : {"SOFTSKF-TEST-1", "SOFTSKF-TEST-2"})
        ASSERT_EQ(tevo::pki::runUtil(env_->storeDir, std::string("delete-device --device ") + name), 0);
    ASSERT_EQ(tevo::pki::runUtil(env_->storeDir, "create-device --name P7 --provider-type 7"), 0);
    start({0x8}, true);
    SGD_UINT32 kind = 0;
    // With the first device connected, the T0 and D0 indices are enough and no enumeration is
    // needed. The 7 here is the name's length.
    ASSERT_EQ(SAF_Judge_DeviceCA(h_, u("X_T0_D0"), 7, &kind), SAR_Ok) << env_->logText();
    EXPECT_EQ(kind, 7u);
}

std::string enumDevice(SGD_HANDLE h, SGD_UINT32 *rv) {
    SGD_UINT32 len = 0;
    EXPECT_EQ(SAF_Ext_EnumDevice(h, 0, nullptr, &len), SAR_Ok);
    // One byte more than the reported size, filled with '#', acts as a guard: a terminator written
    // behind the text would overwrite it.
    std::string out(len + 1, '#');
    *rv = SAF_Ext_EnumDevice(h, 0, out.data(), &len);
    EXPECT_EQ(out.back(), '#');  // no terminator written
    out.resize(len);
    return out;
}

// Clears the variable first, since another test in the same process may have set it. An empty
// history still gives a valid list.
TEST_F(DeviceMgmtTest, EnumDeviceWithoutHistory) {
    ::unsetenv("TEVO_KEYHISTORY_ALL");
    start({0x1}, false);
    SGD_UINT32 rv = 1;
    EXPECT_EQ(enumDevice(h_, &rv), "[]");
    EXPECT_EQ(rv, SAR_Ok);
}

TEST_F(DeviceMgmtTest, EnumDeviceListsTheHistory) {
    ::setenv("TEVO_KEYHISTORY_ALL", "20,11,300", 1);
    start({0x1}, false);
    SGD_UINT32 rv = 1;
    // The entries keep the variable's order, 20 before 11, and are not sorted.
    const std::string want = "[{\"type\":20},{\"type\":11},{\"type\":300}]";
    EXPECT_EQ(enumDevice(h_, &rv), want);
    EXPECT_EQ(rv, SAR_Ok);
    char small[8];
    SGD_UINT32 len = sizeof small;
    // Here a short buffer gives SAR_NoDeviceErr, unlike the SAR_IndataErr of the file list, but
    // len still reports the 38 characters needed.
    EXPECT_EQ(SAF_Ext_EnumDevice(h_, 0, small, &len), SAR_NoDeviceErr);
    EXPECT_EQ(len, want.size());
}

}  // namespace
