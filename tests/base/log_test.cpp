/*
 * Checks the main log through the file it leaves on disk: where the file lies, the prefix of each
 * level, the hex dump form, and what happens when the folder or file is gone. The fixture points
 * the common folder at a fresh directory, forgets the stored paths and sets them again before each
 * test. That order matters, because setting the default paths does nothing while paths are already
 * set.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/test_env.h"

namespace {

using tevo::test::freshCommonAppData;
using tevo::test::readLog;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { start(true); }
    // A test may call this again to replace the folder SetUp made; dir_ then follows the new one.
    void start(bool withFolder) {
        dir_ = freshCommonAppData(withFolder);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
    }
    std::string logText() { return readLog(dir_ + "/TEVO/log/tevo_client_saf.log"); }
    std::string dir_;
};

TEST_F(LogTest, DefaultPathsComeFromTheCommonFolder) {
    EXPECT_EQ(tevo::log::mainLogPath(), dir_ + "/TEVO/log/tevo_client_saf.log");
    EXPECT_EQ(tevo::log::configFolder(), dir_ + "/TEVO/config/");
    // Already set: a second call changes nothing.
    ::setenv("TEVO_COMMON_APPDATA", "/elsewhere", 1);
    tevo::log::setDefaultPaths();
    EXPECT_EQ(tevo::log::mainLogPath(), dir_ + "/TEVO/log/tevo_client_saf.log");
}

TEST_F(LogTest, ReportPrefixesAndLevels) {
    tevo::log::report(3, "C:\\src\\saf\\saf_api.cpp", 120, "SAF_Login indata err \n");
    tevo::log::report(1, "/home/b/src/frame.cpp", 7, "value %d\n", 42);
    // 2 | 4 is 6, whose low two bits are 2, so the line comes out as WAR. With a null source the
    // file and line brackets are both left out, not written empty.
    tevo::log::report(2 | 4, nullptr, 0, "no source\n");  // only the low bits select the level
    tevo::log::report(0, "x.cpp", 1, "verbose\n");
    const std::regex expected(
        R"(\[ERR\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[saf_api\.cpp\]\[120\] SAF_Login indata err \n)"
        R"(\[IFO\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[frame\.cpp\]\[7\] value 42\n)"
        R"(\[WAR\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] no source\n)"
        R"(\[VER\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[x\.cpp\]\[1\] verbose\n)");
    // regex_match has to cover the whole file, so an extra line or a changed order fails as well.
    EXPECT_TRUE(std::regex_match(logText(), expected)) << logText();
}

TEST_F(LogTest, DateIsLocalTime) {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tevo::log::report(3, "a.cpp", 1, "x\n");
    char day[48];
    std::snprintf(day, sizeof day, "%d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // The 17 characters are "[ERR][" (6), the date (10) and the blank before the time (1).
    EXPECT_EQ(logText().substr(0, 17), std::string("[ERR][") + day + " ");
}

TEST_F(LogTest, HexDump) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    tevo::log::hexDump("pdata", bytes, sizeof bytes);
    // A null pointer is accepted with length 0, and the line still ends with its count.
    tevo::log::hexDump("empty", nullptr, 0);
    EXPECT_EQ(logText(), "pdata = 00 AB 7F [3]\nempty = [0]\n");
}

TEST_F(LogTest, MissingFolderWritesNothingAndDoesNotCreateIt) {
    start(false);
    tevo::log::report(3, "a.cpp", 1, "lost\n");
    tevo::log::hexDump("pdata", "a", 1);
    EXPECT_FALSE(tevo::test::fileExists(dir_ + "/TEVO"));
}

TEST_F(LogTest, EveryReportReopensTheFile) {
    tevo::log::report(3, "a.cpp", 1, "one\n");
    // If the log kept its file open, the second line would go to the removed file and logText()
    // would not find it.
    std::remove((dir_ + "/TEVO/log/tevo_client_saf.log").c_str());
    tevo::log::report(3, "a.cpp", 2, "two\n");
    std::string text = logText();
    EXPECT_EQ(text.find("one"), std::string::npos);
    EXPECT_NE(text.find("[a.cpp][2] two\n"), std::string::npos);
}

TEST_F(LogTest, LongMessagesAreWrittenWhole) {
    // 5000 characters are meant to outgrow a fixed formatting buffer; a cut message would lose the
    // final newline searched for below.
    std::string big(5000, 'z');
    tevo::log::report(3, "a.cpp", 1, "%s\n", big.c_str());
    EXPECT_NE(logText().find(big + "\n"), std::string::npos);
}

}  // namespace
