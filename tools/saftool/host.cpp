/*
 * Implements host.h with POSIX calls and Linux's /proc/self/exe, which stands for the running
 * program both in executablePath and in the restart.
 */
#include "host.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace saftool {

const char *const kLibraryPathVariable = "LD_LIBRARY_PATH";
const bool kLibraryPathReadAtStart = true;
const char kPathListSeparator = ':';

// The 1 makes setenv replace a value that is already set.
void setEnvironment(const char *name, const std::string &value) { ::setenv(name, value.c_str(), 1); }

void clearEnvironment(const char *name) { ::unsetenv(name); }

std::string executablePath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::optional<int> restartSelf(char **argv) {
    ::execv("/proc/self/exe", argv);
    return std::nullopt;
}

void useBinaryStandardStreams() {}

}  // namespace saftool
