/*
 * The software token (libsoftskf.so): where it keeps its devices, and the
 * test controls it exports beside the SKF functions.
 *
 * Store
 * -----
 * A store is a folder holding softskf.db (SQLite, WAL mode) and
 * softskf.key (a random 32-byte key, mode 0600, that wraps the device
 * authentication keys; private keys and PINs never depend on it).  A driver
 * instance picks its folder, at its first call, from the first of:
 *   1. $SOFTSKF_STORE_<NAME>, where NAME is the driver's own file name (found
 *      with dladdr) up to its first '.', upper-cased, every character other
 *      than a letter or digit replaced by '_': libsoftskf_b.so reads
 *      SOFTSKF_STORE_LIBSOFTSKF_B.  Copies of the library under other names
 *      thus see their own devices;
 *   2. $SOFTSKF_STORE;
 *   3. $XDG_DATA_HOME/softskf, else $HOME/.local/share/softskf.
 * The folder is created when missing.  softskf-util takes --store DIR, else
 * $SOFTSKF_STORE, else the default of 3.
 *
 * Test controls
 * -------------
 * Off unless asked for.  Injected failures make an SKF function return the
 * chosen SAR code at once, before it touches anything.  The call log records,
 * in order, the name of every SKF function this process called.
 *
 * Both are also reachable without linking the driver, through the
 * environment, read when the driver is loaded:
 *   SOFTSKF_FAIL="SKF_LockDev:0x0A000001:1,SKF_ECCSignData:0x0A00002D:-1"
 *       comma-separated name:code:count entries (count -1 = always);
 *   SOFTSKF_CALL_LOG=<file>
 *       appends one function name per line to the file (and turns the
 *       in-memory log on).
 */
#ifndef TEVO_SOFTSKF_TEST_H
#define TEVO_SOFTSKF_TEST_H

#include "skf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SOFTSKF_FAIL_ALWAYS (-1)

/* Make SKF function szFunction (e.g. "SKF_LockDev") return ulSar for its next
 * lCount calls, or for every call when lCount is SOFTSKF_FAIL_ALWAYS.  A second
 * call for the same function replaces the first; lCount 0 removes it.
 * SAR_INVALIDPARAMERR for an unknown name or a count below -1. */
SKF_API ULONG SOFTSKF_FailNext(const char *szFunction, ULONG ulSar, LONG lCount);

/* Remove every injected failure. */
SKF_API ULONG SOFTSKF_ClearFailures(void);

/* Turn the in-memory call log on (TRUE) or off (FALSE); turning it on empties it. */
SKF_API ULONG SOFTSKF_EnableCallLog(BOOL bEnable);

/* The call log as text: one function name per line, each line ended by '\n',
 * then a terminating NUL.  Buffer protocol: null szLog gives the length
 * (terminator included) in *pulLen; too small a buffer gives
 * SAR_BUFFER_TOO_SMALL with the needed length. */
SKF_API ULONG SOFTSKF_GetCallLog(char *szLog, ULONG *pulLen);

/* Empty the in-memory call log. */
SKF_API ULONG SOFTSKF_ClearCallLog(void);

/* Forget everything this process holds: handles, login states, device locks
 * and the open store; the next SKF call opens the store again (so a test can
 * point SOFTSKF_STORE elsewhere).  Injected failures and the call log stay. */
SKF_API ULONG SOFTSKF_Reset(void);

typedef ULONG (*PFN_SOFTSKF_FailNext)(const char *szFunction, ULONG ulSar, LONG lCount);
typedef ULONG (*PFN_SOFTSKF_ClearFailures)(void);
typedef ULONG (*PFN_SOFTSKF_EnableCallLog)(BOOL bEnable);
typedef ULONG (*PFN_SOFTSKF_GetCallLog)(char *szLog, ULONG *pulLen);
typedef ULONG (*PFN_SOFTSKF_ClearCallLog)(void);
typedef ULONG (*PFN_SOFTSKF_Reset)(void);

#ifdef __cplusplus
}
#endif

#endif /* TEVO_SOFTSKF_TEST_H */
