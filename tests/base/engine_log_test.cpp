/*
 * Checks the text the engine log writes, by calling its functions and comparing the whole log file
 * or searching it. Each test starts with a fresh common folder and a forgotten log path, since the
 * log otherwise keeps the first path it worked out for the life of the process. The expected
 * strings are exact, so a change to spacing or number format in the log shows up here.
 */
#include "base/engine_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/test_env.h"

namespace {

class EngineLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tevo::test::freshCommonAppData(true);
        // This has to follow the new folder: the next record works out the path again and must
        // find the new environment.
        tevo::elog::resetPathForTest();
    }
    std::string text() { return tevo::test::readLog(dir_ + "/TEVO/log/tevo_openssl_api.log"); }
    std::string dir_;
};

TEST_F(EngineLogTest, RecordKinds) {
    tevo::elog::result("/src/engine/sm2.cpp", 88, "******>TEVO_Openssl_SM2_Verify, rv = ", -501);
    tevo::elog::result("/src/engine/sm4.cpp", 9, " ======> TEVO_DAL_SSF33EncUpdate error, rv = ", -160);
    tevo::elog::note("/src/engine/sm4.cpp", 10, " ======> SMS4AcquireContext not enough memory");
    const uint8_t b[] = {1, 2};
    tevo::elog::hexDump("pdata", b, 2);
    // A result is written in decimal and then as its 32-bit two's complement pattern: -501 is
    // 0x100000000 - 0x1F5 = 0xFFFFFE0B. The blank that opens a message is kept, which gives two
    // blanks after the '#'.
    EXPECT_EQ(text(),
              "File /src/engine/sm2.cpp; Line 88 # ******>TEVO_Openssl_SM2_Verify, rv = -501:0xFFFFFE0B\n"
              "File /src/engine/sm4.cpp; Line 9 #  ======> TEVO_DAL_SSF33EncUpdate error, rv = -160:0xFFFFFF60\n"
              "File /src/engine/sm4.cpp; Line 10 #  ======> SMS4AcquireContext not enough memory\n"
              "pdata = 01 02 [2]\n");
}

TEST_F(EngineLogTest, MessageLinesUseTheMainFormatWithErr) {
    tevo::elog::message("C:\\x\\tevo_openssl_api.cpp", 12, "TEVO_Openssl_DER2GOA_RSAPubkey, d2i_RSAPublicKey error \n");
    EXPECT_TRUE(std::regex_match(
        text(), std::regex(R"(\[ERR\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[tevo_openssl_api\.cpp\]\[12\] )"
                           R"(TEVO_Openssl_DER2GOA_RSAPubkey, d2i_RSAPublicKey error \n)")))
        << text();
}

TEST_F(EngineLogTest, MacroUsesCallerFileAndLine) {
    TEVO_ELOG_RV("calculateZ_a", -1);
    std::string t = text();
    // The line number is left out of the comparison, so that edits above the macro call do not
    // break the test.
    EXPECT_NE(t.find(std::string("File ") + __FILE__ + "; Line "), std::string::npos);
    EXPECT_NE(t.find("# ******>calculateZ_a, rv = -1:0xFFFFFFFF\n"), std::string::npos);
}

TEST_F(EngineLogTest, PathIsExpandedOnceAndKept) {
    tevo::elog::note("a", 1, "first");
    // The environment now names another folder, but the first note has already fixed the path. The
    // second note must land in the old folder, which text() still reads through dir_.
    std::string other = tevo::test::freshCommonAppData(true);
    tevo::elog::note("a", 2, "second");
    EXPECT_NE(text().find("second"), std::string::npos);
    EXPECT_FALSE(tevo::test::fileExists(other + "/TEVO/log/tevo_openssl_api.log"));
}

}  // namespace
