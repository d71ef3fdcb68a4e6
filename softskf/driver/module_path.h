// The file this driver was loaded from, which names its own store variable
// (see storeFolderFor).
#pragma once

#include <string>

namespace softskf::drv {

// The path of the driver library as the loader knows it; empty when it
// cannot tell.
std::string ownModulePath();

}  // namespace softskf::drv
