// Certificate and container enumeration exports.
#include <cstring>

#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/enumeration/enumeration.h"

using tevo::frame::ObjectKind;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// The Free exports: nothing to do when there is neither a handle nor a
// current one; else the identity check, then the record is zeroed.
template <typename Record>
SGD_UINT32 freeRecord(const char *exportName, SGD_HANDLE h, Record *record, const char *file, int line) {
    // Taken before the current handle is looked at, so the null test and the identity check below
    // run under one hold.
    TEVO_HOLD_OBJECT(ObjectKind::AppHandle);
    // Both parts have to be empty for this shortcut, and the record is then left as it was, even
    // if it is null. A null handle while a current one exists goes on to the identity check.
    if (!h && !tevo::frame::current(ObjectKind::AppHandle)) return SAR_Ok;
    // The handle is judged before the record, so a refused handle together with a null record
    // reports the handle's code.
    if (uint32_t rv = tevo::frame::checkCurrent(exportName, ObjectKind::AppHandle, h, file, line)) return rv;
    if (!record) return tevo::frame::indataErr(exportName, file, line);
    // The size follows Record, so the same template clears either list type whole.
    std::memset(record, 0, sizeof *record);
    return SAR_Ok;
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_EnumCertificates(SGD_HANDLE hAppHandle, SGD_USR_CERT_ENUMLIST *usrCerts) {
    static constexpr char kName[] = "SAF_EnumCertificates";
    // The handle check comes before the argument check here, so with both at fault the caller gets
    // the handle's code.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_CHECK_ARGS(kName, usrCerts);
    TEVO_ROUTINE(kName, "S_SAF_EnumCertificates", S_SAF_EnumCertificates(app(hAppHandle), usrCerts));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_EnumKeyContainerInfo(SGD_HANDLE hAppHandle, SGD_KEYCONTAINERINFO_ENUMLIST *keyContainerInfo) {
    static constexpr char kName[] = "SAF_EnumKeyContainerInfo";
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_CHECK_ARGS(kName, keyContainerInfo);
    TEVO_ROUTINE(kName, "S_SAF_EnumKeyContainerInfo", S_SAF_EnumKeyContainerInfo(app(hAppHandle), keyContainerInfo));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_EnumCertificatesFree(SGD_HANDLE hAppHandle, SGD_USR_CERT_ENUMLIST *usrCerts) {
    // File and line are taken here, so an error reported by the shared template points at this
    // export.
    return freeRecord("SAF_EnumCertificatesFree", hAppHandle, usrCerts, __FILE__, __LINE__);
}

SAF_API SGD_UINT32 SAF_EnumKeyContainerInfoFree(SGD_HANDLE hAppHandle, SGD_KEYCONTAINERINFO_ENUMLIST *keyContainerInfo) {
    return freeRecord("SAF_EnumKeyContainerInfoFree", hAppHandle, keyContainerInfo, __FILE__, __LINE__);
}

}  // extern "C"
