/*
 * The software token (libsoftskf.so): where it keeps its devices, and the
 * test controls it exports beside the SKF functions.
 *
 * Store
 * -----
 * A store is a folder holding softskf.db (SQLite, WAL mode) and
 * softskf.key (a random 32-byte key that wraps the device authentication
 * keys; private keys and PINs never depend on it).  A driver instance picks
 * its folder, at its first call, from the first of:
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
 * The store is its owner's alone, whatever the umask: the folders the token
 * creates get mode 0700, and softskf.db, its -wal, -shm and -journal files,
 * softskf.key and the lock files get 0600 (files of older stores found with
 * more rights lose them).  A store folder that its group or others can
 * write, or whose owner is neither the caller nor root, is refused:
 * softskf-util says why, and every SKF call answers SAR_FAIL (the reason
 * goes to $SOFTSKF_LOG when it is set).
 *
 * PIN records are PBKDF2-HMAC-SHA256 verifiers; each record keeps its own
 * iteration count, so records made with an older count still open.  Records
 * written now (a new application or file PIN, a PIN change or unblock) get
 * 600000 iterations, or the store setting pin.iterations when it is higher.
 *
 * Behaviour worth knowing
 * -----------------------
 *  - Devices are made with softskf-util; an unplugged device is not listed by
 *    SKF_EnumDev(TRUE, ...), SKF_ConnectDev answers SAR_DEVICE_REMOVED, and
 *    every handle opened before the removal answers SAR_DEVICE_REMOVED for
 *    good (also after the device is plugged again; login states end too).
 *  - SKF_CreateApplication and SKF_DeleteApplication need SKF_DevAuth on the
 *    device handle, unless the device was created with --no-dev-auth.  The
 *    device authentication key of new devices is the store setting
 *    devauth.default_key (default: the ASCII bytes "1234567812345678");
 *    SKF_DevAuth expects SM4-ECB(key, first 8 bytes of the last SKF_GenRandom
 *    ‖ 8 zero bytes), once per challenge.
 *  - PINs have 4 to 64 characters (SAR_PIN_LEN_RANGE otherwise, not counted).
 *    A wrong PIN answers SAR_PIN_INCORRECT with the remaining count; at 0 the
 *    PIN answers SAR_PIN_LOCKED.  Counters are committed before the answer.
 *  - Login states belong to the process: SKF_ClearSecureState ends them;
 *    closing an application handle does not.  Private-key operations, key
 *    generation and import, certificate import and container creation and
 *    deletion need the user PIN (SAR_USER_NOT_LOGGED_IN).
 *  - SKF_OpenContainer / SKF_DeleteContainer of a missing container:
 *    SAR_FILE_NOT_EXIST; creating an existing one: SAR_FILE_ALREADY_EXIST.
 *  - SKF_GetContainerType: CONTAINER_TYPE_EMPTY, _RSA or _ECC.  Imported or
 *    generated encryption key pairs (SKF_ImportECCKeyPair etc.) become the
 *    container's encryption key pair; generated ones the signing key pair.
 *  - Session keys are SM4 (ECB, CBC, CFB, OFB with 128-bit feedback, MAC);
 *    SM1 and SSF33 answer SAR_NOTSUPPORTYETERR.  CBC/CFB/OFB need IVLen 16.
 *    A length query (null output) or too small a buffer leaves the cipher's
 *    state as it was.
 *  - SKF_Transmit understands GET CHALLENGE (00 84 00 00 Le); other commands
 *    get the status word 6D00.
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
 *       appends one function name per line ('\n'-ended on every
 *       platform) to the file (and turns the in-memory log on).
 *
 * Cheap PINs, for test suites that make many: through the environment only,
 * read whenever a PIN record is written, by the driver and by softskf-util:
 *   SOFTSKF_TEST_PIN_ITERATIONS=N      (N from 1000 on; other values ignored)
 *       PIN records written by this process get N PBKDF2 iterations instead
 *       of the default and of pin.iterations.  Such records stay cheap to
 *       guess for good: never set it where real PINs are made.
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
SKF_API ULONG DEVAPI SOFTSKF_FailNext(const char *szFunction, ULONG ulSar, LONG lCount);

/* Remove every injected failure. */
SKF_API ULONG DEVAPI SOFTSKF_ClearFailures(void);

/* Turn the in-memory call log on (TRUE) or off (FALSE); turning it on empties it. */
SKF_API ULONG DEVAPI SOFTSKF_EnableCallLog(BOOL bEnable);

/* The call log as text: one function name per line, each line ended by '\n',
 * then a terminating NUL.  Buffer protocol: null szLog gives the length
 * (terminator included) in *pulLen; too small a buffer gives
 * SAR_BUFFER_TOO_SMALL with the needed length. */
SKF_API ULONG DEVAPI SOFTSKF_GetCallLog(char *szLog, ULONG *pulLen);

/* Empty the in-memory call log. */
SKF_API ULONG DEVAPI SOFTSKF_ClearCallLog(void);

/* Forget everything this process holds: handles, login states, device locks
 * and the open store; the next SKF call opens the store again (so a test can
 * point SOFTSKF_STORE elsewhere).  Injected failures and the call log stay. */
SKF_API ULONG DEVAPI SOFTSKF_Reset(void);

typedef ULONG (DEVAPI *PFN_SOFTSKF_FailNext)(const char *szFunction, ULONG ulSar, LONG lCount);
typedef ULONG (DEVAPI *PFN_SOFTSKF_ClearFailures)(void);
typedef ULONG (DEVAPI *PFN_SOFTSKF_EnableCallLog)(BOOL bEnable);
typedef ULONG (DEVAPI *PFN_SOFTSKF_GetCallLog)(char *szLog, ULONG *pulLen);
typedef ULONG (DEVAPI *PFN_SOFTSKF_ClearCallLog)(void);
typedef ULONG (DEVAPI *PFN_SOFTSKF_Reset)(void);

#ifdef __cplusplus
}
#endif

#endif /* TEVO_SOFTSKF_TEST_H */
