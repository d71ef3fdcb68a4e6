// Objects of the system's component object model (COM), for readers whose
// vendor ships its software as a COM server.
//
// Linux has no COM: no server can be found or created (kComUnavailable),
// and readers that need one report their own failure.  The Windows build
// (win32/com_objects.cpp) creates objects through the system.
#pragma once

namespace tevo::platform {

// True when the system can create COM objects at all (never on Linux).
bool comAvailable();

inline constexpr int kComOk = 0;
inline constexpr int kComUnavailable = -1;    // the platform has no COM
inline constexpr int kComNotRegistered = -2;  // no class is registered under the ProgID
inline constexpr int kComCreateFailed = -3;   // the class is there but the object was not made

// Creates the object of the class registered under `progId` and asks it for
// the interface `iid` (16 bytes, the GUID's in-memory form).  On kComOk
// `*object` holds the interface pointer, released by comRelease; otherwise
// it is null.  COM is initialised for the calling thread as needed.
int comCreateObject(const char16_t *progId, const void *iid, void **object);
// Releases an interface pointer from comCreateObject (null is ignored).
void comRelease(void *object);

}  // namespace tevo::platform
