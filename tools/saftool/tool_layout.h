// Where saftool finds the pieces it runs with: the software token's driver
// and its administration tool, the configuration signer, and the companion
// libraries.  In a build tree they sit in bin/, lib/ and lib/companions; in
// an installed tree in bin/, the library folder and its
// tevo_client_saf/companions folder.
#pragma once

#include <string>

namespace saftool {

std::string toolFolder();       // the folder of the running saftool
std::string libraryFolder();    // holds libsoftskf.so
std::string companionFolder();  // holds the companion libraries

}  // namespace saftool
