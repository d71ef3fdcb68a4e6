// Small helpers shared by every test: a private scratch folder per test and
// access to the build tree.
#pragma once

#include <string>
#include <vector>
#include <cstdint>

namespace tevo::test {

// A fresh empty folder under the build tree, unique to this process and call.
std::string makeTempDir(const std::string &tag = "t");

// Points TEVO_COMMON_APPDATA at a fresh folder (creating TEVO/log inside
// when `withLogFolder`) and returns the folder.
std::string freshCommonAppData(bool withLogFolder = true);

std::string readFile(const std::string &path);

// A log file's text with its line ends as "\n": the library writes its logs
// in text mode, so on Windows their lines end with "\r\n".  Tests compare
// log lines through this.
inline std::string readLog(const std::string &path) {
    std::string text = readFile(path);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') out += text[i];
    return out;
}

void writeFile(const std::string &path, const std::string &data, int mode = 0644);
bool fileExists(const std::string &path);

// Runs a shell command, returns its exit status and (optionally) its stdout.
int runCommand(const std::string &cmd, std::string *out = nullptr);

// In a test body: skips the test where the command-line peers (openssl,
// xmllint, the POSIX shell) cannot run.  Those are the build machine's Linux
// programs; a test of the Windows build under Wine cannot start them and
// wait for them.
#if defined(_WIN32)
#define TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS() \
    GTEST_SKIP() << "needs the Linux command-line peers (openssl, xmllint), which a Windows test cannot run"
#else
#define TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS() static_cast<void>(0)
#endif

inline std::string buildDir() { return TEVO_TEST_BUILD_DIR; }
inline std::string binDir() { return TEVO_TEST_BIN_DIR; }
inline std::string libDir() { return TEVO_TEST_LIB_DIR; }
inline std::string sourceDir() { return TEVO_TEST_SOURCE_DIR; }

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

}  // namespace tevo::test
