/*
 * Asks the dynamic loader which file holds this very function and returns that path.
 */
#include "driver/module_path.h"

#include <dlfcn.h>

namespace softskf::drv {

std::string ownModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownModulePath), &info) && info.dli_fname) return info.dli_fname;
    return std::string();
}

}  // namespace softskf::drv
