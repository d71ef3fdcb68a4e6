// Asymmetric encryption exports: encryption to a certificate, decryption by
// a container.
#include <memory>
#include <new>

#include "base/log.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/asymmetric/asymmetric.h"

using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

SafAppHandle *app(SGD_HANDLE h) { return static_cast<SafAppHandle *>(h); }

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_RsaPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                             SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_RsaPublicKeyEncByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               puiOutDataLen);
    tevo::frame::Bytes area(kRsaEncryptBufLen);
    uint32_t n = 0;
    TEVO_ROUTINE(kName, "S_SAF_RsaPublicKeyEncByCert",
                 S_SAF_RsaPublicKeyEncByCert(pucCertificate, uiCertificateLen, pucInData, uiInDataLen, area.data(),
                                             &n));
    return TEVO_DELIVER((tevo::frame::Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}), area.data(), n);
}

SAF_API SGD_UINT32 SAF_EccPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                             SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_EccPublicKeyEncByCert";
    // This export's own log lines name it "SAF_EccPublicKeyEncBuCert".
    static constexpr char kLogName[] = "SAF_EccPublicKeyEncBuCert";
    TEVO_CHECK_ARGS(kLogName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                                  puiOutDataLen);
    const uint32_t areaLen = uiInDataLen + kSm2EncryptExtraLen;
    std::unique_ptr<uint8_t[]> area(new (std::nothrow) uint8_t[areaLen]);
    if (!area) {
        TEVO_LOG_ERR("SAF_EccPublicKeyEncByCert, S_SAF_Malloc error, need length = %d\n", static_cast<int>(areaLen));
        return SAR_MemoryErr;
    }
    uint32_t n = 0;
    TEVO_ROUTINE(kName, "S_SAF_EccPublicKeyEncBuCert",
                 S_SAF_EccPublicKeyEncBuCert(pucCertificate, uiCertificateLen, uiAlgorithmID, pucInData, uiInDataLen,
                                             area.get(), &n));
    if (pucOutData && *puiOutDataLen < n) {
        TEVO_LOG_ERR("SAF_EccPublicKeyEncBuCert bufLen = %d *puiOutDataLen = %u \n", static_cast<int>(n),
                     *puiOutDataLen);
        *puiOutDataLen = n;
        return SAR_IndataErr;
    }
    return TEVO_DELIVER((tevo::frame::Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}), area.get(), n);
}

SAF_API SGD_UINT32 SAF_Ext_AsymmDecryptData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiUsage,
                                            SGD_UCHAR *pucEncData, SGD_UINT32 uiEncDataLen, SGD_UCHAR *pucOutData,
                                            SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_AsymmDecryptData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen &&
                               validData(pucEncData, uiEncDataLen) && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucOutData, [&] {
        return ::tevo::frame::routineResult(
            kName, "S_SAF_AsymmDecrypt",
            S_SAF_AsymmDecrypt(app(hAppHandle), pucContainerName, uiContainerNameLen, uiUsage, pucEncData,
                               uiEncDataLen, pucOutData, puiOutDataLen),
            __FILE__, __LINE__);
    });
}

}  // extern "C"
