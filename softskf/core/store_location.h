// Where a driver instance or the admin tool finds its store.
#pragma once

#include <string>

namespace softskf {

// The environment variable a driver file name selects:
// "libsoftskf_b.so" → "SOFTSKF_STORE_LIBSOFTSKF_B".
std::string storeVariableFor(const std::string &fileName);

// $<storeVariableFor(fileName)>, else $SOFTSKF_STORE, else
// $XDG_DATA_HOME/softskf, else $HOME/.local/share/softskf.  On Windows the
// last two are %LOCALAPPDATA%/softskf (core/win32/store_location.cpp), the
// file name may have either separator, and the result is UTF-8.
std::string storeFolderFor(const std::string &fileName);

}  // namespace softskf
