// Well-known folders of the platform.
#pragma once

#include <string>

namespace tevo::platform {

// Common application-data folder: $TEVO_COMMON_APPDATA, else /var/lib.
// Empty when it cannot be obtained.
std::string commonAppDataFolder();
// Local application-data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::string localAppDataFolder();
// Temporary folder with a final separator: $TMPDIR, else /tmp/.
std::string tempFolder();

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace tevo::platform
