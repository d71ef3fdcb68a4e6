// Process attach and detach of the library.
#include "base/engine_log.h"
#include "base/log.h"
#include "device/companions.h"
#include "frame/current_objects.h"

namespace {

// Attach: set the default log path and configuration folder, then start the
// module-status service.
__attribute__((constructor)) void tevoProcessAttach() {
    tevo::log::setDefaultPaths();
    tevo::device::moduleStatusInit();
}

// Detach: stop the module-status service and let the companion libraries
// go.  (Finalising a current application handle belongs here too; it joins
// this step together with the lifetime exports that create such handles.)
__attribute__((destructor)) void tevoProcessDetach() {
    tevo::device::moduleStatusRelease();
    tevo::device::releaseCompanions();
    tevo::elog::releaseForUnload();
    tevo::log::releaseForUnload();
}

}  // namespace
