#include "tool_layout.h"

#include <filesystem>

#include "host.h"

namespace saftool {
namespace {

namespace fs = std::filesystem;

std::string normal(const fs::path &p) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : canonical).string();
}

bool present(const fs::path &p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A build tree has lib/ beside bin/: with the token's driver in it, or (on
// Windows, whose DLLs may sit in bin/) with the companion folder.
bool inBuildTree() {
    const fs::path lib = fs::path(toolFolder()) / "../lib";
#if defined(_WIN32)
    return present(lib / driverFileName()) || present(lib / "companions");
#else
    return present(lib / driverFileName());
#endif
}

}  // namespace

std::string driverFileName() { return TEVO_SOFTSKF_DRIVER_NAME; }

std::string programPath(const std::string &name) {
    return (fs::path(toolFolder()) / (name + TEVO_PROGRAM_SUFFIX)).string();
}

std::string toolFolder() {
    const std::string self = executablePath();
    if (self.empty()) return ".";
    return fs::path(self).parent_path().string();
}

std::string libraryFolder() {
#if defined(_WIN32)
    // The DLL search order looks beside the program first.
    if (present(fs::path(toolFolder()) / driverFileName())) return normal(toolFolder());
    if (inBuildTree()) return normal(fs::path(toolFolder()) / "../lib");
    return normal(toolFolder());
#else
    return normal(fs::path(toolFolder()) / (inBuildTree() ? "../lib" : TEVO_LIBDIR_FROM_BIN));
#endif
}

std::string companionFolder() {
    return normal(fs::path(toolFolder()) / (inBuildTree() ? "../lib/companions" : TEVO_COMPANIONS_FROM_BIN));
}

}  // namespace saftool
