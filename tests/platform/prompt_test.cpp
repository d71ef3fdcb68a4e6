/*
 * Tests the password prompt and message box, which run the external program named by TEVO_ASKPASS,
 * and the choice of the system language. Each dialog test writes a shell script to act as that
 * program. Texts go to it as arguments, its standard output is the entered text, and its exit
 * status decides between OK and cancel. The language test works through the locale variables alone
 * and needs no script.
 */
#include "platform/prompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_env.h"

namespace tevo::platform {
namespace {

// Prompt programs: each is a small shell script set as $TEVO_ASKPASS.
class PromptDialog : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::makeTempDir("prompt"); }

    // Writes the script with execute permission and points TEVO_ASKPASS at it. A second call in
    // the same test overwrites the first script, so only the latest one is in force.
    void useProgram(const std::string &body) {
        std::string path = dir_ + "/askpass.sh";
        test::writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
        ::setenv("TEVO_ASKPASS", path.c_str(), 1);
    }

    std::string dir_;
};

TEST_F(PromptDialog, OkReturnsTheEnteredText) {
    // The doubled backslash leaves \n for the shell's printf, which prints a real newline. That
    // newline is dropped, so the length is 9.
    useProgram("printf 'my secret\\n'");
    char out[256];
    size_t len = 0;
    ASSERT_EQ(promptDialog("验证密码", "请输入密码:", out, sizeof out, &len), DialogResult::kOk);
    EXPECT_STREQ(out, "my secret");
    EXPECT_EQ(len, 9u);
}

TEST_F(PromptDialog, CancelLeavesTheBufferEmpty) {
    // Three ways not to succeed: text printed before a failing exit, a failing exit alone, and
    // death by a signal. All of them count as cancel.
    for (const char *body : {"printf 'typed\\n'; exit 1", "exit 255", "kill -9 $$"}) {
        useProgram(body);
        char out[64];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(promptDialog("c", "p", out, sizeof out), DialogResult::kCancel) << body;
        // All 64 bytes are compared, not just the first: text typed before a cancel must not
        // remain behind the terminator.
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0')) << body;
    }
}

TEST_F(PromptDialog, NoProgramMeansTheDialogCannotBeCreated) {
    char out[16];
    ::unsetenv("TEVO_ASKPASS");
    EXPECT_EQ(promptDialog("c", "p", out, sizeof out), DialogResult::kNotCreated);
    EXPECT_EQ(messageBox("c", "t"), DialogResult::kNotCreated);
    ::setenv("TEVO_ASKPASS", "", 1);
    // An empty value counts the same as an unset variable.
    EXPECT_EQ(promptDialog("c", "p", out, sizeof out), DialogResult::kNotCreated);
    ::setenv("TEVO_ASKPASS", (dir_ + "/no-such-program").c_str(), 1);
    // A program that cannot be started must be told apart from one that ran and failed, which
    // would be a cancel.
    EXPECT_EQ(promptDialog("c", "p", out, sizeof out), DialogResult::kNotCreated);
    EXPECT_EQ(messageBox("c", "t"), DialogResult::kNotCreated);
    EXPECT_STREQ(out, "");
}

// The arguments reach the program untouched: no shell sees them.
TEST_F(PromptDialog, TextsArePassedLiterally) {
    useProgram("printf '%s|%s|%s' \"$#\" \"$1\" \"$2\"");
    const std::string caption = "Verify \"Password\" $HOME";
    // The text ends in a backslash and the letter n, not a newline, so it also shows that no
    // escapes are expanded.
    const std::string prompt = "it's `id`; echo * > /dev/null\\n";
    char out[256];
    ASSERT_EQ(promptDialog(caption.c_str(), prompt.c_str(), out, sizeof out), DialogResult::kOk);
    // The leading 2 is the script's argument count: caption and prompt stay whole despite their
    // blanks and quotes.
    EXPECT_EQ(std::string(out), "2|" + caption + "|" + prompt);
}

struct OutputCase {
    std::string printed;
    // The size includes the terminator, so 5 leaves room for four characters.
    size_t outSize;
    std::string stored;
};

// The program prints its second argument verbatim.
TEST_F(PromptDialog, OneTrailingNewlineIsDroppedAndTheTextIsCapped) {
    useProgram("printf '%s' \"$2\"");
    // Just one newline goes, and a carriage return stays. Text that is too long is cut without an
    // error: "abcde" in 5 bytes gives "abcd". The 100000-byte case is more than a Linux pipe holds
    // by default, so the output must be read to its end even when the buffer is full, or the
    // program could not finish normally.
    const OutputCase cases[] = {
        {"abc", 16, "abc"},
        {"abc\n", 16, "abc"},
        {"abc\n\n", 16, "abc\n"},
        {"abc\r\n", 16, "abc\r"},
        {"", 16, ""},
        {"\n", 16, ""},
        {"abcd\n", 5, "abcd"},
        {"abcde\n", 5, "abcd"},
        {"abcd", 5, "abcd"},
        {"abcde", 5, "abcd"},
        {std::string(300, 'x') + "\n", 249, std::string(248, 'x')},
        {std::string(100000, 'y'), 8, std::string(7, 'y')},
    };
    for (const OutputCase &c : cases) {
        std::string out(c.outSize, '#');
        size_t len = 0;
        ASSERT_EQ(promptDialog("c", c.printed.c_str(), out.data(), out.size(), &len), DialogResult::kOk);
        EXPECT_EQ(std::string(out.c_str()), c.stored) << ::testing::PrintToString(c.printed);
        EXPECT_EQ(len, c.stored.size());
    }
}

TEST_F(PromptDialog, MessageBoxRunsTheProgramInMessageMode) {
    const std::string record = dir_ + "/message.txt";
    // The script records its arguments in a file, because messageBox hands back no text; what the
    // script prints is ignored.
    useProgram("printf '%s|%s|%s|%s' \"$#\" \"$1\" \"$2\" \"$3\" > '" + record + "'; echo ignored");
    EXPECT_EQ(messageBox("Error", "输入密码格式错误"), DialogResult::kOk);
    EXPECT_EQ(test::readFile(record), "3|--message|Error|输入密码格式错误");

    useProgram("exit 3");
    EXPECT_EQ(messageBox("Error", "Input Password Format Error"), DialogResult::kCancel);
}

// Null stands for an unset variable and "" for one that is set but empty; the two must behave
// alike.
struct LanguageCase {
    const char *lcAll;
    const char *lcMessages;
    const char *lang;
    uint32_t id;
};

TEST(SystemLanguage, FirstSetVariableDecides) {
    // The order is LC_ALL, LC_MESSAGES, LANG, and the first non-empty one decides alone: "C" in
    // LC_ALL gives 1033 although LANG is Chinese. Only zh_CN, with or without an encoding, gives
    // 2052; zh_TW and a bare zh do not.
    const LanguageCase cases[] = {
        {nullptr, nullptr, nullptr, 1033},
        {nullptr, nullptr, "zh_CN.UTF-8", 2052},
        {nullptr, nullptr, "zh_CN", 2052},
        {"", "", "zh_CN.GB2312", 2052},
        {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", 1033},
        {"zh_CN.UTF-8", "en_US.UTF-8", nullptr, 2052},
        {"C", nullptr, "zh_CN.UTF-8", 1033},
        {nullptr, nullptr, "zh_TW.UTF-8", 1033},
        {nullptr, nullptr, "zh", 1033},
    };
    for (const LanguageCase &c : cases) {
        const char *values[] = {c.lcAll, c.lcMessages, c.lang};
        const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        for (int i = 0; i < 3; ++i) {
            // Unsetting matters as much as setting, since values from the previous case or from
            // the shell would otherwise decide.
            if (values[i]) ::setenv(names[i], values[i], 1);
            else ::unsetenv(names[i]);
        }
        EXPECT_EQ(systemLanguageId(), c.id) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-")
                                            << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace tevo::platform
