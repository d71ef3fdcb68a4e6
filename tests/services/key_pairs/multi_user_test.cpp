// SAF_Ext_CreateMultiUser: the configuration's users on the token, and no
// PIN of it in the log.
#include "key_pairs_fixture.h"

namespace {

using namespace key_pairs_test;

const std::string kPin = "Secr3tPin77";
// Must change together with kPin: its 11 bytes as upper-case hex pairs with one space between,
// from 53 for "S" to 37 for the last "7". The search is literal, so another case or spacing would
// not match.
const std::string kPinHex = "53 65 63 72 33 74 50 69 6E 37 37";  // the hex dump of kPin

// The inner text goes in unescaped, so callers can pass whole elements, or leave some out to build
// a faulty configuration.
std::string function(const std::string &name, const std::string &inner) {
    return "<Function name=\"" + name + "\">" + inner + "</Function>";
}
std::string functions(const std::string &inner) { return "<Functions>" + inner + "</Functions>"; }

class MultiUserTest : public KeyPairTest {
protected:
    // A null name is passed on as null, since a std::string cannot be built from it. The temporary
    // string behind c() lives until the call has returned. The size does not count a closing NUL.
    SGD_UINT32 create(const char *containerName, const std::string &config) {
        return SAF_Ext_CreateMultiUser(h_, containerName ? c(containerName) : nullptr, c(config), config.size());
    }
    // Returns the raw result, because the tests need refusals under a wrong PIN as well as
    // successes.
    SGD_UINT32 writeUserFile(uint32_t fileId, const std::string &pin, const std::string &data) {
        const std::string &n = name("TEVO_SM2");
        return SAF_Ext_WriteUsrDataFile(h_, u(n), n.size(), u(pin), pin.size(), fileId, 0, 0, data.size(), u(data));
    }
    // Looks for kPin alone, so a test has to put kPin into its configuration for this check to
    // prove something.
    void expectNoPinLogged() {
        const std::string log = env_->logText();
        EXPECT_EQ(log.find(kPin), std::string::npos);
        EXPECT_EQ(log.find(kPinHex), std::string::npos);
    }
};

TEST_F(MultiUserTest, EachSkfFunctionBecomesAUserFileWithItsOwnPin) {
    startOnFirstDevice();
    ASSERT_EQ(adminLogin("TEVO_SM2"), SAR_Ok);
    // Three functions, of which the CSP one must be passed over. The second SKF entry shows that
    // numbers may be hexadecimal and have spaces around them: " 0x2B " is file 43 and 0x20 is 32
    // bytes.
    const std::string config = "<?xml version=\"1.0\"?>\n" +
                               functions(function("SKF", "<type>42</type><size>64</size><pin>" + kPin + "</pin>") +
                                         function("CSP", "<type>7</type><size>8</size><pin>other1234</pin>") +
                                         function("SKF", "<type> 0x2B </type><size>0x20</size><pin>Second99</pin>"));
    // Recording starts after the login, so the list holds what the creation itself asks of the
    // token: one call for each of the two SKF functions.
    recordCalls();
    ASSERT_EQ(create(nullptr, config), SAR_Ok) << env_->logText();
    EXPECT_EQ(tokenCalls(), "SKF_Ext_CreateMultiUser\nSKF_Ext_CreateMultiUser\n");

    SGD_UINT32 size = 0;
    const std::string &n = name("TEVO_SM2");
    // The attribute query names a file by its id in four hex digits, so type 42 from the
    // configuration is looked up as 0x002A.
    ASSERT_EQ(SAF_Ext_GetFileAttribute(h_, c(n), c("0x002A"), &size, nullptr, nullptr), SAR_Ok);
    EXPECT_EQ(size, 64u);
    ASSERT_EQ(SAF_Ext_GetFileAttribute(h_, c(n), c("0x002B"), &size, nullptr, nullptr), SAR_Ok);
    EXPECT_EQ(size, 32u);
    // Type 7 stood in the CSP function, so no such file may exist.
    EXPECT_NE(SAF_Ext_GetFileAttribute(h_, c(n), c("0x0007"), &size, nullptr, nullptr), SAR_Ok);
    // Each file is written under its own PIN.
    EXPECT_EQ(writeUserFile(42, kPin, "first"), SAR_Ok) << env_->logText();
    EXPECT_EQ(writeUserFile(43, "Second99", "second"), SAR_Ok);
    // Second99 is a valid PIN, but of file 43. The refusal shows that the PINs are kept per file,
    // and the read below that the first content is still there.
    EXPECT_NE(writeUserFile(42, "Second99", "x"), SAR_Ok);
    uint8_t back[5];
    ASSERT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(n), n.size(), 42, 0, 0, sizeof back, back), SAR_Ok);
    EXPECT_EQ(std::string(back, back + 5), "first");

    // The same users again: the device's refusal, translated.
    EXPECT_EQ(create(n.c_str(), config), SAR_SkfFileExistsErr);
    // The log keeps the device's own code, while the caller gets the translated
    // SAR_SkfFileExistsErr.
    EXPECT_TRUE(logHas("S_SAF_Ext_CreateMultiUser, SKF_Ext_CreateMultiUser skf_rv = 0x0A00002F\n"));
    expectNoPinLogged();
}

TEST_F(MultiUserTest, TheNamedContainersDeviceNeedsItsAdministrator) {
    startOnFirstDevice();
    const std::string config = functions(function("SKF", "<type>5</type><size>16</size><pin>" + kPin + "</pin>"));
    const std::string &n = name("TEVO_RSA");
    // The same call succeeds after the login further down, so the missing administrator login is
    // the only cause of this refusal.
    EXPECT_EQ(create(n.c_str(), config), SAR_NotLoginErr);
    // No container has this name, so the lookup fails first and the result is SAR_IndataErr, not
    // the login error. The test leaves the logged rv value open.
    EXPECT_EQ(create("TEVO_SM2_T9_D0", config), SAR_IndataErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_CreateMultiUser, GetIndexFromContainerName rv = "));
    ASSERT_EQ(adminLogin("TEVO_RSA"), SAR_Ok);
    EXPECT_EQ(create(n.c_str(), config), SAR_Ok) << env_->logText();
    expectNoPinLogged();
}

// A configuration that does not parse never reaches the device, and its
// PINs never reach the log, neither as text nor as a dump.
TEST_F(MultiUserTest, ParseFailuresAreLoggedWithoutTheText) {
    startOnFirstDevice();
    // With the administrator logged in, a refusal below can come only from the configuration.
    ASSERT_EQ(adminLogin("TEVO_SM2"), SAR_Ok);
    const std::string pin = "<pin>" + kPin + "</pin>";
    struct Case {
        const char *what;
        std::string config;
        std::string line;
    };
    // Function[n] counts from 1. In the "no pin" row the first function is complete and the second
    // is not, so the log names Function[2], and still no user is created: the whole text is parsed
    // before the device is called. 0x10000 is 65536, one more than a file id can be, and "16k" is
    // refused whole rather than read as 16.
    const Case cases[] = {
        {"no type", functions(function("SKF", "<size>16</size>" + pin)),
         "sc_parse_multi_user_config:Node Functions->Function->type not exist\nFunction[1]\n"},
        {"no size", functions(function("SKF", "<type>1</type>" + pin)),
         "sc_parse_multi_user_config:Node Functions->Function->size not exist\nFunction[1]\n"},
        {"no pin",
         functions(function("SKF", "<type>1</type><size>16</size>" + pin) +
                   function("SKF", "<type>2</type><size>16</size>")),
         "sc_parse_multi_user_config:Node Functions->Function->pin not exist\nFunction[2]\n"},
        {"not XML", "<Functions><Function name=\"SKF\">" + pin + "<type>1</Functions>",
         "sc_parse_multi_user_config->pugi::xml_document::load_string status = "},
        {"no Functions", "<Users>" + function("SKF", "<type>1</type><size>16</size>" + pin) + "</Users>",
         "sc_parse_multi_user_config:Node Functions not exist\n"},
        {"no SKF function", functions(function("CSP", "<type>1</type><size>16</size>" + pin)),
         "sc_parse_multi_user_config:Node Functions->Function name=SKF not exist\n"},
        {"file id past 0xFFFF", functions(function("SKF", "<type>0x10000</type><size>16</size>" + pin)),
         "sc_parse_multi_user_config:Node Functions->Function->type not a file id\nFunction[1]\n"},
        {"size not a number", functions(function("SKF", "<type>1</type><size>16k</size>" + pin)),
         "sc_parse_multi_user_config:Node Functions->Function->size not a file size\nFunction[1]\n"},
    };
    recordCalls();
    for (const Case &k : cases) {
        // Cleared for each row, so that a line from an earlier row cannot satisfy the search. The
        // call recording is not restarted, which lets the single check after the loop cover all
        // rows.
        env_->clearLog();
        EXPECT_EQ(create(nullptr, k.config), SAR_IndataErr) << k.what;
        const std::string log = env_->logText();
        EXPECT_NE(log.find(k.line), std::string::npos) << k.what << "\n" << log;
        // Only the length of the configuration may be logged in place of the usual dump.
        EXPECT_NE(log.find("S_SAF_Ext_CreateMultiUser, pConfigData not dumped (it holds PINs), length = " +
                           std::to_string(k.config.size()) + "\n"),
                  std::string::npos)
            << k.what;
        expectNoPinLogged();
    }
    EXPECT_EQ(tokenCalls(), "");
}

}  // namespace
