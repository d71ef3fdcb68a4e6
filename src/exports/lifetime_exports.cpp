// Lifetime, login and PIN exports, and the control switches.
#include <cstring>

#include "base/log.h"
#include "exports/process_exit.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/control/control.h"
#include "services/lifetime/lifetime.h"

using tevo::frame::ObjectKind;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// PIN types 0x01000000 ... 0x01FFFFFF stand for the user PIN.
SGD_UINT32 normalisePinType(SGD_UINT32 t) { return (t >= 0x01000000u && t <= 0x01FFFFFFu) ? 1u : t; }

}  // namespace

extern "C" {

// Creates the application handle on the first call and hands out the same one afterwards. Repeated
// calls are not counted here, so a single SAF_Finalize ends the handle for everyone who received
// it.
SAF_API SGD_UINT32 SAF_Initialize(SGD_HANDLE *phAppHandle, SGD_CHAR *pucCfgFilePath) {
    static constexpr char kName[] = "SAF_Initialize";
    TEVO_CHECK_ARGS(kName, phAppHandle && pucCfgFilePath);
    // Must be held from the lookup to installCurrent. Otherwise two first calls could both find no
    // current handle, and each would build and install its own.
    const tevo::frame::ObjectGuard guard = tevo::frame::changeObjects(ObjectKind::AppHandle);
    if (void *existing = tevo::frame::current(ObjectKind::AppHandle)) {
        *phAppHandle = existing;
        // The configuration path of a repeated call is not read: the existing handle keeps the
        // settings it was created with.
        return SAR_Ok;
    }
    SafAppHandle *h = nullptr;
    // On failure the export returns here, so nothing is installed and *phAppHandle is left as it
    // was.
    TEVO_ROUTINE(kName, "S_SAF_Initialize", S_SAF_Initialize(pucCfgFilePath, &h));
    // Reached only after a successful start, so a failed attempt does not use up one of the two
    // registrations that watchProcessExit allows. After those two, further calls register nothing.
    tevo::exports::watchProcessExit();  // now after OpenSSL's exit handler
    *phAppHandle = tevo::frame::installCurrent(ObjectKind::AppHandle, h);
    return SAR_Ok;
}

// Ends the current handle. The order is what matters: wait until the handle is free, stop it from
// being current, then tear it down.
SAF_API SGD_UINT32 SAF_Finalize(SGD_HANDLE hAppHandle) {
    static constexpr char kName[] = "SAF_Finalize";
    TEVO_CHECK_ARGS(kName, hAppHandle);
    TEVO_CHECK_DESTROY(kName, ObjectKind::AppHandle, hAppHandle);  // no other call holds the handle now
    SafAppHandle *h = app(hAppHandle);
    // Done before the teardown so that no later call can pass its handle check with an object that
    // is being destroyed. It also means that a failing S_SAF_Finalize does not bring the handle
    // back as current.
    tevo::frame::forget(ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Finalize", S_SAF_Finalize(h));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Login(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType, SGD_UCHAR *pucContainerName,
                             SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucPin, SGD_UINT32 uiPinLen,
                             SGD_UINT32 *puiRemainCount) {
    static constexpr char kName[] = "SAF_Login";
    // Has to run before the range check: 0x01000005 becomes 1 and is accepted, while 0x02000000
    // stays as it is and is refused for being above 1.
    uiUsrType = normalisePinType(uiUsrType);
    // The PIN is required even when the dialog branch below is taken, although that branch does
    // not use it.
    TEVO_CHECK_ARGS(kName, hAppHandle && uiUsrType <= 1 && pucPin && uiPinLen && uiPinLen <= tevo::frame::kMaxDataLen &&
                               puiRemainCount);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // Reads a field of the handle, so it must stay after the check that the handle is the current
    // one.
    if (app(hAppHandle)->controls.loginUi == 1) {
        // Neither pucPin nor uiUsrType is passed on in this branch; the dialog routine gets only
        // the handle, the container name and the retry counter besides its constants.
        TEVO_ROUTINE(kName, "S_SAF_LoginDialog",
                     S_SAF_LoginDialog(1, app(hAppHandle), 1, pucContainerName, uiContainerNameLen, puiRemainCount));
        return SAR_Ok;
    }
    TEVO_ROUTINE(kName, "S_SAF_Login",
                 S_SAF_Login(app(hAppHandle), uiUsrType, pucContainerName, uiContainerNameLen, pucPin, uiPinLen,
                             puiRemainCount));
    return SAR_Ok;
}

// Unlike SAF_Login, this does not normalise the user type, so 0x01000000 is refused here and only
// 0 and 1 pass.
SAF_API SGD_UINT32 SAF_ChangePin(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType, SGD_UCHAR *pucContainerName,
                                 SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucOldPin, SGD_UINT32 uiOldPinLen,
                                 SGD_UCHAR *pucNewPin, SGD_UINT32 uiNewPinLen, SGD_UINT32 *puiRemainCount) {
    static constexpr char kName[] = "SAF_ChangePin";
    TEVO_CHECK_ARGS(kName, hAppHandle && uiUsrType <= 1 && tevo::frame::validData(pucContainerName, uiContainerNameLen) &&
                               tevo::frame::validData(pucOldPin, uiOldPinLen) &&
                               tevo::frame::validData(pucNewPin, uiNewPinLen) && puiRemainCount);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_ChangePin",
                 S_SAF_ChangePin(app(hAppHandle), uiUsrType, pucContainerName, uiContainerNameLen, pucOldPin,
                                 uiOldPinLen, pucNewPin, uiNewPinLen, puiRemainCount));
    return SAR_Ok;
}

// The user type is taken literally here as well: only 0 and 1 are accepted.
SAF_API SGD_UINT32 SAF_Logout(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType) {
    static constexpr char kName[] = "SAF_Logout";
    TEVO_CHECK_ARGS(kName, hAppHandle && uiUsrType <= 1);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Logout", S_SAF_Logout(app(hAppHandle), uiUsrType));
    return SAR_Ok;
}

// uiPinType is neither normalised nor limited here; the routine receives the caller's value.
SAF_API SGD_UINT32 SAF_GetPinRetryCount(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                        SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiPinType,
                                        SGD_UINT32 *puiRemainCount) {
    static constexpr char kName[] = "SAF_GetPinRetryCount";
    TEVO_CHECK_ARGS(kName, hAppHandle && tevo::frame::validData(pucContainerName, uiContainerNameLen) && puiRemainCount);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_GetPinRetryCount",
                 S_SAF_GetPinRetryCount(app(hAppHandle), pucContainerName, uiContainerNameLen, uiPinType,
                                        puiRemainCount));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_GetDeviceInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucDeviceInfo) {
    static constexpr char kName[] = "SAF_GetDeviceInfo";
    // Only the length of the container name is bounded, so a null name gets past this check and
    // reaches the routine.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucDeviceInfo && uiContainerNameLen <= tevo::frame::kMaxDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The routine fills a zeroed local structure, so the caller's buffer is written only after
    // success, and fields the routine leaves alone are delivered as zero.
    DEVINFO info{};
    TEVO_ROUTINE(kName, "S_SAF_GetDeviceInfo",
                 S_SAF_GetDeviceInfo(app(hAppHandle), pucContainerName, uiContainerNameLen, &info));
    // There is no length argument: pucDeviceInfo must have room for sizeof(DEVINFO) bytes. Copying
    // bytes also spares the caller from having to align the buffer for DEVINFO.
    std::memcpy(pucDeviceInfo, &info, sizeof info);
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_isLogin(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                   SGD_UINT32 uiPinType) {
    static constexpr char kName[] = "SAF_Ext_isLogin";
    // The PIN type must be exactly 1. A value such as 0x01000000, which SAF_Login turns into 1, is
    // refused here.
    TEVO_CHECK_ARGS(kName, hAppHandle && tevo::frame::validData(pucContainerName, uiContainerNameLen) && uiPinType == 1);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // "Not logged in" is an answer, not a failure: it is not logged.
    return S_SAF_Ext_isLogin(app(hAppHandle), pucContainerName, uiContainerNameLen, uiPinType);
}

// The two reserved arguments are ignored whatever their value; the control is described by its
// name and command alone.
SAF_API SGD_UINT32 SAF_Ext_Control(SGD_HANDLE hAppHandle, SGD_UINT32 /*uiReserved1*/, SGD_UINT32 /*uiReserved2*/,
                                   SGD_UCHAR *pucControlName, SGD_UINT32 uiControlNameLen,
                                   SGD_UCHAR *pucControlCommand, SGD_UINT32 uiControlCommandLen) {
    static constexpr char kName[] = "SAF_Ext_Control";
    // Tested apart from the other arguments so that a null handle gets its own log line.
    if (!hAppHandle) {
        TEVO_LOG_ERR("SAF_Ext_Control NULL == hAppHandle \n");
        return SAR_IndataErr;
    }
    TEVO_CHECK_ARGS(kName, tevo::frame::validData(pucControlName, uiControlNameLen) &&
                               tevo::frame::validData(pucControlCommand, uiControlCommandLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_Control",
                 S_SAF_Ext_Control(app(hAppHandle), pucControlName, uiControlNameLen, pucControlCommand,
                                   uiControlCommandLen));
    return SAR_Ok;
}

}  // extern "C"
