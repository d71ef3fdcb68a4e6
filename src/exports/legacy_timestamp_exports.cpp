// Timestamps through the legacy key library (SAF_Ext_TspGetTime ...
// SAF_Ext_TspVerifyFileStamp).  A null output buffer is answered with the
// size of the legacy answer area, before any other work.
#include <vector>

#include "base/log.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/timestamp/legacy_timestamp.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::TooSmallLine;
using tevo::frame::validData;
using tevo::exports::app;
namespace ts = tevo::services::timestamp;

namespace {

// Answers a length query with one fixed figure, whatever the other arguments are; it is not the
// length this particular request would produce. `len` must not be null, which each export checks
// before it calls here.
uint32_t sizeAnswer(SGD_UINT32 *len) {
    *len = ts::kLegacyAnswerLen;
    return SAR_Ok;
}

// Tests the words as plain numbers, so pointers and lengths are treated alike: {p, 16, q, 0, r, 8}
// is refused because its fourth word is 0.
bool allSet(const ts::LegacyVerifyArgs &args) {
    for (uintptr_t a : args)
        if (a == 0) return false;
    return true;
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Ext_TspGetTime(SGD_UCHAR *pucTime, SGD_UINT32 *pulTimeLen) {
    static constexpr char kName[] = "SAF_Ext_TspGetTime";
    // Comes first because both the length query and the delivery below write through pulTimeLen.
    if (!pulTimeLen) {
        TEVO_LOG_ERR("SAF_Ext_TspGetTime pulTimeLen NULL err \n");
        return SAR_IndataErr;
    }
    if (!pucTime) return sizeAnswer(pulTimeLen);
    // The routine fills this local vector and never sees the caller's buffer, so when it fails,
    // pucTime and *pulTimeLen keep the values the caller gave them.
    std::vector<uint8_t> answer;
    if (uint32_t rv = ts::S_SAF_Ext_TspGetTime(&answer)) return rv;
    // On entry *pulTimeLen is the room in pucTime. The real size of the answer is measured against
    // it, not against the fixed figure a length query returns.
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "pulTimeLen",
                                .buf = pucTime,
                                .len = pulTimeLen,
                                .line = TooSmallLine::GivenFirst}),
                        answer.data(), answer.size());
}

SAF_API SGD_UINT32 SAF_Ext_TspGetStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                       SGD_UCHAR *pucStampResp, SGD_UINT32 *pulStampRespLen) {
    static constexpr char kName[] = "SAF_Ext_TspGetStamp";
    // The container name and its length are not part of this check; they go to the routine as the
    // caller gave them.
    TEVO_CHECK_ARGS(kName, hAppHandle && validData(pucInData, uiInDataLen) && pulStampRespLen);
    // Answered before the handle is compared with the current one, so a length query succeeds with
    // any non-null handle. The other required arguments must still be present.
    if (!pucStampResp) return sizeAnswer(pulStampRespLen);
    // From here on the handle is really used, so it must be the current one before app() passes it
    // to the routine.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::vector<uint8_t> answer;
    if (uint32_t rv = ts::S_SAF_Ext_TspGetStamp(app(hAppHandle), pucContainerName, uiContainerNameLen, pucInData,
                                                uiInDataLen, &answer))
        return rv;
    // This is the one export here that uses NeededFirst for its too-small log line; keep the
    // difference when sharing code with SAF_Ext_TspGetFileStamp.
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "pulStampRespLen",
                                .buf = pucStampResp,
                                .len = pulStampRespLen,
                                .line = TooSmallLine::NeededFirst}),
                        answer.data(), answer.size());
}

// Takes six untyped machine words and gives them to the routine in the same order. Nothing here
// interprets them, and there is no handle check: the only test on them is that none is zero.
SAF_API SGD_UINT32 SAF_Ext_TspVerifyStamp(uintptr_t ulArg1, uintptr_t ulArg2, uintptr_t ulArg3, uintptr_t ulArg4,
                                          uintptr_t ulArg5, uintptr_t ulArg6, SGD_UCHAR *pucTimeInfo,
                                          SGD_UINT32 *pulTimeInfoLen) {
    static constexpr char kName[] = "SAF_Ext_TspVerifyStamp";
    const ts::LegacyVerifyArgs args{ulArg1, ulArg2, ulArg3, ulArg4, ulArg5, ulArg6};
    // A zero anywhere in the six words is refused even for a length query, because this check runs
    // before the null-buffer test.
    TEVO_CHECK_ARGS(kName, allSet(args) && pulTimeInfoLen);
    if (!pucTimeInfo) return sizeAnswer(pulTimeInfoLen);
    std::vector<uint8_t> answer;
    if (uint32_t rv = ts::S_SAF_Ext_TspVerifyStamp(args, &answer)) return rv;
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "pulTimeInfoLen",
                                .buf = pucTimeInfo,
                                .len = pulTimeInfoLen,
                                .line = TooSmallLine::GivenFirst}),
                        answer.data(), answer.size());
}

// Follows the same steps as SAF_Ext_TspGetStamp, with the pucFile bytes as input: argument check,
// length query, handle check, routine, delivery. Only the routine and the form of the too-small
// line differ.
SAF_API SGD_UINT32 SAF_Ext_TspGetFileStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                           SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucFile, SGD_UINT32 uiFileLen,
                                           SGD_UCHAR *pucStampResp, SGD_UINT32 *pulStampRespLen) {
    static constexpr char kName[] = "SAF_Ext_TspGetFileStamp";
    TEVO_CHECK_ARGS(kName, hAppHandle && validData(pucFile, uiFileLen) && pulStampRespLen);
    if (!pucStampResp) return sizeAnswer(pulStampRespLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::vector<uint8_t> answer;
    // A failure code goes back to the caller unchanged, before anything is delivered.
    if (uint32_t rv = ts::S_SAF_Ext_TspGetFileStamp(app(hAppHandle), pucContainerName, uiContainerNameLen, pucFile,
                                                    uiFileLen, &answer))
        return rv;
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "pulStampRespLen",
                                .buf = pucStampResp,
                                .len = pulStampRespLen,
                                .line = TooSmallLine::GivenFirst}),
                        answer.data(), answer.size());
}

// The file counterpart of SAF_Ext_TspVerifyStamp. The two differ only in the routine called and
// the name in the log, so a change to the argument rules of one normally belongs in the other too.
SAF_API SGD_UINT32 SAF_Ext_TspVerifyFileStamp(uintptr_t ulArg1, uintptr_t ulArg2, uintptr_t ulArg3,
                                              uintptr_t ulArg4, uintptr_t ulArg5, uintptr_t ulArg6,
                                              SGD_UCHAR *pucTimeInfo, SGD_UINT32 *pulTimeInfoLen) {
    static constexpr char kName[] = "SAF_Ext_TspVerifyFileStamp";
    const ts::LegacyVerifyArgs args{ulArg1, ulArg2, ulArg3, ulArg4, ulArg5, ulArg6};
    TEVO_CHECK_ARGS(kName, allSet(args) && pulTimeInfoLen);
    if (!pucTimeInfo) return sizeAnswer(pulTimeInfoLen);
    std::vector<uint8_t> answer;
    if (uint32_t rv = ts::S_SAF_Ext_TspVerifyFileStamp(args, &answer)) return rv;
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "pulTimeInfoLen",
                                .buf = pucTimeInfo,
                                .len = pulTimeInfoLen,
                                .line = TooSmallLine::GivenFirst}),
                        answer.data(), answer.size());
}

}  // extern "C"
