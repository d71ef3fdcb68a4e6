// The BJCA seal COM server's test double: DllGetClassObject with its class
// factory, DllCanUnloadNow, and an object whose vtable carries IUnknown in
// slots 0-2, GetDeviceSNByIndex in slot 40 and the seal method in slot 88
// (the other slots are never called, and stay empty so that a call of one
// fails loudly).  Behaviour and observations: bjca_com_double.h.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cwchar>

#include "bjca_com_double.h"

namespace {

using bjca_double::Control;

// State shared between the test and the DLL: the test sets the mode and the strings to hand out,
// and the methods record their calls and arguments here.
Control g_control;
LONG g_serverLocks = 0;

// {6C12D5B5-343C-4D55-B37E-7E7A151DCE71}: the seal interface.
constexpr IID kSealIid = {0x6C12D5B5, 0x343C, 0x4D55, {0xB3, 0x7E, 0x7E, 0x7A, 0x15, 0x1D, 0xCE, 0x71}};

// Copies at most room - 1 characters and always terminates: with room 4 and five characters it
// keeps three. A null BSTR becomes an empty text. room must be at least 1, since room - 1 is
// unsigned.
void copyText(wchar_t *to, size_t room, BSTR from) {
    const UINT n = from ? SysStringLen(from) : 0;
    const size_t k = n < room - 1 ? n : room - 1;
    if (k) std::wmemcpy(to, from, k);
    to[k] = L'\0';
}

// The vtable pointer has to come first, because a COM caller reads it from the start of the
// object.
struct SealObject {
    void *const *vtable;
    LONG refs;
};

// Success hands out a new reference, so the count rises before the pointer is returned; an unknown
// interface clears the caller's pointer.
HRESULT STDMETHODCALLTYPE objQueryInterface(SealObject *self, REFIID riid, void **out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kSealIid)) {
        InterlockedIncrement(&self->refs);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE objAddRef(SealObject *self) { return static_cast<ULONG>(InterlockedIncrement(&self->refs)); }

ULONG STDMETHODCALLTYPE objRelease(SealObject *self) {
    // The count is kept in n because the object may be gone by the time it is returned.
    const LONG n = InterlockedDecrement(&self->refs);
    if (n == 0) {
        delete self;
        --g_control.liveObjects;
    }
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE getDeviceSNByIndex(SealObject *, LONG index, BSTR *sn) {
    // The call is recorded before the output pointer is checked, so the test sees even a call that
    // is refused.
    ++g_control.snCalls;
    g_control.snIndex = index;
    if (!sn) return E_POINTER;
    switch (g_control.mode) {
    case bjca_double::kSnFails:
        *sn = nullptr;
        return E_FAIL;
    case bjca_double::kSnNull:
        *sn = nullptr;
        return S_OK;
    case bjca_double::kSnEmpty:
        *sn = SysAllocString(L"");
        return S_OK;
    // Modes meant for other steps also land here, so a test of the seal method or of creation gets
    // a normal serial number.
    default:
        *sn = SysAllocString(g_control.sn);
        return *sn ? S_OK : E_OUTOFMEMORY;
    }
}

// Keeps the arguments for the test. The lengths come from the BSTRs themselves, so they stay exact
// even where the copied text was shortened.
HRESULT STDMETHODCALLTYPE sealData(SealObject *, BSTR sn, BSTR name, BSTR *seal) {
    ++g_control.sealCalls;
    copyText(g_control.sealSn, sizeof g_control.sealSn / sizeof(wchar_t), sn);
    g_control.sealSnLen = sn ? SysStringLen(sn) : 0;
    copyText(g_control.sealName, sizeof g_control.sealName / sizeof(wchar_t), name);
    g_control.sealNameLen = name ? SysStringLen(name) : 0;
    if (!seal) return E_POINTER;
    switch (g_control.mode) {
    // Fails and yet leaves a string behind, so a caller that looks at the output before the result
    // would be caught by this text.
    case bjca_double::kSealFails:
        *seal = SysAllocString(L"not for the caller");
        return E_FAIL;
    case bjca_double::kSealNull:
        *seal = nullptr;
        return S_OK;
    // An empty string is a real allocation, unlike the null above, so a caller has to cope with
    // both.
    case bjca_double::kSealEmpty:
        *seal = SysAllocString(L"");
        return S_OK;
    default:
        *seal = SysAllocString(g_control.seal);
        return *seal ? S_OK : E_OUTOFMEMORY;
    }
}

// 89 slots: 0 … 88.
struct SealVtable {
    // Zeroed first, so a slot not filled below is a null pointer. The slot numbers are the binary
    // contract with the caller and must not shift.
    void *slots[89] = {};
    SealVtable() {
        // Plain functions can serve as methods because each takes the object as an explicit first
        // argument under the calling convention COM uses.
        slots[0] = reinterpret_cast<void *>(&objQueryInterface);
        slots[1] = reinterpret_cast<void *>(&objAddRef);
        slots[2] = reinterpret_cast<void *>(&objRelease);
        slots[40] = reinterpret_cast<void *>(&getDeviceSNByIndex);
        slots[88] = reinterpret_cast<void *>(&sealData);
    }
};
const SealVtable g_sealVtable;

// A single static object whose AddRef and Release return fixed numbers, so unbalanced counts on
// the factory go unnoticed by design of the class.
class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static: never freed
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (g_control.mode == bjca_double::kCreateFails) return E_OUTOFMEMORY;
        // The object starts with one reference held here. A supported interface raises it to 2 and
        // the release below brings it back to 1 for the caller. With an unknown interface it falls
        // from 1 to 0, and the object is deleted before the error returns.
        auto *obj = new SealObject{g_sealVtable.slots, 1};
        ++g_control.liveObjects;
        ++g_control.objectsMade;
        const HRESULT hr = objQueryInterface(obj, riid, out);
        objRelease(obj);  // the reference of the caller's interface remains, if any
        return hr;
    }
    // Each lock needs a matching unlock, or DllCanUnloadNow() keeps answering S_FALSE.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&g_serverLocks);
        else
            InterlockedDecrement(&g_serverLocks);
        return S_OK;
    }
};
Factory g_factory;

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID, REFIID riid, void **out) {
    // Whatever CLSID the test registered this DLL under.
    return g_factory.QueryInterface(riid, out);
}

// Unloading is allowed once no object is alive and no lock is held. The factory itself does not
// count, so holding just a factory pointer does not keep the DLL loaded.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    return g_control.liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE;
}

// Gives the test the DLL's own instance of the state; the pointer is good only while the DLL stays
// loaded.
__declspec(dllexport) Control *BjcaDoubleControl() { return &g_control; }

}  // extern "C"
