// Seal exports (SAF_ReadStampData, SAF_SealGetCount).  Their routines'
// failures (negative step codes or library codes) are logged in decimal
// and replaced by the export's own code.
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/seals/seals.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using tevo::exports::app;

extern "C" {

SAF_API SGD_UINT32 SAF_ReadStampData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiDeviceProvider,
                                     SGD_UINT32 uiSealIndex, SGD_UCHAR *pucStampData, SGD_UINT32 *puiStampDataLen) {
    static constexpr char kName[] = "SAF_ReadStampData";
    TEVO_CHECK_ARGS(kName, hAppHandle && validData(pucContainerName, uiContainerNameLen) && pucStampData &&
                               puiStampDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::vector<uint8_t> seal;
    const uint32_t rv = tevo::services::S_SAF_ReadStampData(app(hAppHandle), pucContainerName, uiContainerNameLen,
                                                            uiDeviceProvider, uiSealIndex, &seal);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("SAF_ReadStampData, S_SAF_ReadStampData rv = %d\n", static_cast<int32_t>(rv));
        return SAR_TspRequestErr;
    }
    // *puiStampDataLen is the buffer's capacity: a seal larger than it is
    // refused with the length it needs, never written past the buffer.
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "puiStampDataLen",
                                .buf = pucStampData,
                                .len = puiStampDataLen}),
                        seal.data(), seal.size());
}

SAF_API SGD_UINT32 SAF_SealGetCount(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UINT32 *puiSealCount) {
    static constexpr char kName[] = "SAF_SealGetCount";
    (void)uiReserved;
    TEVO_CHECK_ARGS(kName, hAppHandle && puiSealCount);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    uint32_t count = 0;
    const uint32_t rv = tevo::services::S_SAF_SealGetCount(&count);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("SAF_SealGetCount, S_SAF_SealGetCount rv = %d\n", static_cast<int32_t>(rv));
        return SAR_TspResponseErr;
    }
    *puiSealCount = count;
    return SAR_Ok;
}

}  // extern "C"
