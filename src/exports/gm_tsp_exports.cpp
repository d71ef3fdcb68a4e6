// The GM timestamp web service: SAF_Ext_GM_Tsp_GetTime,
// SAF_Ext_GM_Tsp_SealTimeStamp, SAF_Ext_GM_Tsp_VerifyTimeStamp.
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/gm_tsp/gm_tsp.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::TooSmallLine;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

// Any failure of the routine, whatever its code, is the export's general
// failure.
uint32_t failed(const char *exportName, const char *routineName, uint32_t rv, const char *file, int line) {
    // routineResult sees the routine's own code first, and only then is it flattened. If it
    // reports 5, for example, the caller receives SAR_UnknownErr.
    return tevo::frame::routineResult(exportName, routineName, rv, file, line) ? SAR_UnknownErr : SAR_Ok;
}

// Gives the three exports the same too-small line layout. The record keeps the caller's pointers,
// so delivery writes through buf and len directly.
Output textOutput(const char *exportName, const char *lenName, uint8_t *buf, uint32_t *len) {
    return Output{.exportName = exportName, .lenName = lenName, .buf = buf, .len = len,
                  .line = TooSmallLine::GivenFirst};
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_GetTime(SGD_HANDLE hAppHandle, SGD_UCHAR *pucTime, SGD_UINT32 *pulTimeLen) {
    static constexpr char kName[] = "SAF_Ext_GM_Tsp_GetTime";
    // pucTime is left out of the test because null asks for the length. The length pointer is
    // needed either way, as both paths use it.
    TEVO_CHECK_ARGS(kName, hAppHandle && pulTimeLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The query is answered with a fixed length and without running the routine, though the handle
    // must already have passed its check. The real text may have another length, which the
    // delivery reports.
    if (!pucTime) {
        *pulTimeLen = kGmTspTimeQueryLen;
        return SAR_Ok;
    }
    // The routine gets the scratch and its full capacity in n, not the caller's buffer and length.
    // On return n holds the bytes written, and the caller's room is compared with that afterwards.
    uint8_t scratch[kGmTspScratchLen];
    uint32_t n = sizeof scratch;
    // The if takes the flattened code from failed() rather than using TEVO_ROUTINE, so that the
    // routine's own code does not reach the caller. File and line are passed from here, so the
    // report points at this export.
    if (uint32_t rv = failed(kName, "S_SAF_GM_TSP_GetTime",
                             S_SAF_GM_TSP_GetTime(tevo::exports::app(hAppHandle), scratch, &n), __FILE__, __LINE__))
        return rv;
    // Reached after success only; on a failed routine this export leaves the caller's buffer and
    // length alone.
    return TEVO_DELIVER(textOutput(kName, "pulTimeLen", pucTime, pulTimeLen), scratch, n);
}

SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_SealTimeStamp(SGD_HANDLE hAppHandle, SGD_UINT32 uiAlgType, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucStampResp,
                                                SGD_UINT32 *pulStampRespLen) {
    static constexpr char kName[] = "SAF_Ext_GM_Tsp_SealTimeStamp";
    // The data is checked before the query test below, so a length query has to bring valid input
    // data too. uiAlgType is left for the routine to judge.
    TEVO_CHECK_ARGS(kName, hAppHandle && pulStampRespLen && validData(pucInData, uiInDataLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The answer does not depend on the size of the data: any valid input gets the same fixed
    // length.
    if (!pucStampResp) {
        *pulStampRespLen = kGmTspStampQueryLen;
        return SAR_Ok;
    }
    // Holds the whole response, so a caller's buffer that is too small is found out after the
    // routine has run, not before.
    uint8_t scratch[kGmTspScratchLen];
    uint32_t n = sizeof scratch;
    if (uint32_t rv = failed(kName, "S_SAF_Ext_GM_Tsp_SealTimeStamp",
                             S_SAF_Ext_GM_Tsp_SealTimeStamp(tevo::exports::app(hAppHandle), uiAlgType, pucInData,
                                                            uiInDataLen, scratch, &n),
                             __FILE__, __LINE__))
        return rv;
    return TEVO_DELIVER(textOutput(kName, "pulStampRespLen", pucStampResp, pulStampRespLen), scratch, n);
}

// The TSA certificate may be empty; a null one with a length is refused.
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_VerifyTimeStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucOrgData,
                                                  SGD_UINT32 uiOrgDataLen, SGD_UCHAR *pucSealData,
                                                  SGD_UINT32 uiSealDataLen, SGD_UCHAR *pucTsaCert,
                                                  SGD_UINT32 uiTsaCertLen, SGD_UCHAR *pucTimeInfo,
                                                  SGD_UINT32 *pulTimeInfoLen) {
    static constexpr char kName[] = "SAF_Ext_GM_Tsp_VerifyTimeStamp";
    // A certificate length of 0 skips the pointer test altogether, so null with 0 passes, and so
    // does a non-null pointer with 0. Null with 100 is refused.
    TEVO_CHECK_ARGS(kName, hAppHandle && pulTimeInfoLen && validData(pucOrgData, uiOrgDataLen) &&
                               validData(pucSealData, uiSealDataLen) &&
                               (uiTsaCertLen == 0 || validData(pucTsaCert, uiTsaCertLen)));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // Asking for the length verifies nothing: SAR_Ok from this branch says nothing about the time
    // stamp.
    if (!pucTimeInfo) {
        *pulTimeInfoLen = kGmTspTimeInfoQueryLen;
        return SAR_Ok;
    }
    uint8_t scratch[kGmTspScratchLen];
    uint32_t n = sizeof scratch;
    // A time stamp that does not verify comes back as SAR_UnknownErr like any other failure, so
    // the return code alone does not tell the caller which it was.
    if (uint32_t rv = failed(kName, "S_SAF_Ext_GM_Tsp_VerifyTimeStamp",
                             S_SAF_Ext_GM_Tsp_VerifyTimeStamp(tevo::exports::app(hAppHandle), pucOrgData,
                                                              uiOrgDataLen, pucSealData, uiSealDataLen, pucTsaCert,
                                                              uiTsaCertLen, scratch, &n),
                             __FILE__, __LINE__))
        return rv;
    return TEVO_DELIVER(textOutput(kName, "pulTimeInfoLen", pucTimeInfo, pulTimeInfoLen), scratch, n);
}

}  // extern "C"
