// Well-known folders from the shell and the system: the common and local
// application-data folders (SHGetFolderPath) and the temporary folder
// (GetTempPath), in the ANSI code page like every path of the library.
// $TEVO_COMMON_APPDATA, when set, names the common folder instead (tests).
#include "platform/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

namespace tevo::platform {

namespace {
std::string shellFolder(int csidl) {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}
}  // namespace

std::string commonAppDataFolder() {
    const char *v = std::getenv("TEVO_COMMON_APPDATA");
    if (v && *v) return v;
    return shellFolder(CSIDL_COMMON_APPDATA);
}

std::string localAppDataFolder() { return shellFolder(CSIDL_LOCAL_APPDATA); }

std::string tempFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof path, path);
    std::string t = (n > 0 && n < sizeof path) ? std::string(path, n) : std::string();
    if (t.empty() || (t.back() != '\\' && t.back() != '/')) t += kPathSeparator;
    return t;
}

}  // namespace tevo::platform
