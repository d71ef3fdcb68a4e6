// Objects of the system's component object model (COM), for readers whose
// vendor ships its software as a COM server.
//
// Linux has no COM: no apartment opens, no server can be found or created
// (kComUnavailable), and readers that need one report their own failure.
// The Windows build (win32/com_objects.cpp) works through the system.
//
// The methods of such objects are called by their vtable slot (counting from
// IUnknown's QueryInterface as 0) with the automation conventions: every
// method returns an HRESULT, takes the interface pointer first, strings in
// as BSTRs and a string out as a BSTR* that the caller frees.
#pragma once

#include <cstdint>
#include <string>

namespace tevo::platform {

// True when the system can create COM objects at all (never on Linux).
bool comAvailable();

inline constexpr int kComOk = 0;
inline constexpr int kComUnavailable = -1;    // the platform has no COM
inline constexpr int kComNotRegistered = -2;  // no class is registered under the ProgID
inline constexpr int kComCreateFailed = -3;   // the class is there but the object was not made
inline constexpr int kComInitFailed = -4;     // COM could not be initialised on this thread
inline constexpr int kComCallFailed = -5;     // the method returned an error HRESULT
inline constexpr int kComBadText = -6;        // a returned string has no form in the ANSI code page

// COM on the calling thread for the life of the object: initialised (a
// single-threaded apartment) on construction and uninitialised on
// destruction.  A thread that already runs in another apartment keeps it
// (and it is left as it was).  Objects are created and called only while
// one is open on the thread.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    // kComOk, kComUnavailable (Linux) or kComInitFailed.
    int status() const { return status_; }

private:
    int status_;
    [[maybe_unused]] bool mustUninitialise_ = false;  // read by the Windows build only
};

// A string returned by a COM method (a BSTR), owned: freed on destruction.
class ComString {
public:
    ComString() = default;
    ~ComString();
    ComString(const ComString &) = delete;
    ComString &operator=(const ComString &) = delete;
    // True for a null string and for one of no characters.
    bool empty() const;
    // The text in the system's ANSI code page (kComOk), or kComBadText when a
    // character has no form there (`out` is then empty).
    int toAnsi(std::string *out) const;

private:
    friend int comCallIndexToString(void *, unsigned, int32_t, ComString *);
    friend int comCallStringsToString(void *, unsigned, const ComString &, const char16_t *, ComString *);
    void reset();
    [[maybe_unused]] void *bstr_ = nullptr;  // the BSTR (Windows build only)
};

// Creates the object of the class registered under `progId` (in-process
// server, in-process handler or local server) and asks it for the interface
// `iid` (16 bytes, the GUID's in-memory form).  Needs a ComApartment open on
// the thread.  On kComOk `*object` holds the interface pointer, released by
// comRelease; otherwise it is null.
int comCreateObject(const char16_t *progId, const void *iid, void **object);
// Releases an interface pointer from comCreateObject (null is ignored).
void comRelease(void *object);

// Method `slot` of `object` as HRESULT (self, LONG index, BSTR *out).
// kComOk with `*out` the returned string (possibly empty), or kComCallFailed
// on an error HRESULT (`*out` empty; a string the method returned anyway is
// freed).
int comCallIndexToString(void *object, unsigned slot, int32_t index, ComString *out);
// Method `slot` of `object` as HRESULT (self, BSTR first, BSTR second,
// BSTR *out): `first` a string an earlier call returned, passed on as it
// is, and `second` a terminated UTF-16 text passed as a BSTR of its own
// (allocated for the call and freed after it).  Results as above.
int comCallStringsToString(void *object, unsigned slot, const ComString &first, const char16_t *second,
                           ComString *out);

}  // namespace tevo::platform
