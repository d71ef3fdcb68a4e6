#include "tool_layout.h"

#include <filesystem>

namespace saftool {
namespace {

namespace fs = std::filesystem;

// A build tree has lib/ beside bin/ with the token's driver in it.
bool inBuildTree() {
    std::error_code ec;
    return fs::exists(fs::path(toolFolder()) / "../lib/libsoftskf.so", ec);
}

std::string normal(const fs::path &p) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : canonical).string();
}

}  // namespace

std::string toolFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return self.parent_path().string();
}

std::string libraryFolder() {
    return normal(fs::path(toolFolder()) / (inBuildTree() ? "../lib" : TEVO_LIBDIR_FROM_BIN));
}

std::string companionFolder() {
    return normal(fs::path(toolFolder()) / (inBuildTree() ? "../lib/companions" : TEVO_COMPANIONS_FROM_BIN));
}

}  // namespace saftool
