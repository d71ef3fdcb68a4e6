// Controls of the companion-library test doubles (libtevo_common.so,
// libtevo_ua.so, libKeyHistory.so, libTEVO_API.so).  Each double records every call it
// receives, with its arguments, one line per call:
//   - in memory, read back with <prefix>_double_calls(buf, cap);
//   - and appended to the file named by $TEVO_DOUBLES_CALL_LOG, if set, so a
//     test can read what another process reported.
// Answers are set by the control functions (in-process: dlopen the double by
// the same name the library uses and call them) or by environment variables
// read on first use:
//   TEVO_COMMON_STALE_MODULES   comma list of module names whose status is 1
//   TEVO_COMMON_REVOKED_SERIALS comma list of certificate serials (lowercase
//                               hex) reported revoked (-3)
//   TEVO_UA_SWITCH_ON           "1": tua_check_switch(19) answers 1
//   TEVO_KEYHISTORY_LAST        "type:mask" of the last device
//   TEVO_KEYHISTORY_ALL         comma list of device types in the history
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef size_t (*PFN_double_calls)(char *buf, size_t cap);  // all recorded lines; returns the full length
typedef void (*PFN_double_reset)(void);                      // forget calls and answers

/* libtevo_common.so */
typedef void (*PFN_tc_double_set_module_status)(const char *module, uint32_t status);
typedef void (*PFN_tc_double_revoke_serial)(const char *serialHex);

/* libtevo_ua.so */
typedef void (*PFN_tua_double_set_switch)(int32_t value);  // answer of tua_check_switch(19)
typedef void (*PFN_tua_double_set_add_result)(int32_t rv);  // result of tua_add_sign_action

/* libKeyHistory.so */
typedef void (*PFN_kh_double_set_last)(int32_t rv, uint32_t type, uint32_t mask);
typedef void (*PFN_kh_double_set_all)(int32_t rv, const uint32_t *types, uint32_t count);

/* libTEVO_API.so, the legacy key (tevo_api_double.cpp).  One key: device
 * types 10 ... 17 (TEVO_SetDeviceType, then TEVO_Initialize; every other
 * call but the timestamp services fails with -3 before that).  Identity: an
 * RSA 1024 or 2048 key pair with its signing certificate under label
 * "LAB_USERCERT_SIG" type 7 and its encryption certificate under
 * "LAB_USERCERT_ENC" type 8, set by tapi_double_set_identity or read on
 * first use from $TEVO_API_KEY_DIR (sign_cert.der, enc_cert.der, key.der).
 * User PIN type 2, "12345678", 8 tries: TEVO_Login answers 0, the tries left
 * after a wrong PIN, -1 when that wrong PIN used the last try, -2 once
 * locked; a right PIN fills the counter.  Type fileId * 256 + 2 with the
 * same PIN and counter allows TEVO_WriteUsrDataFile of that file.  User
 * data files hold 4096 bytes; file 0xFFEA type 1 holds "TEVO-LEGACY-0001".
 * Private-key work needs the user login, the label of its certificate and
 * the key code of the key size (sign 4 / 14, decrypt 5 / 15 for 1024 / 2048
 * bits); TEVO_OpenPkcs7Envelope and TEVO_OpenCMSEnvelope open a whole DER
 * envelope.  Every output length is the capacity on entry; too little room
 * gives -6 with the needed length stored.
 * Timestamp services: application code tapi_double_app_code() (else -10);
 * DO_AppGetTime answers the time text (default "20240102030405Z");
 * DO_AppGetStamp and DO_AppGetFileStamp (a path, not terminated) answer
 * "TSTAMP1|<time>|<SHA-256 hex of the data or file>"; DO_AppVerifyStamp
 * takes (stamp, stamp length, data, data length, certificate, certificate
 * length), DO_AppVerifyFileStamp the same with the file's path for the data,
 * and answer the stamp's time (a stamp over other content: -11). */
typedef int32_t (*PFN_tapi_double_set_identity)(const uint8_t *signCert, uint32_t signLen, const uint8_t *encCert,
                                                uint32_t encLen, const uint8_t *keyDer, uint32_t keyLen);
typedef void (*PFN_tapi_double_set_pin)(const char *pin, int32_t maxRetries);  /* also fills the counter */
typedef int32_t (*PFN_tapi_double_remaining)(void);                           /* tries left */
typedef void (*PFN_tapi_double_set_remaining)(int32_t remaining);
typedef void (*PFN_tapi_double_fail)(const char *function, int32_t rv);       /* function answers rv; 0 clears */
typedef void (*PFN_tapi_double_set_label)(const char *label, uint32_t labelType, const uint8_t *data, uint32_t len);
typedef void (*PFN_tapi_double_set_file)(uint32_t fileId, uint32_t type, const uint8_t *data, uint32_t len);
typedef size_t (*PFN_tapi_double_file)(uint32_t fileId, uint32_t type, uint8_t *buf, size_t cap);
typedef void (*PFN_tapi_double_set_time)(const char *text);
typedef uint32_t (*PFN_tapi_double_app_code)(void);

#ifdef __cplusplus
}
#endif
