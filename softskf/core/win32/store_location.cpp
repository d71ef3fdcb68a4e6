// Where the store is on Windows: the same variables, read as UTF-16 and
// given as UTF-8 (the form the store's paths take), and the user's local
// application-data folder as the default.
#include "core/store_location.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

namespace softskf {

namespace {

std::string variable(const std::string &name) {
    const std::wstring wname(name.begin(), name.end());  // the names are ASCII
    const wchar_t *value = ::_wgetenv(wname.c_str());
    if (!value || !*value) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

std::string storeVariableFor(const std::string &fileName) {
    std::string base = fileName.substr(fileName.find_last_of("/\\") + 1);
    base = base.substr(0, base.find('.'));
    std::string var = "SOFTSKF_STORE_";
    for (char c : base) var += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    return var;
}

std::string storeFolderFor(const std::string &fileName) {
    if (!fileName.empty()) {
        std::string own = variable(storeVariableFor(fileName));
        if (!own.empty()) return own;
    }
    std::string store = variable("SOFTSKF_STORE");
    if (!store.empty()) return store;
    std::string local = variable("LOCALAPPDATA");
    return (local.empty() ? std::string(".") : local) + "/softskf";
}

}  // namespace softskf
