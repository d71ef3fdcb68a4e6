// Injected failures, the call log and the per-file-name store rule.
#include "unit_token.h"

#include "support/test_env.h"
#include "unit_library.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace softskf::test {
namespace {

class ControlsTest : public TokenTest {};

// Returns the result code of the call and drops the state itself, since the tests here only ask
// whether the call was made to fail.
ULONG devState() {
    std::string name = "dev";
    ULONG state = 0;
    return SKF_GetDevState(name.data(), &state);
}

TEST_F(ControlsTest, InjectedFailuresCountDownOrStay) {
    // A count of 2 fails exactly two calls; the third reaches the real function again.
    ASSERT_EQ(SAR_OK, SOFTSKF_FailNext("SKF_GetDevState", SAR_FAIL, 2));
    EXPECT_EQ(static_cast<ULONG>(SAR_FAIL), devState());
    EXPECT_EQ(static_cast<ULONG>(SAR_FAIL), devState());
    EXPECT_EQ(SAR_OK, devState());

    ASSERT_EQ(SAR_OK, SOFTSKF_FailNext("SKF_LockDev", SAR_DEVICE_REMOVED, SOFTSKF_FAIL_ALWAYS));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), SKF_LockDev(dev, 0));
    // A failure set with SOFTSKF_FAIL_ALWAYS never runs out, so the lock below can succeed only
    // after this call.
    ASSERT_EQ(SAR_OK, SOFTSKF_ClearFailures());
    EXPECT_EQ(SAR_OK, SKF_LockDev(dev, 0));
    EXPECT_EQ(SAR_OK, SKF_UnlockDev(dev));

    // A misspelled function name is reported at once, instead of setting a failure that would
    // never occur.
    EXPECT_EQ(static_cast<ULONG>(SAR_INVALIDPARAMERR), SOFTSKF_FailNext("SKF_NoSuchCall", SAR_FAIL, 1));
    EXPECT_EQ(static_cast<ULONG>(SAR_INVALIDPARAMERR), SOFTSKF_FailNext("SKF_LockDev", SAR_FAIL, -2));
}

TEST_F(ControlsTest, CallLogListsCallsInOrder) {
    // SetUp has already connected by now, so its calls are not in the expected log.
    ASSERT_EQ(SAR_OK, SOFTSKF_EnableCallLog(TRUE));
    // The failing call must still be logged, which shows that logging does not depend on the
    // result.
    ASSERT_EQ(SAR_OK, SOFTSKF_FailNext("SKF_OpenApplication", SAR_FAIL, 1));
    HAPPLICATION app = nullptr;
    std::string name = "APP";
    EXPECT_EQ(static_cast<ULONG>(SAR_FAIL), SKF_OpenApplication(dev, name.data(), &app));
    ASSERT_EQ(SAR_OK, SKF_LockDev(dev, 0));
    ASSERT_EQ(SAR_OK, SKF_UnlockDev(dev));
    ULONG len = 0;
    // A null buffer asks for the length, which includes the final zero: the three lines take 20 +
    // 12 + 14 = 46 characters, so 47 here and 1 for an empty log.
    ASSERT_EQ(SAR_OK, SOFTSKF_GetCallLog(nullptr, &len));
    std::string log(len, '\0');
    // A variable of its own, so that len keeps the full size for the call after the refused one.
    ULONG small = 3;
    EXPECT_EQ(static_cast<ULONG>(SAR_BUFFER_TOO_SMALL), SOFTSKF_GetCallLog(log.data(), &small));
    ASSERT_EQ(SAR_OK, SOFTSKF_GetCallLog(log.data(), &len));
    EXPECT_STREQ("SKF_OpenApplication\nSKF_LockDev\nSKF_UnlockDev\n", log.c_str());
    ASSERT_EQ(SAR_OK, SOFTSKF_ClearCallLog());
    ASSERT_EQ(SAR_OK, SOFTSKF_GetCallLog(nullptr, &len));
    EXPECT_EQ(1u, len);
}

// A copy of the driver under another name reads its own store variable and
// takes SOFTSKF_FAIL / SOFTSKF_CALL_LOG from the environment when loaded.
TEST_F(ControlsTest, DriverCopyUsesItsOwnStoreAndEnvironmentControls) {
    std::string dir = tevo::test::makeTempDir("softskf-copy");
    std::string copy = dir + "/" SOFTSKF_TEST_COPY_NAME("softskf_b"), otherStore = dir + "/store-b",
                log = dir + "/calls.txt";
#if defined(_WIN32)
    const std::string original = tevo::test::binDir() + "/softskf.dll", variable = "SOFTSKF_STORE_SOFTSKF_B";
#else
    const std::string original = tevo::test::libDir() + "/libsoftskf.so", variable = "SOFTSKF_STORE_LIBSOFTSKF_B";
#endif
    std::error_code copied;
    // A real copy is needed: loading the original path again would give the library that is
    // already in the process, with its state.
    std::filesystem::copy_file(original, copy, copied);
    ASSERT_FALSE(copied) << copied.message();
    ASSERT_EQ(0, util(otherStore, "create-device --name devB"));
    ::setenv(variable.c_str(), otherStore.c_str(), 1);
    ::setenv("SOFTSKF_FAIL", "SKF_GetDevState:0x0A000003:1,SKF_ConnectDev:0x0A000023:-1", 1);
    ::setenv("SOFTSKF_CALL_LOG", log.c_str(), 1);
    std::string error;
    // The variables must be set before this, and the copy keeps what it read, so they can be unset
    // right after.
    void *lib = openLibraryCopy(copy, &error);
    ::unsetenv("SOFTSKF_FAIL");
    ::unsetenv("SOFTSKF_CALL_LOG");
    // Checked only after the unsetenv calls, so that a failed load does not leave the controls set
    // for later tests.
    ASSERT_NE(nullptr, lib) << error;
    // Functions of the copy are reached only through these pointers; a direct call goes to the
    // linked driver.
    auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(librarySymbol(lib, "SKF_EnumDev"));
    auto getState = reinterpret_cast<PFN_SKF_GetDevState>(librarySymbol(lib, "SKF_GetDevState"));
    auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(librarySymbol(lib, "SKF_ConnectDev"));
    ASSERT_TRUE(enumDev && getState && connect);

    char list[64] = {};
    ULONG size = sizeof list;
    ASSERT_EQ(SAR_OK, enumDev(TRUE, list, &size));
    EXPECT_STREQ("devB", list);
    std::string name = "devB";
    ULONG state = 0;
    // Each entry of SOFTSKF_FAIL is a function, a code and a count. The count of 1 is used up
    // here, so the next call gives the real state, whereas the -1 on SKF_ConnectDev does not run
    // out.
    EXPECT_EQ(static_cast<ULONG>(SAR_NOTSUPPORTYETERR), getState(name.data(), &state));
    EXPECT_EQ(SAR_OK, getState(name.data(), &state));
    EXPECT_EQ(static_cast<ULONG>(DEV_PRESENT_STATE), state);
    DEVHANDLE h = nullptr;
    EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), connect(name.data(), &h));
    closeLibraryCopy(lib);
    EXPECT_EQ("SKF_EnumDev\nSKF_GetDevState\nSKF_GetDevState\nSKF_ConnectDev\n", tevo::test::readFile(log));

    // The linked driver still sees its own store and no injected failures.
    EXPECT_EQ(SAR_OK, devState());
}

}  // namespace
}  // namespace softskf::test
