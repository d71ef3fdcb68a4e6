// Objects of the system's component object model (COM), for readers whose
// vendor ships its software as a COM server.
//
// This platform has no COM: no server can be found or created, and readers
// that need one report their own failure.  A Windows build would answer
// true and add the object creation here.
#pragma once

namespace tevo::platform {

// True when the system can create COM objects at all (never here).
bool comAvailable();

}  // namespace tevo::platform
