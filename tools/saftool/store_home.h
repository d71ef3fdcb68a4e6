// The store every saftool command uses, `init` included: --home DIR, else
// $TEVO_COMMON_APPDATA (what init tells other programs to export), else
// $XDG_DATA_HOME/saftool, else ~/.local/share/saftool.
#pragma once

#include <optional>
#include <string>

namespace saftool {

// Chooses the store and points the library and the token at it:
// TEVO_COMMON_APPDATA=DIR and SOFTSKF_STORE=DIR/softskf (a SOFTSKF_STORE
// exported beside TEVO_COMMON_APPDATA is kept).  True when the environment
// changed: the library reads it when it is loaded, so the program must start
// again.
bool selectStore(const std::optional<std::string> &homeOption);

// The folder selectStore chose; empty when there is none (no --home, and
// neither $TEVO_COMMON_APPDATA, $XDG_DATA_HOME nor $HOME is set).
const std::string &storeFolder();
// True when the folder came from --home.
bool storeFromOption();

}  // namespace saftool
