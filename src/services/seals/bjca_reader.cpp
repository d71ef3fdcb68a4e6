// BJCA seals: the authority ships its reader as a COM server.  The seal is
// read from the object of ProgID "XTXAppCOM.XTXApp.1" (interface
// {6C12D5B5-343C-4D55-B37E-7E7A151DCE71}): the device serial number of
// index 0 (GetDeviceSNByIndex, vtable slot 40), then the seal "SEAL01" of
// that device (the method in slot 88, whose name is the vendor's), both as
// BSTRs, converted to the system's ANSI code page.
//
// The interface is an automation (dual) one, so its methods are taken to
// have the automation shapes (platform/com_objects.h):
//   slot 40: HRESULT GetDeviceSNByIndex(LONG index, BSTR *sn)
//   slot 88: HRESULT (BSTR sn, BSTR sealName, BSTR *sealData)
// The serial number goes back to the second call as the BSTR the first one
// returned, unconverted.  An error HRESULT from either method, or a returned
// text with a character the ANSI code page cannot represent, ends the read
// as a failure.  COM is initialised on the calling thread for the read and
// uninitialised after it; the object and every string are released on every
// path (the platform's owners do it).
//
// Linux has no COM: the ProgID cannot be resolved, so every read fails
// with "CLSIDFromProgID error!".
#include <string>

#include "base/log.h"
#include "platform/com_objects.h"
#include "services/seals/internal.h"
#include "services/seals/seals.h"

namespace tevo::services::seals {

namespace {

constexpr char16_t kProgId[] = u"XTXAppCOM.XTXApp.1";
// The interface {6C12D5B5-343C-4D55-B37E-7E7A151DCE71} in its in-memory form.
constexpr unsigned char kIid[16] = {0xB5, 0xD5, 0x12, 0x6C, 0x3C, 0x34, 0x55, 0x4D,
                                    0xB3, 0x7E, 0x7E, 0x7A, 0x15, 0x1D, 0xCE, 0x71};
constexpr unsigned kGetDeviceSNByIndexSlot = 40;
constexpr unsigned kSealDataSlot = 88;
constexpr char16_t kSealName[] = u"SEAL01";

// The interface pointer, released when the read ends.
class ComObject {
public:
    ComObject() = default;
    ~ComObject() { platform::comRelease(object_); }
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;
    void **receive() { return &object_; }
    void *get() const { return object_; }

private:
    void *object_ = nullptr;
};

}  // namespace

int32_t BJcaSealGetSealData(Bytes *data) {
    data->clear();
    // Declared first, so that the object and the strings are released
    // before COM is uninitialised.
    platform::ComApartment com;
    if (com.status() == platform::kComInitFailed) {
        TEVO_LOG_ERR("BJcaSealGetSealData,CoInitializeEx error!\n");
        return kSealDataFailed;
    }
    ComObject app;
    const int rc = platform::comCreateObject(kProgId, kIid, app.receive());
    if (rc == platform::kComUnavailable || rc == platform::kComNotRegistered) {
        TEVO_LOG_ERR("BJcaSealGetSealData,CLSIDFromProgID error!\n");
        return kSealDataFailed;
    }
    if (rc != platform::kComOk) {
        TEVO_LOG_ERR("BJcaSealGetSealData,CoCreateInstance error!\n");
        return kSealDataFailed;
    }

    platform::ComString sn;
    if (platform::comCallIndexToString(app.get(), kGetDeviceSNByIndexSlot, 0, &sn) != platform::kComOk) {
        TEVO_LOG_ERR("BJcaSealGetSealData,BJCA->GetDeviceSNByIndex error!\n");
        return kSealDataFailed;
    }
    if (sn.empty()) {
        TEVO_LOG_ERR("BJcaSealGetSealData,BJCA->GetDeviceSNByIndex is null\n");
        return kSealDataFailed;
    }

    platform::ComString seal;
    if (platform::comCallStringsToString(app.get(), kSealDataSlot, sn, kSealName, &seal) != platform::kComOk) {
        TEVO_LOG_ERR("BJcaSealGetSealData,BJCA->sealdata error!\n");
        return kSealDataFailed;
    }
    if (seal.empty()) {
        TEVO_LOG_ERR("sealdata is null\n");
        return kSealDataFailed;
    }
    std::string text;
    if (seal.toAnsi(&text) != platform::kComOk) {
        TEVO_LOG_ERR("BJcaSealGetSealData,sealdata not in the ANSI code page\n");
        return kSealDataFailed;
    }
    data->assign(text.begin(), text.end());
    return 0;
}

}  // namespace tevo::services::seals
