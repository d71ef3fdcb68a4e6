#include "base/placeholders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using tevo::base::expandPlaceholders;

class PlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TEVO_COMMON_APPDATA", "/data/common", 1);
        ::setenv("XDG_DATA_HOME", "/home/u/AppData/Local/share", 1);
        ::setenv("TMPDIR", "/scratch/tmp/", 1);
    }
};

TEST_F(PlaceholderTest, Table) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"{commonappdata}/TEVO/log/a.log", "/data/common/TEVO/log/a.log"},
        {"{commonappdata}/x/{commonappdata}", "/data/common/x//data/common"},
        {"{tmp}/file.txt", "/scratch/tmp/file.txt"},  // the folder's final separator is dropped
        {"{locallow}/cache", "/home/u/AppData/LocalLow/cache"},
        {"/plain/path", "/plain/path"},
        // The first kind in the fixed order decides; the others stay as they are.
        {"{tmp}/{commonappdata}", "{tmp}//data/common"},
        {"{locallow}{tmp}", "/home/u/AppData/LocalLow{tmp}"},
    };
    for (const Case &c : cases) {
        auto got = expandPlaceholders(std::string(c.in));
        ASSERT_TRUE(got.has_value()) << c.in;
        EXPECT_EQ(*got, c.out) << c.in;
    }
}

TEST_F(PlaceholderTest, LocalLowWithoutLocalLeavesTheDestination) {
    ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);  // "local", not "Local"
    EXPECT_FALSE(expandPlaceholders(std::string("{locallow}/x")).has_value());
    char dst[260] = "untouched";
    EXPECT_TRUE(expandPlaceholders("{locallow}/x", dst, sizeof dst));
    EXPECT_STREQ(dst, "untouched");
}

TEST_F(PlaceholderTest, DefaultsWithoutEnvironment) {
    ::unsetenv("TMPDIR");
    ::unsetenv("TEVO_COMMON_APPDATA");
    EXPECT_EQ(*expandPlaceholders(std::string("{tmp}/f")), "/tmp/f");
    EXPECT_EQ(*expandPlaceholders(std::string("{commonappdata}/f")), "/var/lib/f");
}

TEST_F(PlaceholderTest, BufferFormRefusesWhatDoesNotFit) {
    char dst[16] = "keep";
    EXPECT_FALSE(expandPlaceholders("{commonappdata}/long/path", dst, sizeof dst));
    EXPECT_STREQ(dst, "keep");
    char ok[64];
    EXPECT_TRUE(expandPlaceholders("{tmp}/a", ok, sizeof ok));
    EXPECT_STREQ(ok, "/scratch/tmp/a");
}

}  // namespace
