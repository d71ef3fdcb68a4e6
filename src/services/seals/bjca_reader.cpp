// BJCA seals: the authority ships its reader as a COM server.  The seal is
// read from the object of ProgID "XTXAppCOM.XTXApp.1" (interface
// {6C12D5B5-343C-4D55-B37E-7E7A151DCE71}): the device serial number of
// index 0 (GetDeviceSNByIndex, vtable slot 40), then the seal "SEAL01" of
// that device (the method in slot 88), both as BSTRs.
//
// COM does not exist on this platform (platform/com_objects.h): the ProgID
// cannot be resolved, so every read fails with the reader's code.
#include "base/log.h"
#include "platform/com_objects.h"
#include "services/seals/internal.h"
#include "services/seals/seals.h"

namespace tevo::services::seals {

int32_t BJcaSealGetSealData(Bytes *data) {
    data->clear();
    if (!platform::comAvailable()) {
        TEVO_LOG_ERR("BJcaSealGetSealData,CLSIDFromProgID error!\n");
        return kSealDataFailed;
    }
    // A platform with COM makes the object and calls its two methods here;
    // this one never gets this far.
    return kSealDataFailed;
}

}  // namespace tevo::services::seals
