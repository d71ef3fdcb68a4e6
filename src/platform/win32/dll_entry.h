// What the DLL's entry point needs from the system, without the system's
// headers (their DWORD and ULONG are not the standards' 32-bit types of
// saf.h and skf.h, so the two cannot meet in one file).
#pragma once

namespace tevo::platform {

// The entry point's reasons (DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH).
inline constexpr unsigned long kDllProcessAttach = 1;
inline constexpr unsigned long kDllProcessDetach = 0;

// No thread attach and detach notifications for the module (DisableThreadLibraryCalls).
void disableThreadNotifications(void *module);

}  // namespace tevo::platform
