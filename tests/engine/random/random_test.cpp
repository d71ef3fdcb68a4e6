// The engine's random bytes: limits, and that the output is not constant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <vector>

#include "base/engine_log.h"
#include "engine/random/random.h"
#include "support/test_env.h"

using namespace tevo::engine;

TEST(Random, LimitsAndFreshness) {
    std::vector<uint8_t> a(kEngineMaxRandomLen), b(kEngineMaxRandomLen);
    ASSERT_EQ(kOk, TEVO_Openssl_GenRandom(kEngineMaxRandomLen, a.data()));
    ASSERT_EQ(kOk, TEVO_Openssl_GenRandom(32, b.data()));
    EXPECT_NE(0, std::memcmp(a.data(), b.data(), 32));
    // Every byte value shows up in almost a megabyte of random output.
    std::vector<int> seen(256);
    for (uint8_t v : a) seen[v] = 1;
    EXPECT_EQ(256, std::count(seen.begin(), seen.end(), 1));
    // Zero bytes: success, nothing written.
    uint8_t untouched = 0xA5;
    EXPECT_EQ(kOk, TEVO_Openssl_GenRandom(0, &untouched));
    EXPECT_EQ(0xA5, untouched);
}

TEST(Random, RefusedAndLogged) {
    std::string appData = tevo::test::freshCommonAppData();
    tevo::elog::resetPathForTest();
    std::vector<uint8_t> buf(16);
    EXPECT_EQ(kErrArgument, TEVO_Openssl_GenRandom(kEngineMaxRandomLen + 1, buf.data()));
    EXPECT_EQ(kErrArgument, TEVO_Openssl_GenRandom(16, nullptr));
    std::string log = tevo::test::readLog(appData + "/TEVO/log/tevo_openssl_api.log");
    std::string line = "# ******>TEVO_Openssl_GenRandom, rv = -501:0xFFFFFE0B\n";
    EXPECT_EQ(line + line, std::regex_replace(log, std::regex("File [^;]*/random\\.cpp; Line [0-9]+ "), ""));
}
