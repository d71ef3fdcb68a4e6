// SAF_GenRandom from the first connected device of the software token.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "saf.h"
#include "softskf_test.h"
#include "support/saf_token_env.h"

namespace {

using tevo::test::SafTokenEnv;

// A failed ASSERT leaves only this helper; the calling test goes on.
void setWord(SGD_UINT32 type, SGD_UINT32 value) {
    ASSERT_EQ(SAF_Config(nullptr, type, &value, sizeof value), SAR_Ok);
}

// Calls `get` twice: with a null buffer to learn the size, then to fill a string of that size.
std::string callLog(PFN_SOFTSKF_GetCallLog get) {
    ULONG n = 0;
    get(nullptr, &n);
    std::string s(n, '\0');
    get(s.data(), &n);
    return s;
}

TEST(SafGenRandomDevice, DrawsFromDeviceZeroWithoutFallback) {
    SafTokenEnv env;
    env.writeFamilyConfig("test.xml", {0x1});
    setWord(SAF_SET_CONNECT_FIRST_DEVICE, 1);
    SGD_HANDLE h = nullptr;
    ASSERT_EQ(SAF_Initialize(&h, const_cast<char *>("test.xml")), SAR_Ok) << env.logText();
    // Logging and failures are switched on in the driver copy tagged 0x1, the same flag the
    // configuration above was written with.
    const std::string drv = env.driverCopy(tevo::test::flagTag(0x1));
    auto enableLog = reinterpret_cast<PFN_SOFTSKF_EnableCallLog>(env.driverSymbol(drv, "SOFTSKF_EnableCallLog"));
    auto getLog = reinterpret_cast<PFN_SOFTSKF_GetCallLog>(env.driverSymbol(drv, "SOFTSKF_GetCallLog"));
    auto failNext = reinterpret_cast<PFN_SOFTSKF_FailNext>(env.driverSymbol(drv, "SOFTSKF_FailNext"));
    enableLog(TRUE);

    std::vector<uint8_t> buf(64);
    ASSERT_EQ(SAF_GenRandom(64, buf.data()), SAR_Ok);
    // The three names must be adjacent, which shows the draw happening between lock and unlock
    // with no other logged call in between.
    EXPECT_NE(callLog(getLog).find("SKF_LockDev\nSKF_GenRandom\nSKF_UnlockDev\n"), std::string::npos);

    // A device failure is reported, not covered by software random.
    failNext("SKF_GenRandom", SAR_FAIL, 1);
    EXPECT_EQ(SAF_GenRandom(64, buf.data()), SAR_NotLoginErr);
    failNext("SKF_LockDev", SAR_FAIL, 1);
    EXPECT_EQ(SAF_GenRandom(64, buf.data()), SAR_ObjErr);
    // SAR_Ok here also shows that the failures injected before do not carry over: both the lock
    // and the draw succeed again.
    failNext("SKF_UnlockDev", SAR_FAIL, 1);  // only logged
    EXPECT_EQ(SAF_GenRandom(64, buf.data()), SAR_Ok);
    const std::string log = env.logText();
    // SAR_FAIL appears in the log as 0x0A000001. The texts are matched literally, including the
    // quotes around the function name, which the lock and unlock lines have and the draw line
    // lacks.
    EXPECT_NE(log.find("S_SAF_GenRandom, SKF_GenRandom rv = 0x0A000001"), std::string::npos) << log;
    EXPECT_NE(log.find("\"S_SAF_GenRandom\", SKF_LockDev rv = 0x0A000001"), std::string::npos) << log;
    EXPECT_NE(log.find("\"S_SAF_GenRandom\", SKF_UnlockDev rv = 0x0A000001 nDeviceTypeIndex = 0 nDeviceIndex = 0"),
              std::string::npos)
        << log;
    EXPECT_EQ(SAF_Finalize(h), SAR_Ok);
}

}  // namespace
