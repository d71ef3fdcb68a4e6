// COM objects through the system: CoInitializeEx, CLSIDFromProgID,
// CoCreateInstance, and automation-style methods called by vtable slot with
// BSTR strings (oleaut32).
#include "platform/com_objects.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <string_view>

#include "platform/win32/win32_text.h"

namespace tevo::platform {

bool comAvailable() { return true; }

ComApartment::ComApartment() : status_(kComInitFailed) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(init)) {  // S_OK, or S_FALSE when the thread had one already: both are counted
        status_ = kComOk;
        mustUninitialise_ = true;
    } else if (init == RPC_E_CHANGED_MODE) {
        // The thread runs in the multithreaded apartment: usable as it is,
        // and not ours to leave.
        status_ = kComOk;
    }
}

ComApartment::~ComApartment() {
    if (mustUninitialise_) CoUninitialize();
}

ComString::~ComString() { reset(); }

void ComString::reset() {
    if (bstr_) SysFreeString(static_cast<BSTR>(bstr_));
    bstr_ = nullptr;
}

bool ComString::empty() const { return !bstr_ || SysStringLen(static_cast<BSTR>(bstr_)) == 0; }

int ComString::toAnsi(std::string *out) const {
    out->clear();
    if (empty()) return kComOk;
    const BSTR s = static_cast<BSTR>(bstr_);
    // The BSTR's own length: a string may hold zero characters inside.
    if (!win32::fromWide(CP_ACP, std::wstring_view(s, SysStringLen(s)), out)) {
        out->clear();
        return kComBadText;
    }
    return kComOk;
}

int comCreateObject(const char16_t *progId, const void *iid, void **object) {
    if (!object) return kComCreateFailed;
    *object = nullptr;
    if (!progId || !iid) return kComCreateFailed;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId), &clsid))) return kComNotRegistered;
    IID wanted;
    std::memcpy(&wanted, iid, sizeof wanted);
    const DWORD contexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    if (FAILED(CoCreateInstance(clsid, nullptr, contexts, wanted, object)) || !*object) {
        *object = nullptr;
        return kComCreateFailed;
    }
    return kComOk;
}

void comRelease(void *object) {
    if (object) static_cast<IUnknown *>(object)->Release();
}

namespace {

// Entry `slot` of the object's vtable, as the method type the caller names.
template <typename Method>
Method methodAt(void *object, unsigned slot) {
    void *const *vtable = *static_cast<void *const *const *>(object);
    return reinterpret_cast<Method>(vtable[slot]);
}

using IndexToString = HRESULT(STDMETHODCALLTYPE *)(void *self, LONG index, BSTR *out);
using StringsToString = HRESULT(STDMETHODCALLTYPE *)(void *self, BSTR first, BSTR second, BSTR *out);

}  // namespace

int comCallIndexToString(void *object, unsigned slot, int32_t index, ComString *out) {
    if (!object || !out) return kComCallFailed;
    out->reset();
    BSTR result = nullptr;
    const HRESULT hr = methodAt<IndexToString>(object, slot)(object, static_cast<LONG>(index), &result);
    out->bstr_ = result;  // owned from here, whatever the result
    if (FAILED(hr)) {
        out->reset();
        return kComCallFailed;
    }
    return kComOk;
}

int comCallStringsToString(void *object, unsigned slot, const ComString &first, const char16_t *second,
                           ComString *out) {
    if (!object || !out || !second) return kComCallFailed;
    out->reset();
    ComString secondArg;
    secondArg.bstr_ = SysAllocString(reinterpret_cast<const OLECHAR *>(second));
    if (!secondArg.bstr_) return kComCallFailed;
    BSTR result = nullptr;
    const HRESULT hr = methodAt<StringsToString>(object, slot)(object, static_cast<BSTR>(first.bstr_),
                                                               static_cast<BSTR>(secondArg.bstr_), &result);
    out->bstr_ = result;
    if (FAILED(hr)) {
        out->reset();
        return kComCallFailed;
    }
    return kComOk;
}

}  // namespace tevo::platform
