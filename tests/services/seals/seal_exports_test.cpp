// The seal exports' checks, the providers without a reader here, and the
// SZCA seal file on an SKF device (our software token).
#include <cstdlib>
#include <string>

#include "services/seals/seal_test.h"

namespace seal_test {
namespace {

using saf_test::u;

// For SAF parameters declared as plain `char *`. The pointer is valid while the string lives, and
// the callee must not write through it.
char *c(const std::string &s) { return const_cast<char *>(s.c_str()); }

// Two levels of refusal: a null pointer or zero name length gives SAR_IndataErr, while a handle
// that is non-null but not the library's gives SAR_ObjErr.
TEST_F(SealTest, ChecksArgumentsAndHandle) {
    // The local variable hides the fixture's method of the same name, hence `this->`.
    const std::string &name = this->name("TEVO_SM2");
    uint8_t out[16];
    SGD_UINT32 len = sizeof out;
    EXPECT_EQ(SAF_ReadStampData(h_, u(name), name.size(), 2, 0, nullptr, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_ReadStampData(h_, u(name), name.size(), 2, 0, out, nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_ReadStampData(h_, u(name), 0, 2, 0, out, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_ReadStampData(nullptr, u(name), name.size(), 2, 0, out, &len), SAR_IndataErr);
    EXPECT_TRUE(logHas("SAF_ReadStampData indata err \n"));
    // Its address serves as a non-null pointer that the library never handed out as a handle.
    int other = 0;
    EXPECT_EQ(SAF_ReadStampData(&other, u(name), name.size(), 2, 0, out, &len), SAR_ObjErr);
    EXPECT_TRUE(logHas("\"SAF_ReadStampData\": hAppHandle is invalid!"));

    SGD_UINT32 count = 0;
    EXPECT_EQ(SAF_SealGetCount(h_, 0, nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_SealGetCount(nullptr, 0, &count), SAR_IndataErr);
    EXPECT_TRUE(logHas("SAF_SealGetCount indata err \n"));
    EXPECT_EQ(SAF_SealGetCount(&other, 0, &count), SAR_ObjErr);
    EXPECT_TRUE(logHas("\"SAF_SealGetCount\": hAppHandle is invalid!"));
}

TEST_F(SealTest, UnknownProviderAndBjcaFailCleanly) {
    for (SGD_UINT32 provider : {0u, 1u, 5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(readStamp(provider, 0, nullptr), SAR_TspRequestErr) << provider;
        // Checked inside the loop because readStamp refills the buffer on every call.
        EXPECT_TRUE(untouchedFrom(0));
    }
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, DeviceProvider not exist \n"));
    // The inner code -12 is kept in the log; the caller sees SAR_TspRequestErr.
    EXPECT_TRUE(logHas("SAF_ReadStampData, S_SAF_ReadStampData rv = -12\n"));

    // Without this, lines from the unknown providers above would still be in the log for the BJCA
    // checks to search.
    env_->clearLog();
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_BJCA, 0, nullptr), SAR_TspRequestErr);
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_TRUE(logHas("BJcaSealGetSealData,CLSIDFromProgID error!\n")) << env_->logText();
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, BJcaSealGetSealData rv=-12\n")) << env_->logText();
}

// The last device of type 304: the SZCA seal is a file of the container's
// application on the SKF device.
class SkfSealFileTest : public SealTest {
protected:
    // The order matters: the library is started, the variable is set, and the enumeration then
    // picks it up. A failed assertion here keeps the test body from running.
    void SetUp() override {
        SealTest::SetUp();
        ::setenv("TEVO_KEYHISTORY_LAST", "304:0", 1);
        SGD_USR_CERT_ENUMLIST list;  // the enumeration takes the last device again
        ASSERT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
    }
    // Creates the file at exactly the size of its data and fills it from offset 0. Both rights are
    // open to anyone, so reading the seal back needs no login. A failed assertion leaves this
    // helper alone: the test is marked failed, but its body goes on.
    void writeFile(const char *file, const std::string &data) {
        const std::string &name = this->name("TEVO_SM2");
        ASSERT_EQ(SAF_Ext_CreateFile(h_, c(name), c(file), data.size(), SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT),
                  SAR_Ok)
            << env_->logText();
        ASSERT_EQ(SAF_Ext_WriteFile(h_, c(name), c(file), 0, u(data), data.size()), SAR_Ok) << env_->logText();
    }
};

// File "A" must be passed over for its name, and SZSEAL_01 chosen ahead of SZSEAL_02.
TEST_F(SkfSealFileTest, ReadsTheFirstSealFileWithinItsCapacity) {
    writeFile("A", "not a seal");
    const std::string seal(300, 'S');
    writeFile("SZSEAL_01", seal);
    writeFile("SZSEAL_02", "a later seal");
    SGD_UINT32 len = 0;
    Bytes got;
    // The capacity equals the seal's 300 bytes, so an exact fit must be accepted; the guard bytes
    // behind it show an overrun.
    ASSERT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &got, seal.size(), &len), SAR_Ok) << env_->logText();
    EXPECT_EQ(got, bytesOf(seal));
    EXPECT_TRUE(untouchedFrom(seal.size()));

    // With room for 10 bytes the read is refused whole: nothing is copied, and the length comes
    // back as 300 so that the caller can size a new buffer.
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr, 10, &len), SAR_IndataErr);
    EXPECT_EQ(len, seal.size());
    EXPECT_TRUE(untouchedFrom(0));
}

TEST_F(SkfSealFileTest, FailuresOfTheDeviceFile) {
    // Gives the enumeration a file to return, so the failure is about the missing name and not an
    // empty device.
    writeFile("A", "not a seal");
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr), SAR_TspRequestErr);
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, SKF_EnumFiles no file named SZSEAL_")) << env_->logText();
    EXPECT_TRUE(logHas("SAF_ReadStampData, S_SAF_ReadStampData rv = 33555730\n")) << env_->logText();  // 0x02000512

    // The marker sits in the middle of this name, so a match at any position counts, not just a
    // prefix.
    writeFile("X_SZSEAL_9", "the seal");
    // The failures are injected from the last step of the read back to the first. The log is not
    // cleared in between, but each check looks for a different SKF function's line.
    failNext("SKF_ReadFile", SAR_FAIL);
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr), SAR_TspRequestErr);
    // FileSize:8 is the length of "the seal", so the size was already known when the read failed.
    EXPECT_TRUE(logHas("S_SAF_ReadStampData SKF_ReadFile [0x0A000001] [X_SZSEAL_9] FileSize:8\n"))
        << env_->logText();
    failNext("SKF_GetFileInfo", SAR_FAIL);
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr), SAR_TspRequestErr);
    EXPECT_TRUE(logHas("S_SAF_ReadStampData SKF_GetFileInfo [X_SZSEAL_9] [0x0A000001]\n")) << env_->logText();
    failNext("SKF_EnumFiles", SAR_FAIL);
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr), SAR_TspRequestErr);
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, SKF_EnumFiles rv = 0x0A000001\n")) << env_->logText();

    // No failure is armed any more, and the earlier ones must not have left anything behind that
    // blocks a normal read.
    Bytes got;
    ASSERT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &got), SAR_Ok) << env_->logText();
    EXPECT_EQ(got, bytesOf("the seal"));

    uint8_t out[16];
    SGD_UINT32 len = sizeof out;
    // readStamp always uses the fixture's own container, so another name needs a direct call. The
    // check below ends at "rv = " and leaves the code open.
    const std::string noDriver = "TEVO_SM2_T9_D0";
    EXPECT_EQ(SAF_ReadStampData(h_, u(noDriver), noDriver.size(), SAF_SEAL_PROVIDER_SZCA, 0, out, &len),
              SAR_TspRequestErr);
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, GetIndexFromContainerName rv = ")) << env_->logText();
}

// Run by its own CTest entry, with no vendor library on the loader's path.
class WithoutVendorLibraries : public SealTest {
protected:
    void SetUp() override {
        // Tests for presence alone, so even an empty value enables the test. Skipping comes first,
        // before the library is started for nothing.
        if (!std::getenv("TEVO_SEALS_NO_VENDOR")) GTEST_SKIP() << "needs the path without vendor libraries";
        SealTest::SetUp();
    }
};

TEST_F(WithoutVendorLibraries, EveryVendorReaderFails) {
    SGD_UINT32 count = 0;
    EXPECT_EQ(SAF_SealGetCount(h_, 0, &count), SAR_TspResponseErr);
    // Matched as logged: the line carries the read operation's name although just the count has
    // run so far.
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, NETCA_LOADDLLS_FAIL---->Netca_SignSeal.dll \n")) << env_->logText();
    EXPECT_TRUE(logHas("SAF_SealGetCount, S_SAF_SealGetCount rv = -1\n")) << env_->logText();
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_NETCA, 0, nullptr), SAR_TspRequestErr);
    EXPECT_TRUE(logHas("SAF_ReadStampData, S_SAF_ReadStampData rv = -1\n")) << env_->logText();
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr), SAR_TspRequestErr);
    EXPECT_TRUE(logHas("loadLibrary->LoadLibrary Failed, LastError: ")) << env_->logText();
    // Covers the SZCA read alone, since readStamp refilled the buffer after the NETCA one.
    EXPECT_TRUE(untouchedFrom(0));
}

}  // namespace
}  // namespace seal_test
