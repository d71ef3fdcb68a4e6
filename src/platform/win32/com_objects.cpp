// COM objects through the system: CLSIDFromProgID, CoCreateInstance.
#include "platform/com_objects.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

namespace tevo::platform {

bool comAvailable() { return true; }

namespace {
// COM is initialised once on each thread that creates an object, and left
// so until the thread ends (objects may outlive any one call).
thread_local bool t_comReady = false;

bool ensureCom() {
    if (t_comReady) return true;
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE: the thread already has another apartment, usable as it is.
    t_comReady = SUCCEEDED(init) || init == RPC_E_CHANGED_MODE;
    return t_comReady;
}
}  // namespace

int comCreateObject(const char16_t *progId, const void *iid, void **object) {
    if (!object) return kComCreateFailed;
    *object = nullptr;
    if (!progId || !iid) return kComCreateFailed;
    if (!ensureCom()) return kComCreateFailed;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId), &clsid))) return kComNotRegistered;
    IID wanted;
    std::memcpy(&wanted, iid, sizeof wanted);
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, wanted, object)) ||
        !*object) {
        *object = nullptr;
        return kComCreateFailed;
    }
    return kComOk;
}

void comRelease(void *object) {
    if (object) static_cast<IUnknown *>(object)->Release();
}

}  // namespace tevo::platform
