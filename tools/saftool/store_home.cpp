/*
 * Settles on one data folder, remembers it for the process and publishes it in two environment
 * variables. selectStore has to run first: the two getters only read the static Choice it fills,
 * and until then give an empty string and false. A program started again with the settings
 * published here finds equal values, so selectStore then returns false and the restart does not
 * repeat.
 */
#include "store_home.h"

#include <cstdlib>
#include <filesystem>

#include "host.h"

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

// Unset and empty look the same to callers, so an empty variable falls through to the next choice.
std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The user's local application-data folder: $XDG_DATA_HOME, else
// ~/.local/share; on Windows %LOCALAPPDATA%.
std::string defaultFolder() {
#if defined(_WIN32)
    if (std::string local = env("LOCALAPPDATA"); !local.empty()) return local + "/saftool";
#else
    if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty()) return xdg + "/saftool";
    if (std::string home = env("HOME"); !home.empty()) return home + "/.local/share/saftool";
#endif
    return "";
}

// Sets the variable; true when its value changed.
bool setEnv(const char *name, const std::string &value) {
    if (const char *was = std::getenv(name); was && value == was) return false;
    setEnvironment(name, value);
    return true;
}

}  // namespace

bool selectStore(const std::optional<std::string> &homeOption) {
    Choice &c = choice();
    const std::string exported = env("TEVO_COMMON_APPDATA");
    bool keepTokenStore = false;
    if (homeOption) {
        // Made absolute because the value is exported, and a relative path would change meaning
        // with the working directory.
        c.folder = std::filesystem::absolute(*homeOption).string();
        c.fromOption = true;
    } else if (!exported.empty()) {
        c.folder = exported;
        // A token store already set survives only in this branch; with --home or the default
        // folder it is overwritten.
        keepTokenStore = !env("SOFTSKF_STORE").empty();
    } else {
        c.folder = defaultFolder();
        if (!c.folder.empty()) c.folder = std::filesystem::absolute(c.folder).string();
    }
    if (c.folder.empty()) return false;
    bool changed = setEnv("TEVO_COMMON_APPDATA", c.folder);
    // setEnv stands left of || so that it runs even when `changed` is already true.
    if (!keepTokenStore) changed = setEnv("SOFTSKF_STORE", c.folder + "/softskf") || changed;
    return changed;
}

const std::string &storeFolder() { return choice().folder; }

bool storeFromOption() { return choice().fromOption; }

}  // namespace saftool
