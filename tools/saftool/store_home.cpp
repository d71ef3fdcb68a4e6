#include "store_home.h"

#include <cstdlib>
#include <filesystem>

namespace saftool {
namespace {

struct Choice {
    std::string folder;
    bool fromOption = false;
};

Choice &choice() {
    static Choice c;
    return c;
}

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string defaultFolder() {
    if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty()) return xdg + "/saftool";
    if (std::string home = env("HOME"); !home.empty()) return home + "/.local/share/saftool";
    return "";
}

// Sets the variable; true when its value changed.
bool setEnv(const char *name, const std::string &value) {
    if (const char *was = std::getenv(name); was && value == was) return false;
    ::setenv(name, value.c_str(), 1);
    return true;
}

}  // namespace

bool selectStore(const std::optional<std::string> &homeOption) {
    Choice &c = choice();
    const std::string exported = env("TEVO_COMMON_APPDATA");
    bool keepTokenStore = false;
    if (homeOption) {
        c.folder = std::filesystem::absolute(*homeOption).string();
        c.fromOption = true;
    } else if (!exported.empty()) {
        c.folder = exported;
        keepTokenStore = !env("SOFTSKF_STORE").empty();
    } else {
        c.folder = defaultFolder();
        if (!c.folder.empty()) c.folder = std::filesystem::absolute(c.folder).string();
    }
    if (c.folder.empty()) return false;
    bool changed = setEnv("TEVO_COMMON_APPDATA", c.folder);
    if (!keepTokenStore) changed = setEnv("SOFTSKF_STORE", c.folder + "/softskf") || changed;
    return changed;
}

const std::string &storeFolder() { return choice().folder; }

bool storeFromOption() { return choice().fromOption; }

}  // namespace saftool
