// The companion libraries of the product family, loaded by name when first
// needed: module status and revocation (libtevo_common.so), usage reports
// (libtevo_ua.so), the device history (libKeyHistory.so) and the legacy key
// library (libTEVO_API.so).  When a library or one of its functions is
// absent, its calls take the stub behaviour: module status never 1, never
// revoked, usage switch off, no last device and no device history, no legacy
// key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevo::device {

// ---- libtevo_common.so ----
// tc_module_status_init(1), at load.
void moduleStatusInit();
// tc_module_status_release(), at unload.
void moduleStatusRelease();
// tc_module_status_get for the driver at `driverPath`: the module name is the
// file name cut at its first "." (at most 127 bytes).  Returns the status
// word, which starts at 0; 1 marks the driver's opened applications stale.
uint32_t moduleStatus(const char *driverPath);
// tc_check_cert_revoke(der, len, 0) == -3.
bool certRevoked(const uint8_t *der, uint32_t len);

// ---- libtevo_ua.so ----
void usageClientInfo();  // tua_get_client_info()
bool usageReportOn();    // tua_check_switch(19) == 1
// tua_add_sign_action(-1, op, serial, kind, hashInd, data, dataLen, sig, sigLen, 0, 0).
// Returns the library's result (0 when the library is absent).
int32_t usageAddSignAction(const char *op, const char *serialHex, int32_t kind, int32_t hashIndication,
                           const uint8_t *data, uint32_t dataLen, const uint8_t *sig, uint32_t sigLen);

// ---- libKeyHistory.so ----
// A 388-byte device record: the device type is the 32-bit word at byte 320,
// the device mask the word at byte 348.
struct DeviceRecord {
    static constexpr size_t kSize = 388;
    uint8_t raw[kSize];
    uint32_t type() const;
    uint32_t mask() const;
};
// GetLastDeviceInfo(record): 0 on success; -1 when the library is absent.
int32_t lastDeviceInfo(DeviceRecord *record);
// GetAllDeviceInfo: every recorded device; false when the call fails or the
// library is absent.
bool allDeviceInfo(std::vector<DeviceRecord> *records);

// ---- libTEVO_API.so (the legacy key library) ----
// Function types, results 32-bit signed (0 success unless stated).
struct LegacyApi {
    int32_t (*TEVO_SetDeviceType)(uint32_t deviceType);
    int32_t (*TEVO_Initialize)();
    int32_t (*TEVO_Finalize)();
    // 0 logged in; > 0 retries left after a wrong PIN; -1/-2 locked; < -2 other failure.
    int32_t (*TEVO_Login)(uint32_t pinType, const uint8_t *pin, uint32_t pinLen);
    int32_t (*TEVO_ChangePin)(uint32_t pinType, const uint8_t *oldPin, uint32_t oldLen, const uint8_t *newPin,
                              uint32_t newLen);
    int32_t (*TEVO_Logout)();
    int32_t (*TEVO_isLogin)(uint32_t pinType);
    int32_t (*TEVO_ReadLabel)(const char *label, uint32_t labelLen, uint32_t labelType, uint8_t *out,
                              uint32_t *outLen);
    int32_t (*TEVO_ReadUsrDataFile)(uint32_t fileId, uint32_t type, uint32_t offset, uint32_t len, uint8_t *out);
    int32_t (*TEVO_WriteUsrDataFile)(uint32_t fileId, uint32_t type, uint32_t offset, uint32_t len,
                                     const uint8_t *data);
    // Private-key work: label, its length, key code, input, its length, output, output length in/out.
    int32_t (*TEVO_Pkcs1RsaSign)(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *in,
                                 uint32_t inLen, uint8_t *out, uint32_t *outLen);
    int32_t (*TEVO_Pkcs1RsaDecrypt)(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *in,
                                    uint32_t inLen, uint8_t *out, uint32_t *outLen);
    int32_t (*TEVO_OpenPkcs7Envelope)(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *env,
                                      uint32_t envLen, uint8_t *out, uint32_t *outLen);
    int32_t (*TEVO_OpenCMSEnvelope)(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *env,
                                    uint32_t envLen, uint8_t *out, uint32_t *outLen);
    // Timestamp services: application code first, answer buffer and its length last (in: the
    // buffer's room, 8192 bytes; out: the answer's length).
    int32_t (*DO_AppGetTime)(uint32_t appCode, uint8_t *answer, uint32_t *answerLen);
    int32_t (*DO_AppGetStamp)(uint32_t appCode, const uint8_t *data, uint32_t len, uint8_t *answer,
                              uint32_t *answerLen);
    int32_t (*DO_AppVerifyStamp)(uint32_t appCode, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                 uintptr_t a5, uintptr_t a6, uint8_t *answer, uint32_t *answerLen);
    int32_t (*DO_AppGetFileStamp)(uint32_t appCode, const uint8_t *file, uint32_t len, uint8_t *answer,
                                  uint32_t *answerLen);
    int32_t (*DO_AppVerifyFileStamp)(uint32_t appCode, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                     uintptr_t a5, uintptr_t a6, uint8_t *answer, uint32_t *answerLen);
};
// The legacy library's bound functions; null when the library is absent.
// A function the library does not export is null in the record.
const LegacyApi *legacyApi();

// Unloads every companion library (after moduleStatusRelease at unload);
// the next use loads it again.
void releaseCompanions();

}  // namespace tevo::device
