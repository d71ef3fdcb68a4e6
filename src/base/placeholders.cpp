/*
 * Replaces a folder placeholder in a path with the real folder obtained from the platform layer.
 * The string form does the work and handles one kind of placeholder per call, so "{tmp}" stays as
 * it is in a path that also has "{commonappdata}". The buffer form calls it and copies the result
 * out.
 */
#include "base/placeholders.h"

#include <cstring>

#include "platform/folders.h"

namespace tevo::base {

namespace {

std::string replaceAll(std::string s, const std::string &what, const std::string &with) {
    size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::string::npos) {
        s.replace(pos, what.size(), with);
        // Goes on after the inserted folder, so text in it that looks like the placeholder is not
        // replaced again and the loop ends.
        pos += with.size();
    }
    return s;
}

constexpr const char *kCommonAppData = "{commonappdata}";
constexpr const char *kLocalLow = "{locallow}";
constexpr const char *kTmp = "{tmp}";

}  // namespace

std::optional<std::string> expandPlaceholders(const std::string &path) {
    if (path.find(kCommonAppData) != std::string::npos) {
        std::string folder = platform::commonAppDataFolder();
        if (folder.empty()) return path;
        return replaceAll(path, kCommonAppData, folder);
    }
    if (path.find(kLocalLow) != std::string::npos) {
        std::string folder = platform::localAppDataFolder();
        if (folder.empty()) return path;
        // "/home/u/Local/x" is cut at 8 and becomes "/home/u/LocalLow".
        size_t at = folder.find("Local");
        if (at == std::string::npos) return std::nullopt;
        // "Local" becomes "LocalLow"; whatever followed it is dropped.
        std::string low = folder.substr(0, at) + "LocalLow";
        return replaceAll(path, kLocalLow, low);
    }
    if (path.find(kTmp) != std::string::npos) {
        std::string folder = platform::tempFolder();
        if (folder.empty()) return path;
        // The path brings its own separator: with "/" as separator, "/tmp/" and "{tmp}/a" give
        // "/tmp/a", not "/tmp//a".
        if (folder.back() == platform::kPathSeparator) folder.pop_back();
        return replaceAll(path, kTmp, folder);
    }
    return path;
}

bool expandPlaceholders(const char *src, char *dst, size_t dstSize) {
    if (!src || !dst || dstSize == 0) return false;
    std::optional<std::string> out = expandPlaceholders(std::string(src));
    if (!out) return true;
    // 259 characters and the terminator just fill 260 bytes.
    if (out->size() + 1 > dstSize) return false;
    std::memcpy(dst, out->c_str(), out->size() + 1);
    return true;
}

}  // namespace tevo::base
