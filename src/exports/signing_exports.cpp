// Signing and verification exports (SAF_RsaSign ... SAF_EccVerifySignByCert).
#include "base/log.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/signing/signing.h"

using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

SafAppHandle *app(SGD_HANDLE h) { return static_cast<SafAppHandle *>(h); }

constexpr uint32_t kMaxRsaDigestLen = 32;
constexpr uint32_t kSm2DigestLen = 32;

#define TEVO_ROUTINE_RV(exportName, routineName, call) \
    ::tevo::frame::routineResult((exportName), (routineName), (call), __FILE__, __LINE__)

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_RsaSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen) {
    static constexpr char kName[] = "SAF_RsaSign";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && validData(pucInData, uiInDataLen) &&
                               puiSignatureLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignature, [&] {
        return TEVO_ROUTINE_RV(kName, "S_SAF_RsaSign",
                               S_SAF_RsaSign(app(hAppHandle), pucContainerName, uiContainerNameLen, uiHashAlgoType,
                                             RsaInput::Data, pucInData, uiInDataLen, pucSignature, puiSignatureLen));
    });
}

SAF_API SGD_UINT32 SAF_Ext_RsaSignHash(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType,
                                       SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                       SGD_UINT32 *puiSignatureLen) {
    static constexpr char kName[] = "SAF_Ext_RsaSignHash";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInData && uiInDataLen &&
                               uiInDataLen <= kMaxRsaDigestLen && puiSignatureLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignature, [&] {
        return TEVO_ROUTINE_RV(kName, "S_SAF_RsaSign",
                               S_SAF_RsaSign(app(hAppHandle), pucContainerName, uiContainerNameLen, uiHashAlgoType,
                                             RsaInput::Digest, pucInData, uiInDataLen, pucSignature,
                                             puiSignatureLen));
    });
}

SAF_API SGD_UINT32 SAF_EccSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen) {
    static constexpr char kName[] = "SAF_EccSign";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInData &&
                               uiInDataLen == kSm2DigestLen && puiSignDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignData, [&] {
        return TEVO_ROUTINE_RV(kName, "S_SAF_EccSign",
                               S_SAF_EccSign(app(hAppHandle), pucContainerName, uiContainerNameLen, uiAlgorithmID,
                                             pucInData, uiInDataLen, pucSignData, puiSignDataLen));
    });
}

SAF_API SGD_UINT32 SAF_Ext_HashSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                    SGD_UINT32 uiAsymAlgId, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData,
                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen) {
    static constexpr char kName[] = "SAF_Ext_HashSign";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInData && uiInDataLen &&
                               puiSignatureLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignature, [&] {
        return TEVO_ROUTINE_RV(kName, "S_SAF_SignHash",
                               S_SAF_SignHash(app(hAppHandle), pucContainerName, uiContainerNameLen, uiAsymAlgId,
                                              uiHashAlgoType, pucInData, uiInDataLen, pucSignature,
                                              puiSignatureLen));
    });
}

SAF_API SGD_UINT32 SAF_VerifySignByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                        SGD_UCHAR *pucSignature, SGD_UINT32 uiSignatureLen) {
    static constexpr char kName[] = "SAF_VerifySignByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               validData(pucSignature, uiSignatureLen));
    TEVO_ROUTINE(kName, "S_SAF_VerifySignByCert",
                 S_SAF_VerifySignByCert(uiHashAlgoType, pucCertificate, uiCertificateLen, pucInData, uiInDataLen,
                                        pucSignature, uiSignatureLen, VerifyInput::Data));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_VerifySignHashByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                                SGD_UINT32 uiSignatureLen) {
    static constexpr char kName[] = "SAF_Ext_VerifySignHashByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               validData(pucSignature, uiSignatureLen));
    TEVO_ROUTINE(kName, "S_SAF_VerifySignByCert",
                 S_SAF_VerifySignByCert(uiHashAlgoType, pucCertificate, uiCertificateLen, pucInData, uiInDataLen,
                                        pucSignature, uiSignatureLen, VerifyInput::Digest));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_EccVerifySignByCert(SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucCertificate,
                                           SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                           SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen) {
    static constexpr char kName[] = "SAF_EccVerifySignByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               pucSignData);
    TEVO_ROUTINE(kName, "S_SAF_EccVerifySignByCert",
                 S_SAF_EccVerifySignByCert(uiAlgorithmID, pucCertificate, uiCertificateLen, pucInData, uiInDataLen,
                                           pucSignData, uiSignDataLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_RsaSignFile(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32, SGD_UINT32, SGD_UCHAR *, SGD_UCHAR *,
                                   SGD_UINT32 *) {
    TEVO_LOG_ERR("SAF_RsaSignFile, deprecated API, no longer support. \n");
    return SAR_NotSupportYetErr;
}

SAF_API SGD_UINT32 SAF_RsaVerifySignFile(SGD_UINT32, SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *, SGD_UCHAR *, SGD_UINT32) {
    TEVO_LOG_ERR("SAF_RsaVerifySignFile, deprecated API, no longer support. \n");
    return SAR_NotSupportYetErr;
}

}  // extern "C"
