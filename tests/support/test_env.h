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
void writeFile(const std::string &path, const std::string &data, int mode = 0644);
bool fileExists(const std::string &path);

// Runs a shell command, returns its exit status and (optionally) its stdout.
int runCommand(const std::string &cmd, std::string *out = nullptr);

inline std::string buildDir() { return TEVO_TEST_BUILD_DIR; }
inline std::string binDir() { return TEVO_TEST_BIN_DIR; }
inline std::string libDir() { return TEVO_TEST_LIB_DIR; }
inline std::string sourceDir() { return TEVO_TEST_SOURCE_DIR; }

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

}  // namespace tevo::test
