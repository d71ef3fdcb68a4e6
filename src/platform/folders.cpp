/*
 * Builds folder paths from environment variables read afresh on each call; a variable set to
 * nothing counts as unset. No path is created or checked for existence.
 */
#include "platform/folders.h"

#include <cstdlib>

namespace tevo::platform {

namespace {
std::string envOr(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    if (v && *v) return v;
    return fallback ? fallback : "";
}
}  // namespace

std::string commonAppDataFolder() { return envOr("TEVO_COMMON_APPDATA", "/var/lib"); }

std::string localAppDataFolder() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return xdg;
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share";
    return {};
}

std::string tempFolder() {
    std::string t = envOr("TMPDIR", "/tmp");
    // TMPDIR=/var/tmp gives /var/tmp/, and /var/tmp/ stays unchanged.
    if (t.empty() || t.back() != kPathSeparator) t += kPathSeparator;
    return t;
}

}  // namespace tevo::platform
