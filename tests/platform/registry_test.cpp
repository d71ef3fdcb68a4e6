/*
 * Exercises a registry substitute that keeps keys and string values in an INI-style text file,
 * driving xreg_query_string, xreg_set_string and registryFilePath against files in temporary
 * folders. The fixture points TEVO_REGISTRY_FILE at a path before each test; a test then writes
 * the file itself, leaves it absent, lets the writer create it, or unsets the variable to reach
 * the default location. That file is what carries a value from a set to a later query, so the path
 * must be settled before the first call. The result codes tell a key that does not open from a
 * value that cannot be returned as text.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_env.h"

namespace tevo::platform {
namespace {

const char kMiddleware[] = "SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\TevoMiddleware";

// The outer pair of quotes is stripped and the text between them kept as it is, so Quoted reads
// back as two blanks, the word spaced and one quote. Quotes also keep Typed a string although it
// starts with dword:, while the unquoted Count and Blob are not strings. Blanks around an unquoted
// name or value are dropped.
const char kRegistryText[] =
    "; installer values\r\n"
    "[SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\TevoMiddleware]\r\n"
    "CurrVer=3.2.1\r\n"
    "Count=dword:0000002A\r\n"
    "Blob=hex:01,02\r\n"
    "\r\n"
    "[software\\bjca\\installpath]\r\n"
    "  InstallPath =  /opt/bjca  \r\n"
    "Quoted=\"  spaced \"\"\r\n"
    "Typed=\"dword:1\"\r\n"
    "@=default text\r\n"
    "Empty=\r\n"
    "[SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\TevoMiddleware]\r\n"
    "Later=yes\r\n";

class Registry : public ::testing::Test {
protected:
    // Only the path is set here. The file does not exist until a test writes it, which
    // MissingFileDoesNotOpenAnyKey depends on.
    void SetUp() override {
        file_ = test::makeTempDir("registry") + "/registry.ini";
        ::setenv("TEVO_REGISTRY_FILE", file_.c_str(), 1);
    }
    std::string file_;
};

struct QueryCase {
    const char *key;
    const char *value;
    int rc;
    const char *text;
};

TEST_F(Registry, QueryResults) {
    test::writeFile(file_, kRegistryText);
    const QueryCase cases[] = {
        {kMiddleware, "CurrVer", kRegOk, "3.2.1"},
        {"software\\tevo\\KESTRELHUB\\versioncontrol\\tevomiddleware", "currver", kRegOk, "3.2.1"},
        {kMiddleware, "Later", kRegOk, "yes"},  // a repeated section adds to the key
        {"SOFTWARE\\BJCA\\InstallPath", "InstallPath", kRegOk, "/opt/bjca"},
        {"SOFTWARE\\BJCA\\InstallPath", "Quoted", kRegOk, "  spaced \""},
        {"SOFTWARE\\BJCA\\InstallPath", "Typed", kRegOk, "dword:1"},
        {"SOFTWARE\\BJCA\\InstallPath", nullptr, kRegOk, "default text"},
        {"SOFTWARE\\BJCA\\InstallPath", "", kRegOk, "default text"},
        {"SOFTWARE\\BJCA\\InstallPath", "Empty", kRegOk, ""},
        {kMiddleware, "Count", kRegNotString, ""},
        {kMiddleware, "Blob", kRegNotString, ""},
        {kMiddleware, "Missing", kRegValueUnreadable, ""},
        {kMiddleware, nullptr, kRegValueUnreadable, ""},
        {"SOFTWARE\\TEVO\\kestrelHub", "CurrVer", kRegValueUnreadable, ""},  // a parent key opens
        {"SOFTWARE\\TEVO\\kestrel", "CurrVer", kRegKeyNotOpen, ""},
        {"SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\CertMGR", "CurrVer", kRegKeyNotOpen, ""},
        {nullptr, "CurrVer", kRegKeyNotOpen, ""},
    };
    for (const QueryCase &c : cases) {
        char out[512];
        // With the buffer full of z, a failing query passes the text check below only if it stored
        // a terminating zero itself.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(xreg_query_string(c.key, c.value, out, sizeof out), c.rc)
            << (c.key ? c.key : "(null)") << " / " << (c.value ? c.value : "(null)");
        EXPECT_STREQ(out, c.text);
    }
}

TEST_F(Registry, ValueMustFitTheCallersBufferWithItsTerminator) {
    test::writeFile(file_, kRegistryText);
    char out[8];
    EXPECT_EQ(xreg_query_string(kMiddleware, "CurrVer", out, 6), kRegOk);  // "3.2.1" and its zero
    EXPECT_STREQ(out, "3.2.1");
    // One byte short: five characters need six bytes, and the refused value leaves an empty
    // string, not a cut one.
    EXPECT_EQ(xreg_query_string(kMiddleware, "CurrVer", out, 5), kRegValueUnreadable);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(xreg_query_string(kMiddleware, "CurrVer", nullptr, 0), kRegValueUnreadable);
}

TEST_F(Registry, MissingFileDoesNotOpenAnyKey) {
    char out[32];
    EXPECT_EQ(xreg_query_string(kMiddleware, "CurrVer", out, sizeof out), kRegKeyNotOpen);
}

TEST_F(Registry, DefaultFileLivesInTheCommonAppDataFolder) {
    ::unsetenv("TEVO_REGISTRY_FILE");
    std::string appData = test::freshCommonAppData();
    EXPECT_EQ(registryFilePath(), appData + "/TEVO/registry.ini");
    test::writeFile(appData + "/TEVO/registry.ini", "[A\\B]\nv=w\n");
    char out[32];
    EXPECT_EQ(xreg_query_string("A\\B", "v", out, sizeof out), kRegOk);
    EXPECT_STREQ(out, "w");
}

TEST_F(Registry, WriterStoresReplacesAndKeepsTheRest) {
    // Nothing here creates new/folder, so the first xreg_set_string has to make the folders as
    // well as the file.
    file_ = test::makeTempDir("registry") + "/new/folder/registry.ini";
    ::setenv("TEVO_REGISTRY_FILE", file_.c_str(), 1);
    // Each of these could be mistaken for syntax when read back: outer blanks, quotes, type
    // prefixes, separators. They must survive a write and a read unchanged.
    const char *awkward[] = {"  padded  ", "\"quoted\"", "dword:00000001", "hex:00", "a=b;c#d", "", "验证密码"};

    ASSERT_EQ(xreg_set_string(kMiddleware, "CurrVer", "1.0.0"), kRegOk);
    ASSERT_EQ(xreg_set_string("SOFTWARE\\Other", "Name", "x"), kRegOk);
    ASSERT_EQ(xreg_set_string("software\\tevo\\kestrelhub\\versioncontrol\\tevomiddleware", "currver", "2.5.7"),
              kRegOk);
    // The empty value goes to the key's default value through a null name; the others overwrite
    // one another under Awkward.
    for (const char *v : awkward) ASSERT_EQ(xreg_set_string(kMiddleware, v[0] ? "Awkward" : nullptr, v), kRegOk);

    char out[64];
    EXPECT_EQ(xreg_query_string(kMiddleware, "CurrVer", out, sizeof out), kRegOk);
    EXPECT_STREQ(out, "2.5.7");
    EXPECT_EQ(xreg_query_string("SOFTWARE\\Other", "Name", out, sizeof out), kRegOk);
    EXPECT_STREQ(out, "x");
    EXPECT_EQ(xreg_query_string(kMiddleware, nullptr, out, sizeof out), kRegOk);
    EXPECT_STREQ(out, "");
    for (const char *v : awkward) {
        if (!v[0]) continue;
        ASSERT_EQ(xreg_set_string(kMiddleware, "Awkward", v), kRegOk);
        EXPECT_EQ(xreg_query_string(kMiddleware, "Awkward", out, sizeof out), kRegOk);
        EXPECT_STREQ(out, v);
    }
    std::string text = test::readFile(file_);
    EXPECT_EQ(text.find("CurrVer=1.0.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("[software"), std::string::npos) << text;  // the key was found, not added again

    // A line break in a value, an equals sign in a name or a closing bracket in a key would change
    // the structure of a line-based file, so the writer refuses them. The last query shows that
    // nothing was stored for Bad.
    EXPECT_EQ(xreg_set_string(kMiddleware, "Bad", "two\nlines"), kRegWriteFailed);
    EXPECT_EQ(xreg_set_string(kMiddleware, "a=b", "v"), kRegWriteFailed);
    EXPECT_EQ(xreg_set_string("Bad]Key", "v", "v"), kRegWriteFailed);
    EXPECT_EQ(xreg_query_string(kMiddleware, "Bad", out, sizeof out), kRegValueUnreadable);
}

}  // namespace
}  // namespace tevo::platform
