// Controls of the companion-library test doubles (libtevo_common.so,
// libtevo_ua.so, libKeyHistory.so).  Each double records every call it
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

#ifdef __cplusplus
}
#endif
