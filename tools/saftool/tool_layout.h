// Where saftool finds the pieces it runs with: the software token's driver
// and its administration tool, the configuration signer, and the companion
// libraries.  In a build tree they sit in bin/, lib/ and lib/companions; in
// an installed tree in bin/, the library folder and its
// tevo_client_saf/companions folder.  On Windows the DLLs sit beside the
// programs (bin/), or in lib/ of a build tree.
#pragma once

#include <string>

namespace saftool {

std::string toolFolder();       // the folder of the running saftool
std::string libraryFolder();    // holds the token's driver
std::string companionFolder();  // holds the companion libraries

// The file name of the token's driver: libsoftskf.so, softskf.dll.
std::string driverFileName();
// The path of another program of the build beside saftool ("softskf-util":
// bin/softskf-util, bin/softskf-util.exe).
std::string programPath(const std::string &name);

}  // namespace saftool
