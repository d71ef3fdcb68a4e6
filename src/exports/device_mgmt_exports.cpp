// Device management exports (SAF_Ext_ReadLabel ... SAF_Ext_EnumDevice).
#include <cstring>
#include <string>
#include <vector>

#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/device_mgmt/device_mgmt.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::TooSmallLine;
using tevo::frame::validData;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// Changes the pointer's type and nothing else, so a null text stays null. It is used together with
// textLen to turn a C string into the pointer and length pair the file routines take.
const uint8_t *bytes(const SGD_CHAR *s) { return reinterpret_cast<const uint8_t *>(s); }
// Counts the characters without the terminator, so "abc" gives 3. A null text gives 0 instead of
// reaching strlen, which must not be called on null; SAF_Ext_UnlockPin relies on this for an
// optional container name.
uint32_t textLen(const SGD_CHAR *s) { return s ? static_cast<uint32_t>(std::strlen(s)) : 0; }
// The overload for text held in a std::string. The pointer is good while that string lives and is
// not changed.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// An "&&" name list goes with a terminator, counted in the length; the
// routine's name starts the line of a buffer too small.
Output nameList(const char *routine, SGD_CHAR *list, SGD_UINT32 *len) {
    // With both zero flags set, a list of 10 characters is reported as 11, and the caller's buffer
    // must have room for all 11.
    return Output{.exportName = routine,
                  .lenName = "puiListLen",
                  .buf = reinterpret_cast<uint8_t *>(list),
                  .len = len,
                  .terminatingZero = true,
                  .zeroCounted = true};
}

// The limit is inclusive: SAF_Judge_DeviceCA accepts a container name of 3 bytes and refuses one
// of 2.
constexpr uint32_t kMinJudgeNameLen = 3;

}  // namespace

extern "C" {

// The label to look up is required, but the container name is not checked here and goes to the
// routine as given, even if null or empty.
SAF_API SGD_UINT32 SAF_Ext_ReadLabel(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucLabel, SGD_UINT32 uiLabelLen,
                                     SGD_UINT32 uiLabelType, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_ReadLabel";
    TEVO_CHECK_ARGS(kName, validData(pucLabel, uiLabelLen) && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::vector<uint8_t> label;
    // The vector appears in both halves of this step: the routine fills it, then the delivery
    // reads its data and size. Those two must be taken after the routine has run, since before
    // that the vector is empty.
    return TEVO_ROUTINE_THEN_DELIVER(
        kName, "S_SAF_Ext_ReadLabel",
        S_SAF_Ext_ReadLabel(app(hAppHandle), pucContainerName, uiContainerNameLen, pucLabel, uiLabelLen, uiLabelType,
                            &label),
        (Output{.exportName = "S_SAF_Ext_ReadLabel",
                .lenName = "outDataLen",
                .buf = pucOutData,
                .len = puiOutDataLen,
                .line = TooSmallLine::GivenFirst}),
        label.data(), label.size());
}

// There is no length result here. The caller states how many bytes it wants and is told only
// whether the read succeeded.
SAF_API SGD_UINT32 SAF_Ext_ReadUsrDataFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                           SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiFileId, SGD_UINT32 uiFileType,
                                           SGD_UINT32 uiOffset, SGD_UINT32 uiLength, SGD_UCHAR *pucOutData) {
    static constexpr char kName[] = "SAF_Ext_ReadUsrDataFile";
    // For this call uiLength is also the size of the output buffer, so the two are checked as a
    // pair. A null buffer is therefore not a way to ask for a length.
    TEVO_CHECK_ARGS(kName, validData(pucOutData, uiLength));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The routine writes directly into the caller's buffer, with no local copy between, so the
    // buffer may have been partly written when an error comes back.
    TEVO_ROUTINE(kName, "S_SAF_Ext_ReadUsrDataFile",
                 S_SAF_Ext_ReadUsrDataFile(app(hAppHandle), pucContainerName, uiContainerNameLen, uiFileId,
                                           uiFileType, uiOffset, uiLength, pucOutData));
    return SAR_Ok;
}

// Writing needs the PIN, which the matching read does not take. The container name is again left
// to the routine.
SAF_API SGD_UINT32 SAF_Ext_WriteUsrDataFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucPin, SGD_UINT32 uiPinLen,
                                            SGD_UINT32 uiFileId, SGD_UINT32 uiFileType, SGD_UINT32 uiOffset,
                                            SGD_UINT32 uiLength, SGD_UCHAR *pucData) {
    static constexpr char kName[] = "SAF_Ext_WriteUsrDataFile";
    // The PIN and the data must both be present, and either one missing gives the same argument
    // error before the handle is looked at.
    TEVO_CHECK_ARGS(kName, validData(pucPin, uiPinLen) && validData(pucData, uiLength));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_WriteUsrDataFile",
                 S_SAF_Ext_WriteUsrDataFile(app(hAppHandle), pucContainerName, uiContainerNameLen, pucPin, uiPinLen,
                                            uiFileId, uiFileType, uiOffset, uiLength, pucData));
    return SAR_Ok;
}

// Lists the applications as one text with names separated by "&&".
SAF_API SGD_UINT32 SAF_Ext_EnumApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppList, SGD_UINT32 *puiAppListLen) {
    static constexpr char kName[] = "SAF_Ext_EnumApplication";
    // The list buffer is required, so a null buffer is an argument error and not a length query,
    // unlike in SAF_Ext_EnumFile. Callers have to bring a buffer on the first call.
    TEVO_CHECK_ARGS(kName, pcAppList && puiAppListLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::string list;
    return TEVO_ROUTINE_THEN_DELIVER(kName, "S_SAF_Ext_EnumApplication",
                                     S_SAF_Ext_EnumApplication(app(hAppHandle), &list),
                                     nameList("S_SAF_Ext_EnumApplication", pcAppList, puiAppListLen), bytes(list),
                                     list.size());
}

// The name and both PINs are C strings and must end in a zero, as no lengths are passed.
SAF_API SGD_UINT32 SAF_Ext_CreateApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppName, SGD_CHAR *pcAdminPin,
                                             SGD_CHAR *pcUserPin, SGD_UINT32 uiCreateFileRights) {
    static constexpr char kName[] = "SAF_Ext_CreateApplication";
    // Only null is refused. An empty name or PIN passes this test and is left to the routine, as
    // is the value of uiCreateFileRights.
    TEVO_CHECK_ARGS(kName, pcAppName && pcAdminPin && pcUserPin);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_CreateApplication",
                 S_SAF_Ext_CreateApplication(app(hAppHandle), pcAppName, pcAdminPin, pcUserPin, uiCreateFileRights));
    return SAR_Ok;
}

// Takes no PIN, unlike creation. Any rights the deletion needs have to come from the state behind
// the application handle.
SAF_API SGD_UINT32 SAF_Ext_DeleteApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppName) {
    static constexpr char kName[] = "SAF_Ext_DeleteApplication";
    TEVO_CHECK_ARGS(kName, pcAppName);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_DeleteApplication", S_SAF_Ext_DeleteApplication(app(hAppHandle), pcAppName));
    return SAR_Ok;
}

// The container is named by text alone, so which application it belongs to is not chosen by an
// argument here.
SAF_API SGD_UINT32 SAF_Ext_CreateContainer(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName) {
    static constexpr char kName[] = "SAF_Ext_CreateContainer";
    TEVO_CHECK_ARGS(kName, pcContainerName);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The name goes on as a C string, where the file exports below convert theirs to a pointer and
    // a length.
    TEVO_ROUTINE(kName, "S_SAF_Ext_CreateContainer", S_SAF_Ext_CreateContainer(app(hAppHandle), pcContainerName));
    return SAR_Ok;
}

// Mirrors SAF_Ext_CreateContainer, with the same checks and the same form of name.
SAF_API SGD_UINT32 SAF_Ext_DeleteContainer(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName) {
    static constexpr char kName[] = "SAF_Ext_DeleteContainer";
    TEVO_CHECK_ARGS(kName, pcContainerName);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_DeleteContainer", S_SAF_Ext_DeleteContainer(app(hAppHandle), pcContainerName));
    return SAR_Ok;
}

// Lists the files as one text, in the same form as the application list.
SAF_API SGD_UINT32 SAF_Ext_EnumFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileList,
                                    SGD_UINT32 *puiFileListLen) {
    static constexpr char kName[] = "SAF_Ext_EnumFile";
    // The list buffer may be null here, which makes this a length query; the length pointer and
    // the container name may not.
    TEVO_CHECK_ARGS(kName, pcContainerName && puiFileListLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::string list;
    // The list is read from the device before the buffer is measured, so a query followed by a
    // real call reads it twice. The length can differ between the two if files were added or
    // removed meanwhile.
    return TEVO_ROUTINE_THEN_DELIVER(
        kName, "S_SAF_Ext_EnumFile",
        S_SAF_Ext_EnumFile(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName), &list),
        nameList("S_SAF_Ext_EnumFile", pcFileList, puiFileListLen), bytes(list), list.size());
}

// The size and both rights are fixed by the caller at creation. The rights are passed on
// unchanged.
SAF_API SGD_UINT32 SAF_Ext_CreateFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                      SGD_UINT32 uiFileSize, SGD_UINT32 uiReadRights, SGD_UINT32 uiWriteRights) {
    static constexpr char kName[] = "SAF_Ext_CreateFile";
    // A size of 0 is refused as an argument error, so an empty file cannot be created through this
    // call.
    TEVO_CHECK_ARGS(kName, pcContainerName && pcFileName && uiFileSize);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_CreateFile",
                 S_SAF_Ext_CreateFile(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName), pcFileName,
                                      uiFileSize, uiReadRights, uiWriteRights));
    return SAR_Ok;
}

// Both names are needed, since the file is looked up by its name within the container.
SAF_API SGD_UINT32 SAF_Ext_DeleteFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName) {
    static constexpr char kName[] = "SAF_Ext_DeleteFile";
    TEVO_CHECK_ARGS(kName, pcContainerName && pcFileName);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_DeleteFile",
                 S_SAF_Ext_DeleteFile(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName), pcFileName));
    return SAR_Ok;
}

// Reads straight into the caller's buffer, so the room is checked before the driver is asked, not
// afterwards as in exports that deliver from a local.
SAF_API SGD_UINT32 SAF_Ext_ReadFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                    SGD_UINT32 uiOffset, SGD_UINT32 uiLength, SGD_UCHAR *pucOutData,
                                    SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_ReadFile";
    // The output buffer is checked against uiLength, the amount asked for. The capacity in
    // *puiOutDataLen is judged separately by the reserve step below.
    TEVO_CHECK_ARGS(kName, pcContainerName && pcFileName && validData(pucOutData, uiLength) && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The buffer must hold the length asked for; the driver reads into it.
    TEVO_ROUTINE(kName, "S_SAF_Ext_ReadFile",
                 TEVO_RESERVE_RV((Output{"S_SAF_Ext_ReadFile", "puiOutDataLen", pucOutData, puiOutDataLen}), uiLength));
    // The count goes into a separate variable because *puiOutDataLen is still needed as the
    // buffer's capacity during the same call. It is overwritten once the read has succeeded.
    uint32_t n = 0;
    // uiLength is what is asked for, while the braces describe the room available. If 100 bytes
    // are asked for and the routine reports 40, *puiOutDataLen ends as 40, so callers must go by
    // that value and not by uiLength.
    TEVO_ROUTINE(kName, "S_SAF_Ext_ReadFile",
                 S_SAF_Ext_ReadFile(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName), pcFileName,
                                    uiOffset, uiLength, {pucOutData, *puiOutDataLen}, &n));
    *puiOutDataLen = n;
    return SAR_Ok;
}

// No count of written bytes comes back; the return code is the whole answer.
SAF_API SGD_UINT32 SAF_Ext_WriteFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                     SGD_UINT32 uiOffset, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen) {
    static constexpr char kName[] = "SAF_Ext_WriteFile";
    // The data and its length are checked as a pair. The offset is not compared with the file's
    // size here, so a write past the end is for the routine to judge.
    TEVO_CHECK_ARGS(kName, pcContainerName && pcFileName && validData(pucData, uiDataLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_WriteFile",
                 S_SAF_Ext_WriteFile(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName), pcFileName,
                                     uiOffset, pucData, uiDataLen));
    return SAR_Ok;
}

// Gives the size and rights of a file through three separate pointers, which the routine fills
// directly.
SAF_API SGD_UINT32 SAF_Ext_GetFileAttribute(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                            SGD_UINT32 *puiFileSize, SGD_UINT32 *puiReadRights,
                                            SGD_UINT32 *puiWriteRights) {
    static constexpr char kName[] = "SAF_Ext_GetFileAttribute";
    // The check covers the two names alone. The three result pointers go on as given, so how a
    // null one is treated is decided by the routine.
    TEVO_CHECK_ARGS(kName, pcContainerName && pcFileName);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_GetFileAttribute",
                 S_SAF_Ext_GetFileAttribute(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName),
                                            pcFileName, puiFileSize, puiReadRights, puiWriteRights));
    return SAR_Ok;
}

// Fetches a token of the kind chosen by uiAuthType, which is passed on without a range check.
SAF_API SGD_UINT32 SAF_Ext_GetAuthToken(SGD_HANDLE hAppHandle, SGD_UINT32 uiAuthType, SGD_UCHAR *pucToken,
                                        SGD_UINT32 *puiTokenLen) {
    static constexpr char kName[] = "SAF_Ext_GetAuthToken";
    // The token buffer is required, so the length cannot be asked for with a null pointer. The
    // caller needs a buffer from the start.
    TEVO_CHECK_ARGS(kName, pucToken && puiTokenLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    std::vector<uint8_t> token;
    // The token is held locally until the routine has succeeded. Here the messages about the
    // buffer carry the export's own name, not the routine's as in the list exports.
    return TEVO_ROUTINE_THEN_DELIVER(kName, "S_SAF_Ext_GetAuthToken",
                                     S_SAF_Ext_GetAuthToken(app(hAppHandle), uiAuthType, &token),
                                     (Output{kName, "puiTokenLen", pucToken, puiTokenLen}), token.data(), token.size());
}

// Sends the caller's data to the routine and returns nothing but the code, so success or refusal
// is read from that.
SAF_API SGD_UINT32 SAF_Ext_CAAuth(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen) {
    static constexpr char kName[] = "SAF_Ext_CAAuth";
    TEVO_CHECK_ARGS(kName, validData(pucData, uiDataLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_CAAuth", S_SAF_Ext_CAAuth(app(hAppHandle), pucData, uiDataLen));
    return SAR_Ok;
}

// The unlock data is required, but the container name is optional at this level.
SAF_API SGD_UINT32 SAF_Ext_UnlockPin(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UCHAR *pucUnlockData,
                                     SGD_UINT32 uiUnlockDataLen) {
    static constexpr char kName[] = "SAF_Ext_UnlockPin";
    TEVO_CHECK_ARGS(kName, validData(pucUnlockData, uiUnlockDataLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // With a null pcContainerName the two helpers give a null pointer and length 0, so the routine
    // sees "no name" as an empty pair. The file exports refuse a null name before they get this
    // far.
    TEVO_ROUTINE(kName, "S_SAF_Ext_UnlockPin",
                 S_SAF_Ext_UnlockPin(app(hAppHandle), bytes(pcContainerName), textLen(pcContainerName), pucUnlockData,
                                     uiUnlockDataLen));
    return SAR_Ok;
}

// The answer is written to puiProviderType by the routine and has meaning only when the call
// returns SAR_Ok.
SAF_API SGD_UINT32 SAF_Judge_DeviceCA(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                      SGD_UINT32 uiContainerNameLen, SGD_UINT32 *puiProviderType) {
    static constexpr char kName[] = "SAF_Judge_DeviceCA";
    // The minimum length is an extra test on top of validData, so a name that is present but too
    // short gives the same argument error as a missing one.
    TEVO_CHECK_ARGS(kName, validData(pucContainerName, uiContainerNameLen) && uiContainerNameLen >= kMinJudgeNameLen &&
                               puiProviderType);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Judge_DeviceCA",
                 S_SAF_Judge_DeviceCA(app(hAppHandle), pucContainerName, uiContainerNameLen, puiProviderType));
    return SAR_Ok;
}

// A caller that gets SAR_NoDeviceErr after passing a buffer should not conclude at once that no
// device is present, as a buffer too small gives the same code.
SAF_API SGD_UINT32 SAF_Ext_EnumDevice(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_CHAR *pcOutData,
                                      SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_EnumDevice";
    (void)uiReserved;
    // The length pointer alone is required, so a null pcOutData works as a length query.
    TEVO_CHECK_ARGS(kName, puiOutDataLen);
    // The handle must be current although enumDeviceJson takes no arguments: it acts as a
    // condition for the call and does not select which devices are listed.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The text goes without a terminator; a buffer too small gives
    // SAR_NoDeviceErr, though its line names SAR_IndataLenErr.
    const std::string text = enumDeviceJson();
    // The text comes back as a value with no code of its own, so there is no routine step and the
    // delivery alone decides the result. As no terminator is written, callers must use the
    // reported length and not treat the buffer as a C string.
    return TEVO_DELIVER((Output{.exportName = kName,
                                .lenName = "puiOutDataLen",
                                .buf = reinterpret_cast<uint8_t *>(pcOutData),
                                .len = puiOutDataLen,
                                .line = TooSmallLine::WithCode,
                                .tooSmallCode = SAR_NoDeviceErr,
                                .lineCode = SAR_IndataLenErr}),
                        bytes(text), text.size());
}

}  // extern "C"
