// Enveloped-file exports: SAF_Ext_EncodeEnvelopedFile and
// SAF_Ext_DecodeEnvelopedFile.
#include "base/log.h"
#include "exports/app_handle_arg.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/files/enveloped_file.h"

using tevo::exports::app;
using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using namespace tevo::services;

namespace {

// The raw log lines print each condition with %s, so a bool has to become text first.
const char *truth(bool b) { return b ? "true" : "false"; }

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Ext_EncodeEnvelopedFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucInFile, SGD_UINT32 ulInFileLen,
                                               SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                               SGD_UINT32 uiSymmAlgorithm, SGD_UINT32 /*uiReserved*/,
                                               SGD_UCHAR *pucOutFile, SGD_UINT32 ulOutFileLen) {
    static constexpr char kName[] = "SAF_Ext_EncodeEnvelopedFile";
    // One failed condition is enough to print all seven lines. With ulInFileLen at 0 and the rest
    // set, six lines end in false and one in true. The conditions are repeated below one by one,
    // so a new argument test has to be added in both places.
    if (!hAppHandle || !pucInFile || !pucEncCertificate || !pucOutFile || !uiEncCertificateLen || !ulInFileLen ||
        !ulOutFileLen) {
        // Each condition on a bare line of its own, then the usual line.
        tevo::log::raw("%s = %s\n", "NULL == hAppHandle", truth(!hAppHandle));
        tevo::log::raw("%s = %s\n", "NULL == pucInFile", truth(!pucInFile));
        tevo::log::raw("%s = %s\n", "NULL == pucEncCertificate", truth(!pucEncCertificate));
        tevo::log::raw("%s = %s\n", "NULL == pucOutFile", truth(!pucOutFile));
        tevo::log::raw("%s = %s\n", "0 == uiEncCertificateLen", truth(!uiEncCertificateLen));
        tevo::log::raw("%s = %s\n", "0 == ulInFileLen", truth(!ulInFileLen));
        tevo::log::raw("%s = %s\n", "0 == ulOutFileLen", truth(!ulOutFileLen));
        return tevo::frame::indataErr(kName, __FILE__, __LINE__);
    }
    // A null handle has already been refused above with the argument error, so this check sees
    // non-null handles. It has to precede app(), which turns the handle into the object the
    // routine works on.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The reserved parameter is unnamed and goes nowhere. ulOutFileLen is passed by value, so no
    // length travels back to the caller, unlike in the enveloped-message exports.
    TEVO_ROUTINE(kName, "S_SAF_Ext_EncodeEnvelopedFile",
                 S_SAF_Ext_EncodeEnvelopedFile(app(hAppHandle), pucInFile, ulInFileLen, pucEncCertificate,
                                               uiEncCertificateLen, uiSymmAlgorithm, pucOutFile, ulOutFileLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_DecodeEnvelopedFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                               SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiKeyUsage,
                                               SGD_UINT32 uiSoftFlag, SGD_UCHAR *pucInFile, SGD_UINT32 ulInFileLen,
                                               SGD_UCHAR *pucOutFile, SGD_UINT32 ulOutFileLen) {
    static constexpr char kName[] = "SAF_Ext_DecodeEnvelopedFile";
    // uiKeyUsage and uiSoftFlag are left out of the test: any value, 0 included, goes on to the
    // routine.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInFile && ulInFileLen &&
                               pucOutFile && ulOutFileLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The container name stands in for an output buffer: both control
    // steps always run.
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucContainerName, [&] {
        // A failure here leaves the lambda, not the export, so withPrivateKeySteps receives the
        // code and decides what the caller gets. The lambda declares no return type, so every
        // return in it has to yield the same type.
        TEVO_ROUTINE(kName, "S_SAF_Ext_Decode_Envelope",
                     S_SAF_Ext_Decode_Envelope(app(hAppHandle), pucContainerName, uiContainerNameLen, uiKeyUsage,
                                               uiSoftFlag, pucInFile, ulInFileLen, pucOutFile, ulOutFileLen));
        return SAR_Ok;
    });
}

}  // extern "C"
