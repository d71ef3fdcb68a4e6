// Process attach and detach of the library.
#include "base/engine_log.h"
#include "base/log.h"
#include "device/companions.h"
#include "device/skf_driver.h"
#include "exports/process_exit.h"
#include "frame/current_objects.h"
#include "saf.h"

namespace {

// Attach: set the default log path and configuration folder, then start the
// module-status service.
__attribute__((constructor)) void tevoProcessAttach() {
    tevo::exports::watchProcessExit();
    tevo::log::setDefaultPaths();
    tevo::device::moduleStatusInit();
}

// Detach: finalise the current application handle, stop the module-status
// service and let the companion libraries go.  Nothing at process exit (see
// exports/process_exit.h): what it would free is already gone.
__attribute__((destructor)) void tevoProcessDetach() {
    if (tevo::exports::processExiting()) return;
    if (void *h = tevo::frame::current(tevo::frame::ObjectKind::AppHandle)) SAF_Finalize(h);
    tevo::device::releaseDriverTableForUnload();
    tevo::device::moduleStatusRelease();
    tevo::device::releaseCompanions();
    tevo::elog::releaseForUnload();
    tevo::log::releaseForUnload();
}

}  // namespace
