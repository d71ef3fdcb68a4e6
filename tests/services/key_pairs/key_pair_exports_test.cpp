// The frame of the four key-pair exports: arguments, handle, first device.
#include <functional>
#include <utility>
#include <vector>

#include "key_pairs_fixture.h"

namespace {

using namespace key_pairs_test;

using Call = std::pair<const char *, std::function<SGD_UINT32(SGD_HANDLE)>>;

// Pairs each export's name with a call in which only the handle is left open, so one loop can hold
// all four to the same handle rule. The buffers are static because the calls run after this
// function has returned; the lambdas reach them without a capture.
std::vector<Call> everyExport() {
    static uint8_t buf[512], data[16] = {0x30};
    static SGD_UINT32 len;
    // Passed below as sizeof cfg - 1, which leaves out the closing NUL: 12 characters from an
    // array of 13.
    static char cfg[] = "<Functions/>";
    return {
        {"SAF_Ext_GenKeyPair",
         [](SGD_HANDLE h) {
             // The length goes in by address, so it is set anew for each call and does not depend
             // on what an earlier call left there.
             len = sizeof buf;
             return SAF_Ext_GenKeyPair(h, c("TEVO_SM2"), 2, 256, buf, &len);
         }},
        {"SAF_Ext_ImportCert", [](SGD_HANDLE h) { return SAF_Ext_ImportCert(h, c("TEVO_SM2"), 1, data, sizeof data); }},
        {"SAF_Ext_ImportKeyPair",
         [](SGD_HANDLE h) { return SAF_Ext_ImportKeyPair(h, c("TEVO_SM2"), 0, data, sizeof data); }},
        {"SAF_Ext_CreateMultiUser",
         [](SGD_HANDLE h) { return SAF_Ext_CreateMultiUser(h, nullptr, cfg, sizeof cfg - 1); }},
    };
}

using KeyPairExports = KeyPairTest;

// The handle is good in the first half and each call spoils one argument only, so SAR_IndataErr
// can be laid to that argument.
TEST_F(KeyPairExports, MissingArgumentsAndStaleHandles) {
    startOnFirstDevice();
    uint8_t buf[128], data[8] = {0};
    SGD_UINT32 len = sizeof buf;
    char cfg[] = "<x/>";
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, nullptr, 2, 256, buf, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_SM2"), 2, 256, nullptr, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GenKeyPair(h_, c("TEVO_SM2"), 2, 256, buf, nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, c("TEVO_SM2"), 1, data, 0), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_ImportCert(h_, nullptr, 1, data, sizeof data), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_ImportKeyPair(h_, c("TEVO_SM2"), 0, nullptr, 8), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_CreateMultiUser(h_, nullptr, cfg, 0), SAR_IndataErr);
    for (const char *line : {"SAF_Ext_GenKeyPair indata err \n", "SAF_Ext_ImportCert indata err \n",
                             "SAF_Ext_ImportKeyPair indata err \n", "SAF_Ext_CreateMultiUser indata err \n"})
        EXPECT_TRUE(logHas(line)) << line;

    // The old value is kept to be passed in again after SAF_Finalize, while h_ is cleared so that
    // the fixture no longer holds a finalized handle.
    SGD_HANDLE old = h_;
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;
    for (const auto &[name, call] : everyExport()) {
        EXPECT_EQ(call(old), SAR_ObjErr) << name;
        EXPECT_TRUE(logHas(std::string("\"") + name + "\": hAppHandle is invalid!")) << name;
    }
}

// Without a first device (no connection at start) the first-device
// exports name the handle they miss.
TEST_F(KeyPairExports, WithoutAFirstDevice) {
    ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);
    env_ = std::make_unique<tevo::test::SafTokenEnv>(tevo::pki::standardLayout());
    env_->writeFamilyConfig("test.xml", {0x4});
    // startOnFirstDevice would set the first-device option to 1, so this test starts the library
    // by hand. Both options are set with a null handle, before SAF_Initialize creates the real
    // one.
    SGD_UINT32 mask = 0xFFFF, off = 0;
    ASSERT_EQ(SAF_Config(nullptr, SAF_SET_DEVICE_TYPE_MASK, &mask, sizeof mask), SAR_Ok);
    ASSERT_EQ(SAF_Config(nullptr, SAF_SET_CONNECT_FIRST_DEVICE, &off, sizeof off), SAR_Ok);
    ASSERT_EQ(SAF_Initialize(&h_, c("test.xml")), SAR_Ok) << env_->logText();
    // The handle itself is valid here, hence SAR_NotInitializeErr and not the SAR_ObjErr of a
    // stale handle.
    for (const auto &[name, call] : everyExport()) EXPECT_EQ(call(h_), SAR_NotInitializeErr) << name;
    EXPECT_TRUE(logHas("S_SAF_Ext_GenKeyPair, hSafAppHandle->AppHandle is NULL\n"));
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportCert, hSafAppHandle->AppHandle is NULL\n"));
    // Key-pair import is the one export of the four that reports DeviceHandle; the others report
    // AppHandle.
    EXPECT_TRUE(logHas("S_SAF_Ext_ImportKeyPair, hSafAppHandle->DeviceHandle is NULL\n"));
    EXPECT_TRUE(logHas("S_SAF_Ext_CreateMultiUser, hSafAppHandle->AppHandle is NULL\n"));
}

}  // namespace
