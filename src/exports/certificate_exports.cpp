// Certificate exports: the trust lists, verification and information.
#include <string>

#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/certificates/certificates.h"

using tevo::frame::ObjectKind;
using tevo::frame::validData;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// Gives a view of the string's own storage, not a copy. The string must stay alive and unchanged
// until the delivery has finished, which is why the callers keep it in a local variable.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

}  // namespace

extern "C" {

// The routine writes the count straight to puiCount, so there is no buffer to deliver and no
// length query.
SAF_API SGD_UINT32 SAF_GetRootCaCertificateCount(SGD_HANDLE hAppHandle, SGD_UINT32 *puiCount) {
    static constexpr char kName[] = "SAF_GetRootCaCertificateCount";
    TEVO_CHECK_ARGS(kName, puiCount);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_GetRootCaCertificateCount", S_SAF_GetRootCaCertificateCount(app(hAppHandle), puiCount));
    return SAR_Ok;
}

// Fetches one root certificate by index, normally in two calls: a null pucCertificate to learn the
// length, then a buffer of that size. The index is passed on as given, so its range is judged by
// the routine.
SAF_API SGD_UINT32 SAF_GetRootCaCertificate(SGD_HANDLE hAppHandle, SGD_UINT32 uiIndex, SGD_UCHAR *pucCertificate,
                                            SGD_UINT32 *puiCertificateLen) {
    static constexpr char kName[] = "SAF_GetRootCaCertificate";
    TEVO_CHECK_ARGS(kName, puiCertificateLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The certificate lands in a local first. The caller's buffer is not handed to the routine, so
    // a bad index is reported before anything is delivered.
    CertBytes cert;
    TEVO_ROUTINE(kName, "S_SAF_GetRootCaCertificate", S_SAF_GetRootCaCertificate(app(hAppHandle), uiIndex, &cert));
    return TEVO_DELIVER((tevo::frame::Output{kName, "puiCertificateLen", pucCertificate, puiCertificateLen}),
                        cert.data(), cert.size());
}

// Counts a list separate from the root one, through its own routine. The two counts must not be
// swapped when looping over indexes.
SAF_API SGD_UINT32 SAF_GetCaCertificateCount(SGD_HANDLE hAppHandle, SGD_UINT32 *puiCount) {
    static constexpr char kName[] = "SAF_GetCaCertificateCount";
    TEVO_CHECK_ARGS(kName, puiCount);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_GetCaCertificateCount", S_SAF_GetCaCertificateCount(app(hAppHandle), puiCount));
    return SAR_Ok;
}

// Same path as for a root certificate, but the index refers to the other list, whose size comes
// from SAF_GetCaCertificateCount.
SAF_API SGD_UINT32 SAF_GetCaCertificate(SGD_HANDLE hAppHandle, SGD_UINT32 uiIndex, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 *puiCertificateLen) {
    static constexpr char kName[] = "SAF_GetCaCertificate";
    TEVO_CHECK_ARGS(kName, puiCertificateLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    CertBytes cert;
    TEVO_ROUTINE(kName, "S_SAF_GetCaCertificate", S_SAF_GetCaCertificate(app(hAppHandle), uiIndex, &cert));
    return TEVO_DELIVER((tevo::frame::Output{kName, "puiCertificateLen", pucCertificate, puiCertificateLen}),
                        cert.data(), cert.size());
}

// The verdict is the return code alone: SAR_Ok means the routine accepted the certificate, and a
// refusal leaves through the routine step with its own code.
SAF_API SGD_UINT32 SAF_VerifyCertificate(SGD_HANDLE hAppHandle, SGD_UCHAR *pucUsrCertificate,
                                         SGD_UINT32 uiUsrCertificateLen) {
    static constexpr char kName[] = "SAF_VerifyCertificate";
    TEVO_CHECK_ARGS(kName, validData(pucUsrCertificate, uiUsrCertificateLen));
    // Unlike the check against a CRL below, this verification insists on a current application
    // handle before the routine runs.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_VerifyCertificate",
                 S_SAF_VerifyCertificate(app(hAppHandle), pucUsrCertificate, uiUsrCertificateLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_VerifyCertificateByCrl(SGD_HANDLE hAppHandle, SGD_UCHAR *pucUsrCertificate,
                                              SGD_UINT32 uiUsrCertificateLen, SGD_UCHAR *pucDerCrl,
                                              SGD_UINT32 uiDerCrlLen) {
    static constexpr char kName[] = "SAF_VerifyCertificateByCrl";
    // Both the certificate and the CRL must be present. A missing CRL is an argument error and
    // does not count as a list with no entries.
    TEVO_CHECK_ARGS(kName, validData(pucUsrCertificate, uiUsrCertificateLen) && validData(pucDerCrl, uiDerCrlLen));
    // The CRL check needs nothing from the handle: it is passed on unchecked.
    TEVO_ROUTINE(kName, "S_SAF_VerifyCertificateByCrl",
                 S_SAF_VerifyCertificateByCrl(app(hAppHandle), pucUsrCertificate, uiUsrCertificateLen, pucDerCrl,
                                              uiDerCrlLen));
    return SAR_Ok;
}

// The handle is not required to be current here. The routine gets whatever app makes of it, so a
// change that makes the routine depend on the application state would also need the current-handle
// check used by the trust list exports.
SAF_API SGD_UINT32 SAF_GetCertificateInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucCertificate,
                                          SGD_UINT32 uiCertificateLen, SGD_UINT32 uiInfoType, SGD_UCHAR *pucInfo,
                                          SGD_UINT32 *puiInfoLen) {
    static constexpr char kName[] = "SAF_GetCertificateInfo";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && puiInfoLen);
    std::string info;
    TEVO_ROUTINE(kName, "S_SAF_GetCertificateInfo",
                 S_SAF_GetCertificateInfo(app(hAppHandle), pucCertificate, uiCertificateLen, uiInfoType, &info));
    // The information is delivered as text with the extra Output flag set, while certificates,
    // which are binary, go out without it.
    return TEVO_DELIVER((tevo::frame::Output{kName, "puiInfoLen", pucInfo, puiInfoLen, true}), bytes(info),
                        info.size());
}

// Works like SAF_GetCertificateInfo, with pucPriOid as a further selector for one of the types.
// Here too the handle is passed on without a check that it is current.
SAF_API SGD_UINT32 SAF_GetExtTypeInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                      SGD_UINT32 uiInfoType, SGD_UCHAR *pucPriOid, SGD_UINT32 uiPriOidLen,
                                      SGD_UCHAR *pucInfo, SGD_UINT32 *puiInfoLen) {
    static constexpr char kName[] = "SAF_GetExtTypeInfo";
    // Type 28 is the one type that needs pucPriOid. With uiInfoType 28 and uiPriOidLen 0 the call
    // is refused here; with 27 and a null pucPriOid it passes, and the null pointer reaches the
    // routine, which must not read it for such types.
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && puiInfoLen &&
                               (uiInfoType != 28 || (pucPriOid && uiPriOidLen)));
    std::string info;
    TEVO_ROUTINE(kName, "S_SAF_GetExtTypeInfo",
                 S_SAF_GetExtTypeInfo(app(hAppHandle), pucCertificate, uiCertificateLen, uiInfoType, pucPriOid,
                                      uiPriOidLen, &info));
    return TEVO_DELIVER((tevo::frame::Output{kName, "puiInfoLen", pucInfo, puiInfoLen, true}), bytes(info),
                        info.size());
}

}  // extern "C"
