/*
 * Picks the store folder from environment variables, trying the one named after the driver file
 * first; a variable set to an empty string counts as unset.
 */
#include "core/store_location.h"

#include <cctype>
#include <cstdlib>

namespace softskf {

std::string storeVariableFor(const std::string &fileName) {
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    std::string base = fileName.substr(fileName.find_last_of('/') + 1);
    // Cuts at the first dot: "liba.so.1" gives "liba".
    base = base.substr(0, base.find('.'));
    std::string var = "SOFTSKF_STORE_";
    for (char c : base) var += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    return var;
}

std::string storeFolderFor(const std::string &fileName) {
    if (!fileName.empty()) {
        const char *own = std::getenv(storeVariableFor(fileName).c_str());
        if (own && *own) return own;
    }
    const char *store = std::getenv("SOFTSKF_STORE");
    if (store && *store) return store;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/softskf";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/softskf";
}

}  // namespace softskf
