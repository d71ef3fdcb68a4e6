// Without the legacy key library the legacy timestamp exports fail (after
// their size answers, which need no library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "saf.h"
#include "support/test_env.h"

namespace {

TEST(LegacyLibraryAbsent, TimestampsFail) {
    const std::string appData = tevo::test::freshCommonAppData(true);
    // The log paths are dropped and chosen again once the fresh directory exists, because the test
    // reads its log from there.
    tevo::log::resetPathsForTest();
    tevo::log::setDefaultPaths();
    std::vector<uint8_t> out(8192);
    SGD_UINT32 len = 0;
    // A null output only asks for the size: len goes from 0 to 8192, the size of out.
    EXPECT_EQ(SAF_Ext_TspGetTime(nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 8192u);
    len = static_cast<SGD_UINT32>(out.size());
    EXPECT_EQ(SAF_Ext_TspGetTime(out.data(), &len), SAR_UnknownErr);
    const std::string s = "stamp", d = "data", c = "cert";
    // These exports take their inputs as integer addresses, so the named strings must outlive the
    // calls.
    const auto p = [](const std::string &x) { return reinterpret_cast<uintptr_t>(x.data()); };
    EXPECT_EQ(SAF_Ext_TspVerifyStamp(p(s), s.size(), p(d), d.size(), p(c), c.size(), out.data(), &len),
              SAR_UnknownErr);
    EXPECT_EQ(SAF_Ext_TspVerifyFileStamp(p(s), s.size(), p(d), d.size(), p(c), c.size(), out.data(), &len),
              SAR_UnknownErr);
    const std::string log = tevo::test::readLog(appData + "/TEVO/log/tevo_client_saf.log");
    // The log shows the inner result, 0xFFFFFFFF, whereas the caller receives SAR_UnknownErr.
    EXPECT_NE(log.find("SAF_Ext_TspGetTime, DO_AppGetTime rv = 0xFFFFFFFF\n"), std::string::npos) << log;
    EXPECT_NE(log.find("SAF_Ext_TspVerifyStamp, DO_TspVerifyStamp rv = 0xFFFFFFFF\n"), std::string::npos);
    EXPECT_NE(log.find("SAF_Ext_TspVerifyFileStamp, DO_TspVerifyFileStamp rv = 0xFFFFFFFF\n"), std::string::npos);
}

}  // namespace
