// Process attach and detach of the library.
#include "base/engine_log.h"
#include "base/log.h"
#include "device/companions.h"
#include "device/skf_driver.h"
#include "exports/process_exit.h"
#include "frame/current_objects.h"
#include "saf.h"

#if defined(_WIN32)
#include "platform/win32/dll_entry.h"
#define TEVO_ON_LOAD
#define TEVO_ON_UNLOAD
#else
#define TEVO_ON_LOAD __attribute__((constructor))
#define TEVO_ON_UNLOAD __attribute__((destructor))
#endif

namespace {

// Attach: set the default log path and configuration folder, then start the
// module-status service.
TEVO_ON_LOAD void tevoProcessAttach() {
    tevo::exports::watchProcessExit();
    tevo::log::setDefaultPaths();
    tevo::device::moduleStatusInit();
}

// Detach: finalise the current application handle, stop the module-status
// service and let the companion libraries go.  Nothing at process exit (see
// exports/process_exit.h): what it would free is already gone.
TEVO_ON_UNLOAD void tevoProcessDetach() {
    if (tevo::exports::processExiting()) return;
    if (void *h = tevo::frame::current(tevo::frame::ObjectKind::AppHandle)) SAF_Finalize(h);
    tevo::device::releaseDriverTableForUnload();
    tevo::device::moduleStatusRelease();
    tevo::device::releaseCompanions();
    tevo::elog::releaseForUnload();
    tevo::log::releaseForUnload();
}

}  // namespace

#if defined(_WIN32)
// The DLL's entry: process attach and detach only (no thread notifications).
// A detach at process exit (`reserved` not null) leaves everything as it is.
extern "C" int __stdcall DllMain(void *instance, unsigned long reason, void *reserved) {
    if (reason == tevo::platform::kDllProcessAttach) {
        tevo::platform::disableThreadNotifications(instance);
        tevoProcessAttach();
    } else if (reason == tevo::platform::kDllProcessDetach && !reserved) {
        tevoProcessDetach();
    }
    return 1;
}
#endif
