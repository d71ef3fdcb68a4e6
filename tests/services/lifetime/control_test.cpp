// SAF_Ext_Control, the PIN dialog through the prompt program, and the
// control steps around private-key operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "exports/private_key_steps.h"
#include "saf.h"
#include "services/context/context.h"
#include "services/lifetime/lifetime.h"
#include "support/saf_token_env.h"
#include "softskf_test.h"
#include "support/test_env.h"

namespace {

using tevo::test::SafTokenEnv;

// Checks the switches set by SAF_Ext_Control, the PIN dialog behind SAF_Login, and
// withPrivateKeySteps, which puts login and logout around a private-key operation. SetUp opens a
// handle on a soft token environment. A dialog test then turns the dialog on with ctl and installs
// a shell script with askpass, which plays the user and writes down how it was called. The outcome
// is read from return codes, from that record through calls, and from the log. The record grows
// with each prompt, so tests remove it before a step they want to see alone.
uint8_t *u(const char *s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s)); }

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<SafTokenEnv>();
        env_->writeFamilyConfig("test.xml", {0x1});
        SGD_UINT32 one = 1;
        // The value goes over as raw bytes; 4 is the size of SGD_UINT32.
        ASSERT_EQ(SAF_Config(nullptr, 14, reinterpret_cast<SGD_UCHAR *>(&one), 4), SAR_Ok);
        // The configuration named here was written above, so that step has to come first.
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
        record_ = env_->appData + "/askpass.calls";
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C.UTF-8", 1);
    }
    void TearDown() override {
        // h_ is still null when an ASSERT in SetUp failed. env_ is destroyed after TearDown, so
        // the handle is closed while its environment exists.
        if (h_) SAF_Finalize(h_);
    }
    // A prompt program that records its arguments and answers `answer`
    // with exit status `status`.
    void askpass(const std::string &answer, int status) {
        std::string script = env_->appData + "/askpass.sh";
        // The script ends each argument with "|" and each call with a newline. For --message it
        // exits before printing an answer, because a message box has none. The answer sits in
        // single quotes in the script, so it must not contain one.
        tevo::test::writeFile(script,
                              "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" + record_ +
                                  "'; done\necho >> '" + record_ + "'\n" +
                                  "[ \"$1\" = --message ] && exit 0\nprintf '%s\\n' '" + answer + "'\nexit " +
                                  std::to_string(status) + "\n",
                              0755);
        ::setenv("TEVO_ASKPASS", script.c_str(), 1);
    }
    // Tests expect "" when no prompt has run, so a record that doesn't exist has to read as empty.
    std::string calls() { return tevo::test::readFile(record_); }
    // nameLen 0 means the name's own length; another value lets a test pass a wrong count.
    SGD_UINT32 ctl(const char *name, const char *cmd, size_t nameLen = 0) {
        return SAF_Ext_Control(h_, 0, 0, u(name), nameLen ? nameLen : std::strlen(name), u(cmd), std::strlen(cmd));
    }
    tevo::services::SafAppHandle *app() { return tevo::services::currentApp(); }
    std::unique_ptr<SafTokenEnv> env_;
    SGD_HANDLE h_ = nullptr;
    std::string record_;
};

// The dialog tests answer through a TEVO_ASKPASS script; on Windows the
// dialogs are the system's own windows, which no script answers.
#if defined(_WIN32)
#define TEVO_SKIP_WITHOUT_ASKPASS() GTEST_SKIP() << "the dialogs are the system's windows on Windows, not a prompt program"
#else
// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself.
#define TEVO_SKIP_WITHOUT_ASKPASS() static_cast<void>(0)
#endif

TEST_F(ControlTest, Switches) {
    // A reference to the live switches, so the sums below see what each ctl call changed: 0 is all
    // off, 3 is all on.
    auto &c = app()->controls;
    EXPECT_EQ(c.logoutAfterUse + c.loginUi + c.privateKeyUi, 0);
    EXPECT_EQ(ctl("Control_State_Login", "EveryTime"), SAR_Ok);
    EXPECT_EQ(ctl("Control_UI_Login", "UI_Dialog"), SAR_Ok);
    EXPECT_EQ(ctl("Control_UI_PrivateKey", "UI_Dialog"), SAR_Ok);
    EXPECT_EQ(c.logoutAfterUse + c.loginUi + c.privateKeyUi, 3);
    EXPECT_EQ(ctl("Control_State_Login", "OneTime"), SAR_Ok);
    EXPECT_EQ(ctl("Control_UI_Login", "UI_NO"), SAR_Ok);
    EXPECT_EQ(ctl("Control_UI_PrivateKey", "UI_NO"), SAR_Ok);
    EXPECT_EQ(c.logoutAfterUse + c.loginUi + c.privateKeyUi, 0);

    // A counted terminator makes the name unknown.
    EXPECT_EQ(ctl("Control_State_Login", "OneTime", 20), SAR_NotSupportYetErr);
    EXPECT_EQ(ctl("Control_State_Login", "Always"), SAR_NotSupportYetErr);
    EXPECT_EQ(ctl("Control_UI_Login", "UI_Maybe"), SAR_NotSupportYetErr);
    // "UI_Dialog2" begins with a valid command, so this shows that the whole command has to match.
    EXPECT_EQ(ctl("Control_UI_PrivateKey", "UI_Dialog2"), SAR_NotSupportYetErr);
    EXPECT_EQ(SAF_Ext_Control(nullptr, 0, 0, u("Control_UI_Login"), 16, u("UI_NO"), 5), SAR_IndataErr);
    std::string log = env_->logText();
    EXPECT_NE(log.find("Control Name Not Support! uiControlNameLen = 20 [Control_State_Login]\n"), std::string::npos);
    EXPECT_NE(log.find("Control_State_Login: Command Not Support! uiControlCommandLen = 6 [Always]\n"), std::string::npos);
    EXPECT_NE(log.find("Control_UI_Login: Control Command Not Support! uiControlCommandLen = 8 [UI_Maybe]\n"),
              std::string::npos);
    EXPECT_NE(log.find("Control_UI_PrivateKey: Control Command Not Support!uiControlCommandLen = 10 [UI_Dialog2]\n"),
              std::string::npos);
    EXPECT_NE(log.find("SAF_Ext_Control NULL == hAppHandle \n"), std::string::npos);
}

TEST_F(ControlTest, DialogLoginOk) {
    TEVO_SKIP_WITHOUT_ASKPASS();
    ASSERT_EQ(ctl("Control_UI_Login", "UI_Dialog"), SAR_Ok);
    askpass("user1234", 0);
    SGD_UINT32 retry = 0;
    // The given PIN is ignored; the dialog's text logs in.
    EXPECT_EQ(SAF_Login(h_, 1, u("TEVO_SM2_T0_D0"), 14, u("ignored"), 7, &retry), SAR_Ok);
    // A good login reports the full count of 10; one wrong PIN leaves 9.
    EXPECT_EQ(retry, 10u);
    EXPECT_EQ(calls(), "Verify Password|Please input password:|\n");
    EXPECT_EQ(SAF_Ext_isLogin(h_, u("TEVO_SM2_T0_D0"), 14, 1), SAR_Ok);
}

TEST_F(ControlTest, DialogWrongPinShowsTheRetries) {
    TEVO_SKIP_WITHOUT_ASKPASS();
    ASSERT_EQ(ctl("Control_UI_Login", "UI_Dialog"), SAR_Ok);
    askpass("wrong-pin", 0);
    SGD_UINT32 retry = 0;
    EXPECT_EQ(SAF_Login(h_, 1, u("TEVO_SM2_T0_D0"), 14, u("x"), 1, &retry), SAR_NotLoginErr);
    EXPECT_EQ(retry, 9u);
    // The second line is the error box, and its 9 matches the retry count returned.
    EXPECT_EQ(calls(), "Verify Password|Please input password:|\n--message|Error|Password Error, You can retry only 9 times|\n");
    EXPECT_NE(env_->logText().find("S_SAF_LoginDialog, S_SAF_Login rv = 0x02000403\n"), std::string::npos);
}

TEST_F(ControlTest, DialogCancelNeverTouchesTheDevice) {
    TEVO_SKIP_WITHOUT_ASKPASS();
    ASSERT_EQ(ctl("Control_UI_Login", "UI_Dialog"), SAR_Ok);
    // Status 1 means cancel. The script still prints the right PIN, so this also shows that the
    // text of a cancelled dialog is not used.
    askpass("user1234", 1);
    auto enable = reinterpret_cast<PFN_SOFTSKF_EnableCallLog>(env_->driverSymbol(env_->driverCopy("f1"), "SOFTSKF_EnableCallLog"));
    auto get = reinterpret_cast<PFN_SOFTSKF_GetCallLog>(env_->driverSymbol(env_->driverCopy("f1"), "SOFTSKF_GetCallLog"));
    // Turned on after SetUp, so the driver calls made while initializing don't count and the log
    // must stay empty.
    enable(TRUE);
    SGD_UINT32 retry = 0;
    EXPECT_EQ(SAF_Login(h_, 1, u("TEVO_SM2_T0_D0"), 14, u("x"), 1, &retry), SAR_IndataErr);
    EXPECT_EQ(calls(), "Verify Password|Please input password:|\n--message|Error|Input Password Format Error|\n");
    char log[1024];
    ULONG len = sizeof log;
    ASSERT_EQ(get(log, &len), SAR_OK);
    EXPECT_STREQ(log, "");
    EXPECT_NE(env_->logText().find("S_SAF_LoginDialog, GetPassWord rv = 0x02000201\n"), std::string::npos);
}

TEST_F(ControlTest, NoPromptProgramCountsAsCancel) {
    TEVO_SKIP_WITHOUT_ASKPASS();
    ASSERT_EQ(ctl("Control_UI_Login", "UI_Dialog"), SAR_Ok);
    ::unsetenv("TEVO_ASKPASS");
    SGD_UINT32 retry = 0;
    // The right PIN is passed here, yet the login fails: there is no fallback from the dialog to
    // the argument.
    EXPECT_EQ(SAF_Login(h_, 1, u("TEVO_SM2_T0_D0"), 14, u("user1234"), 8, &retry), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u("TEVO_SM2_T0_D0"), 14, 1), SAR_NotLoginErr);
}

TEST_F(ControlTest, ChineseTexts) {
    TEVO_SKIP_WITHOUT_ASKPASS();
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    // LC_ALL and LC_MESSAGES would outrank LANG; SetUp removed them, so LANG decides the language.
    ASSERT_EQ(ctl("Control_UI_Login", "UI_Dialog"), SAR_Ok);
    askpass("wrong-pin", 0);
    SGD_UINT32 retry = 0;
    // Nine wrong PINs take the count from 10 to 1. The record is then removed, so it shows just
    // the tenth try, which locks the PIN.
    for (int i = 0; i < 9; ++i) SAF_Login(h_, 1, u("TEVO_SM2_T0_D0"), 14, u("x"), 1, &retry);
    std::remove(record_.c_str());
    EXPECT_EQ(SAF_Login(h_, 1, u("TEVO_SM2_T0_D0"), 14, u("x"), 1, &retry), SAR_NotLoginErr);
    EXPECT_EQ(retry, 0u);
    EXPECT_EQ(calls(), "验证密码|请输入密码:|\n--message|Error|检查密码错，还有0次重试机会，密码已锁定！|\n");
}

TEST_F(ControlTest, PrivateKeySteps) {
    TEVO_SKIP_WITHOUT_ASKPASS();
    const char *c = "TEVO_SM2_T0_D0";
    // Passed for being non-null, which marks a call that is no length query; the operations here
    // don't write to it.
    uint8_t out[4];
    int ran = 0;
    auto op = [&] {
        ++ran;
        return SAR_Ok;
    };
    ASSERT_EQ(ctl("Control_UI_PrivateKey", "UI_Dialog"), SAR_Ok);
    ASSERT_EQ(ctl("Control_State_Login", "EveryTime"), SAR_Ok);
    askpass("user1234", 0);

    // A length query skips both steps: no dialog, no logout.
    EXPECT_EQ(tevo::exports::withPrivateKeySteps("SAF_Test", app(), u(c), 14, nullptr, op), SAR_Ok);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(ran, 1);

    // Logged out: the dialog logs in, the operation runs, then every device
    // is logged out again.
    EXPECT_EQ(tevo::exports::withPrivateKeySteps("SAF_Test", app(), u(c), 14, out, [&] {
                  // Asked from inside the operation, because the logout that follows would hide
                  // the login from a later check.
                  EXPECT_EQ(SAF_Ext_isLogin(h_, u(c), 14, 1), SAR_Ok);
                  return op();
              }),
              SAR_Ok);
    EXPECT_EQ(calls(), "Verify Password|Please input password:|\n");
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(c), 14, 1), SAR_NotLoginErr);

    // A failed operation does not log out.
    SGD_UINT32 retry = 0;
    // Control_UI_Login is still off, so this login takes the PIN given and opens no dialog.
    ASSERT_EQ(SAF_Login(h_, 1, u(c), 14, u("user1234"), 8, &retry), SAR_Ok);
    std::remove(record_.c_str());
    EXPECT_EQ(tevo::exports::withPrivateKeySteps("SAF_Test", app(), u(c), 14, out, [] { return SAR_Sm2SignErr; }),
              SAR_Sm2SignErr);
    EXPECT_EQ(calls(), "");  // logged in already: no dialog
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(c), 14, 1), SAR_Ok);

    // A cancelled dialog stops before the operation.
    ASSERT_EQ(SAF_Logout(h_, 1), SAR_Ok);
    // The logout above is needed: while logged in, no dialog would appear and there would be
    // nothing to cancel.
    askpass("", 1);
    ran = 0;
    EXPECT_EQ(tevo::exports::withPrivateKeySteps("SAF_Test", app(), u(c), 14, out, op), SAR_IndataErr);
    // The operation never ran, so the error came from the dialog step, as the log line confirms.
    EXPECT_EQ(ran, 0);
    EXPECT_NE(env_->logText().find("SAF_Test, S_Control_UI_PrivateKey rv = 0x02000201\n"), std::string::npos);
}

}  // namespace
