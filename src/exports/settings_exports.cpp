// Settings and versions: SAF_Config, SAF_GetVersion, SAF_Ext_GetProductVersion.
#include "base/log.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/config/settings.h"

using tevo::frame::ObjectKind;
using namespace tevo::services;

extern "C" {

// Sets one value, either for the whole process or for one handle. uiType decides how strictly
// hAppHandle is checked; uiValueLen is left to the routine.
SAF_API SGD_UINT32 SAF_Config(SGD_HANDLE hAppHandle, SGD_UINT32 uiType, void *pValue, SGD_UINT32 uiValueLen) {
    static constexpr char kName[] = "SAF_Config";
    // These three types may come with a null handle, so they can be set before SAF_Initialize has
    // produced one. With another type, a null handle is refused just below.
    const bool process = uiType == kConfigDeviceTypesAdd || uiType == kConfigDeviceTypeMask ||
                         uiType == kConfigConnectFirstDevice;
    if (!process && !hAppHandle) {
        TEVO_LOG_ERR("SAF_Config hAppHandle is NULL\n");
        return SAR_IndataErr;
    }
    TEVO_CHECK_ARGS(kName, pValue);
    // The types that write into the handle take only the current one: any
    // other pointer is not a handle this library may write through.
    TEVO_HOLD_OBJECT(ObjectKind::AppHandle);
    // The check is conditional, so a process-wide type is not turned away for lacking a current
    // handle. The hold is taken outside this block because the routine call after it needs it too.
    if (configTypeUsesHandle(uiType)) {
        if (uint32_t rv = tevo::frame::checkCurrent(kName, ObjectKind::AppHandle, hAppHandle, __FILE__, __LINE__))
            return rv;
    }
    TEVO_ROUTINE(kName, "S_SAF_Config",
                 S_SAF_Config(tevo::exports::app(hAppHandle), uiType, static_cast<const uint8_t *>(pValue),
                              uiValueLen));
    return SAR_Ok;
}

// Needs no handle, only a place for the number.
SAF_API SGD_UINT32 SAF_GetVersion(SGD_UINT32 *puiVersion) {
    static constexpr char kName[] = "SAF_GetVersion";
    TEVO_CHECK_ARGS(kName, puiVersion);
    TEVO_ROUTINE(kName, "S_SAF_GetVersion", S_SAF_GetVersion(puiVersion));
    return SAR_Ok;
}

// No buffer size is passed, so the caller must provide enough room at pcVersion for the text the
// routine writes.
SAF_API SGD_UINT32 SAF_Ext_GetProductVersion(SGD_UINT32 uiProductType, SGD_CHAR *pcVersion) {
    static constexpr char kName[] = "SAF_Ext_GetProductVersion";
    TEVO_CHECK_ARGS(kName, pcVersion);
    TEVO_ROUTINE(kName, "S_SAF_Ext_GetProductVersion", S_SAF_Ext_GetProductVersion(uiProductType, pcVersion));
    return SAR_Ok;
}

}  // extern "C"
