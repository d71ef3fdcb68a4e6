// BJCA seals: the authority ships its reader as a COM server.  The seal is
// read from the object of ProgID "XTXAppCOM.XTXApp.1" (interface
// {6C12D5B5-343C-4D55-B37E-7E7A151DCE71}): the device serial number of
// index 0 (GetDeviceSNByIndex, vtable slot 40), then the seal "SEAL01" of
// that device (the method in slot 88), both as BSTRs.
//
// Linux has no COM (platform/com_objects.h): the ProgID cannot be resolved,
// so every read fails with the reader's code.  The Windows build creates the
// object when the class is registered; its two method calls are still to
// come, so the read fails there too.
#include "base/log.h"
#include "platform/com_objects.h"
#include "services/seals/internal.h"
#include "services/seals/seals.h"

namespace tevo::services::seals {

int32_t BJcaSealGetSealData(Bytes *data) {
    data->clear();
    // The interface {6C12D5B5-343C-4D55-B37E-7E7A151DCE71} in its in-memory form.
    static constexpr unsigned char kIid[16] = {0xB5, 0xD5, 0x12, 0x6C, 0x3C, 0x34, 0x55, 0x4D,
                                               0xB3, 0x7E, 0x7E, 0x7A, 0x15, 0x1D, 0xCE, 0x71};
    void *app = nullptr;
    int rc = platform::comCreateObject(u"XTXAppCOM.XTXApp.1", kIid, &app);
    if (rc == platform::kComUnavailable || rc == platform::kComNotRegistered) {
        TEVO_LOG_ERR("BJcaSealGetSealData,CLSIDFromProgID error!\n");
        return kSealDataFailed;
    }
    if (rc != platform::kComOk) return kSealDataFailed;
    // The two method calls on the object are not made yet: the seal is not read.
    platform::comRelease(app);
    return kSealDataFailed;
}

}  // namespace tevo::services::seals
