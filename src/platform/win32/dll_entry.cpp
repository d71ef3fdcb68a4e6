/*
 * Hands the untyped module pointer to the system; failure goes unreported.
 */
#include "platform/win32/dll_entry.h"

#include <windows.h>

namespace tevo::platform {

void disableThreadNotifications(void *module) { DisableThreadLibraryCalls(static_cast<HMODULE>(module)); }

}  // namespace tevo::platform
