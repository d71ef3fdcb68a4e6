/*
 * Checks how path placeholders are replaced by system folders, in the form that returns an
 * optional string and in the form that fills a caller's buffer. The fixture sets the environment
 * variables the folders come from, so the results are known in advance. The two forms differ on
 * failure: the optional comes back empty, while the buffer form leaves the destination alone and
 * can still return true.
 */
#include "base/placeholders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include "platform/folders.h"
#endif

namespace {

using tevo::base::expandPlaceholders;

#if defined(_WIN32)
// The system's folders: the temporary folder follows %TMP%; the local
// application-data folder is the shell's (...\AppData\Local).
const std::string kTmp = "C:\\scratch\\tmp";
// The expected folder is made by appending to the final "Local", so "...\Local" becomes
// "...\LocalLow". The check before it makes sure that the name really ends that way.
std::string localLow() {
    const std::string local = tevo::platform::localAppDataFolder();
    EXPECT_TRUE(local.size() >= 6 && local.compare(local.size() - 6, 6, "\\Local") == 0) << local;
    return local + "Low";
}
#else
const std::string kTmp = "/scratch/tmp";
// Follows from the XDG_DATA_HOME of SetUp: the path is cut after its "Local" part, which drops
// "/share", and "Low" is added.
std::string localLow() { return "/home/u/AppData/LocalLow"; }
#endif

class PlaceholderTest : public ::testing::Test {
protected:
    // The temporary folder is set with a final separator on purpose, so that the table can show it
    // being dropped.
    void SetUp() override {
        ::setenv("TEVO_COMMON_APPDATA", "/data/common", 1);
#if defined(_WIN32)
        ::setenv("TMP", (kTmp + "\\").c_str(), 1);
        ::setenv("TEMP", (kTmp + "\\").c_str(), 1);
#else
        ::setenv("XDG_DATA_HOME", "/home/u/AppData/Local/share", 1);
        ::setenv("TMPDIR", "/scratch/tmp/", 1);
#endif
    }
};

TEST_F(PlaceholderTest, Table) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"{commonappdata}/TEVO/log/a.log", "/data/common/TEVO/log/a.log"},
        {"{commonappdata}/x/{commonappdata}", "/data/common/x//data/common"},
        {"{tmp}/file.txt", kTmp + "/file.txt"},  // the folder's final separator is dropped
        {"{locallow}/cache", localLow() + "/cache"},
        {"/plain/path", "/plain/path"},
        // The first kind in the fixed order decides; the others stay as they are.
        {"{tmp}/{commonappdata}", "{tmp}//data/common"},
        {"{locallow}{tmp}", localLow() + "{tmp}"},
    };
    // One call replaces a single kind of placeholder, at each place it occurs. In
    // "{tmp}/{commonappdata}" the common folder is chosen first, so {tmp} stays as text. The
    // double slash in the results is the path's own slash followed by the one that opens the
    // folder.
    for (const Case &c : cases) {
        auto got = expandPlaceholders(c.in);
        ASSERT_TRUE(got.has_value()) << c.in;
        EXPECT_EQ(*got, c.out) << c.in;
    }
}

TEST_F(PlaceholderTest, LocalLowWithoutLocalLeavesTheDestination) {
#if defined(_WIN32)
    GTEST_SKIP() << "the local application-data folder is the shell's here; no environment variable renames it";
#endif
    ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);  // "local", not "Local"
    EXPECT_FALSE(expandPlaceholders(std::string("{locallow}/x")).has_value());
    char dst[260] = "untouched";
    // True does not mean that something was written here: the folder could not be worked out and
    // dst keeps its old text. A caller that needs to know must use the optional form.
    EXPECT_TRUE(expandPlaceholders("{locallow}/x", dst, sizeof dst));
    EXPECT_STREQ(dst, "untouched");
}

TEST_F(PlaceholderTest, DefaultsWithoutEnvironment) {
#if defined(_WIN32)
    GTEST_SKIP() << "the defaults checked are the Linux folders (/tmp, /var/lib); Windows takes the system's";
#endif
    ::unsetenv("TMPDIR");
    ::unsetenv("TEVO_COMMON_APPDATA");
    EXPECT_EQ(*expandPlaceholders(std::string("{tmp}/f")), "/tmp/f");
    EXPECT_EQ(*expandPlaceholders(std::string("{commonappdata}/f")), "/var/lib/f");
}

TEST_F(PlaceholderTest, BufferFormRefusesWhatDoesNotFit) {
    char dst[16] = "keep";
    // The expanded path "/data/common/long/path" has 22 characters and needs 23 bytes with its
    // zero, against 16 in dst. Nothing is written, not even a shortened path.
    EXPECT_FALSE(expandPlaceholders("{commonappdata}/long/path", dst, sizeof dst));
    EXPECT_STREQ(dst, "keep");
    char ok[64];
    EXPECT_TRUE(expandPlaceholders("{tmp}/a", ok, sizeof ok));
    EXPECT_EQ(std::string(ok), kTmp + "/a");
}

}  // namespace
