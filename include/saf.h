/**
 * \file saf.h
 * \brief Universal cryptographic service interface (GM/T 0019 SAF_ functions
 * and the SAF_Ext_ extensions) of libtevo_client_saf.
 *
 * Types follow GM/T 0019; the integer types are 32-bit as the standard
 * defines them.  Handles and objects are opaque pointers.  Every function
 * returns a 32-bit status: #SAR_Ok (0) or one of the codes below (see
 * \ref saf_results).
 *
 * \section saf_output_protocol Output buffers
 * Output buffers follow one protocol: pass a null output pointer to learn the
 * needed length (returned through the length pointer, status 0); pass a
 * buffer and its size (through the length pointer) to receive the result.  A
 * buffer that is too small gives #SAR_IndataErr with the needed length
 * reported.  A length pointer therefore holds the buffer's size on entry and
 * receives the needed length (or, after a copy, the result's length); it is
 * documented as [in,out] in each function.  The exceptions (fixed-size
 * outputs, other codes for a buffer too small, a length query that still does
 * the work) are stated with the function.
 *
 * \section saf_common_results Common results
 * Unless a function says otherwise: a required pointer that is null, or a
 * data length of zero or over 0x70000000 bytes, gives #SAR_IndataErr; an
 * application handle, hash, Base64 or key object that is not the current one
 * of its kind gives #SAR_ObjErr; #SAR_NotInitializeErr means no device or
 * application is connected; device and driver failures give #SAR_UnknownErr
 * or the translated driver code.  A container name that does not name a
 * container of a connected device gives #SAR_IndataErr; a device that cannot
 * be locked, or a container that does not open, gives #SAR_ObjErr.
 *
 * Container names are the caller-visible names of the enumerations
 * (SAF_EnumCertificates(), SAF_EnumKeyContainerInfo()), which carry the
 * device suffix; they are passed as a pointer and a length unless a function
 * says otherwise.
 */

/**
 * \mainpage libtevo_client_saf API reference
 *
 * The functions, types and constants of saf.h, by family:
 * \ref saf_types, \ref saf_results, \ref saf_settings, \ref saf_lifetime,
 * \ref saf_enumeration, \ref saf_certificates, \ref saf_base64,
 * \ref saf_hash, \ref saf_device_mgmt, \ref saf_key_pairs,
 * \ref saf_signing, \ref saf_asymmetric, \ref saf_symmetric,
 * \ref saf_files, \ref saf_enveloped, \ref saf_enveloped_files,
 * \ref saf_timestamps, \ref saf_signed, \ref saf_xml, \ref saf_seals,
 * \ref saf_gm_tsp.  The output-buffer protocol and the results most
 * functions share are described with the header, saf.h.
 *
 * The GM/T 0016 driver interface the library calls (skf.h), by family:
 * \ref skf_types, \ref skf_records, \ref skf_rights, \ref skf_dev_states,
 * \ref skf_algorithms, \ref skf_results, \ref skf_key_constants,
 * \ref skf_functions, \ref skf_vendor, \ref skf_pfn.  Its output-buffer
 * protocol and common results are described with the header, skf.h.
 */
#ifndef TEVO_SAF_H
#define TEVO_SAF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
 * \defgroup saf_types Types and records
 * \brief The GM/T 0019 integer, handle and record types.
 * \{
 */

/** \brief Marks the exported functions (default symbol visibility with GCC
 * and Clang). */
#if defined(__GNUC__)
#define SAF_API __attribute__((visibility("default")))
#else
#define SAF_API
#endif

typedef int8_t SGD_INT8;            /**< \brief Signed 8-bit integer. */
typedef int16_t SGD_INT16;          /**< \brief Signed 16-bit integer. */
typedef int32_t SGD_INT32;          /**< \brief Signed 32-bit integer. */
typedef int64_t SGD_INT64;          /**< \brief Signed 64-bit integer. */
typedef uint8_t SGD_UINT8;          /**< \brief Unsigned 8-bit integer. */
typedef uint16_t SGD_UINT16;        /**< \brief Unsigned 16-bit integer. */
typedef uint32_t SGD_UINT32;        /**< \brief Unsigned 32-bit integer: lengths, identifiers, results. */
typedef uint64_t SGD_UINT64;        /**< \brief Unsigned 64-bit integer. */
typedef unsigned char SGD_UCHAR;    /**< \brief A byte of binary data or of a byte string. */
typedef SGD_UCHAR *SGD_UCHAR_PRT;   /**< \brief Pointer to bytes. */
typedef char SGD_CHAR;              /**< \brief A character of a text. */
typedef int32_t SGD_BOOL;           /**< \brief Boolean, 0 false, anything else true. */
typedef SGD_UINT32 SGD_RV;          /**< \brief A result code (see \ref saf_results). */
typedef void *SGD_HANDLE;           /**< \brief Opaque handle: application handle, object or key handle. */
typedef void *SGD_OBJ;              /**< \brief Opaque object pointer. */

/* Caller records of the enumerations: views of the library's certificate
 * cache, valid until the next enumeration or the end of the handle.  The
 * caller must not free the pointers. */
/** \brief The number of entries of an enumeration record. */
#define SGD_MAX_COUNT 64
/**
 * \brief Caller record of SAF_EnumCertificates().
 *
 * A view of the library's certificate cache, valid until the next
 * enumeration or the end of the handle.  The caller must not free the
 * pointers.  Entries 0 ... certCount - 1 are filled.
 */
typedef struct SGD_USR_CERT_ENUMLIST_ {
    SGD_UINT32 certCount;                       /**< The number of entries filled. */
    SGD_UCHAR *certificate[SGD_MAX_COUNT];      /**< Each entry's DER certificate. */
    SGD_UINT32 certificateLen[SGD_MAX_COUNT];   /**< The certificates' lengths in bytes. */
    SGD_UCHAR *containerName[SGD_MAX_COUNT];    /**< The caller-visible container names (with their device suffix), not terminated. */
    SGD_UINT32 containerNameLen[SGD_MAX_COUNT]; /**< The container names' lengths in bytes. */
    SGD_UINT32 keyUsage[SGD_MAX_COUNT]; /**< 1 encryption, 2 signing */
} SGD_USR_CERT_ENUMLIST;

/**
 * \brief Caller record of SAF_EnumKeyContainerInfo().
 *
 * A view of the library's certificate cache with the same lifetime as
 * ::SGD_USR_CERT_ENUMLIST; entries 0 ... keyPairCount - 1 are filled.
 */
typedef struct SGD_KEYCONTAINERINFO_ENUMLIST_ {
    SGD_UINT32 keyPairCount;                    /**< The number of entries filled. */
    SGD_UCHAR *containerName[SGD_MAX_COUNT];    /**< The caller-visible container names, not terminated. */
    SGD_UINT32 containerNameLen[SGD_MAX_COUNT]; /**< The container names' lengths in bytes. */
    SGD_UINT32 keyUsage[SGD_MAX_COUNT];         /**< 1 encryption, 2 signing (as in ::SGD_USR_CERT_ENUMLIST). */
    SGD_UINT32 keyType[SGD_MAX_COUNT]; /**< 0 scan, 1 SM2, 2 RSA 1024, 3 RSA 2048, 4 RSA 3072, 5 RSA 4096 */
} SGD_KEYCONTAINERINFO_ENUMLIST;

/** \} */

/* ---- Result codes ------------------------------------------------------ */
/**
 * \defgroup saf_results Result codes
 * \brief The 32-bit status every function returns: #SAR_Ok or one of these.
 *
 * The codes from #SAR_SkfReadFileErr on, up to #SAR_SkfErr0x37, stand for
 * SKF driver results the library translates (the SKF code each one stands
 * for is given).  Each function's documentation names the codes it gives;
 * a few functions also pass on other values, as they say.
 * \{
 */
#define SAR_Ok                      0x00000000u /**< success */
#define SAR_UnknownErr              0x02000001u /**< general failure of a device, library or legacy call */
#define SAR_NotSupportYetErr        0x02000002u /**< operation, algorithm, type or mode not supported */
#define SAR_FileErr                 0x02000003u /**< a file cannot be opened, read or written */
#define SAR_LoadDevMngApiErr        0x02000006u /**< too many drivers configured */
#define SAR_AlgoTypeErr             0x02000007u /**< algorithm type not supported (XML signature) */
#define SAR_NotInitializeErr        0x02000011u /**< no device or application connected */
#define SAR_ObjErr                  0x02000012u /**< invalid handle or object; device lock or container open failed */
#define SAR_MemoryErr               0x02000100u /**< out of memory */
#define SAR_IndataLenErr            0x02000200u /**< input length wrong, or output too small for a fixed field */
#define SAR_IndataErr               0x02000201u /**< invalid input; output buffer too small */
#define SAR_GenRandErr              0x02000300u /**< random generation failed */
#define SAR_HashErr                 0x02000302u /**< digest failed */
#define SAR_RsaEncErr               0x02000306u /**< RSA signing failed */
#define SAR_RsaDecErr               0x02000307u /**< RSA operation of the legacy key failed */
#define SAR_HashNotEqualErr         0x02000308u /**< RSA signature does not verify */
#define SAR_KeyNotFoundErr          0x02000309u /**< public key cannot be exported */
#define SAR_CertNotFoundErr         0x02000310u /**< certificate or label not found */
#define SAR_NotExportErr            0x02000311u /**< no key present */
#define SAR_CertRevokedErr          0x02000316u /**< certificate revoked */
#define SAR_CertNotYetValidErr      0x02000317u /**< certificate not yet valid */
#define SAR_CertHasExpiredErr       0x02000318u /**< certificate expired */
#define SAR_CertVerifyErr           0x02000319u /**< certificate (or SM2 file) signature does not verify */
#define SAR_CertEncodeErr           0x02000320u /**< certificate or Base64 data cannot be decoded */
#define SAR_NotLoginErr             0x02000403u /**< PIN wrong or device not logged in; device random failed */
#define SAR_Sm2SignErr              0x02000501u /**< SM2 signing failed */
#define SAR_Sm2VerifyErr            0x02000502u /**< SM2 signature does not verify or SM2 encryption failed */
#define SAR_ExportSessionKeyErr     0x02000503u /**< export of a wrapped symmetric key failed */
#define SAR_ImportKeyErr            0x02000504u /**< import of a wrapped key, or private-key decryption, failed */
#define SAR_SymmEncryptErr          0x02000505u /**< symmetric encryption failed */
#define SAR_SymmDecryptErr          0x02000506u /**< symmetric decryption failed */
#define SAR_SignedDataEncodeErr     0x02000507u /**< signed-message encoding failed */
#define SAR_SignedDataDecodeErr     0x02000508u /**< signed-message decoding failed */
#define SAR_EnvelopedDataEncodeErr  0x02000509u /**< enveloped-message encoding failed */
#define SAR_EnvelopedDataDecodeErr  0x0200050Au /**< enveloped-message decoding failed */
#define SAR_NoDeviceErr             0x0200050Bu /**< no device found */
#define SAR_AuthTokenErr            0x0200050Fu /**< authentication token failed */
#define SAR_AuthTokenRandomErr      0x02000510u /**< token random failed */
#define SAR_SealListErr             0x02000512u /**< seal file list failed */
#define SAR_SealInfoErr             0x02000513u /**< seal file information failed */
/* Translated SKF driver results (the SKF code each one stands for). */
#define SAR_SkfReadFileErr          0x02000514u /**< SAR_READFILEERR, or a short read */
#define SAR_SkfFileExistsErr        0x02000515u /**< SAR_FILE_ALREADY_EXIST */
#define SAR_SkfNoRoomErr            0x02000516u /**< SAR_NO_ROOM */
#define SAR_SkfFileNotExistErr      0x02000517u /**< SAR_FILE_NOT_EXIST */
#define SAR_SkfErr0x33              0x02000518u /**< SKF 0x0A000033 */
#define SAR_SkfErr0x35              0x02000519u /**< SKF 0x0A000035 */
#define SAR_SkfWriteFileErr         0x02000520u /**< SAR_WRITEFILEERR */
#define SAR_SkfVendorErr0x35        0x02000521u /**< SKF 0x0B000035 */
#define SAR_SkfErr0x37              0x02000524u /**< SKF 0x0A000037 */
#define SAR_KeyPairMatchErr         0x02000523u /**< key-pair match test failed */
#define SAR_LegacyPinWrongErr       0x02000525u /**< legacy PIN wrong */
#define SAR_LegacyPinLockedErr      0x02000526u /**< legacy PIN locked */
#define SAR_CertPublicKeyErr        0x02000527u /**< certificate public key cannot be read for a match test */
#define SAR_CertExtNotFoundErr      0x02000528u /**< certificate extension absent */
#define SAR_PathEncodingErr         0x02000602u /**< path encoding conversion failed */
#define SAR_TspResponseErr          0x02000603u /**< timestamp or seal response unusable */
#define SAR_TspRequestErr           0x02000604u /**< HTTP or library failure */

/** \} */

/* ---- Settings and versions ------------------------------------------- */
/**
 * \defgroup saf_settings Settings and versions
 * \brief SAF_Config() and its setting types, the version queries.
 *
 * SAF_Config types.  The integer types take the first min(uiValueLen, 4)
 * bytes of pValue as a 32-bit integer in machine byte order (the rest of the
 * word zero); the string types take at most uiValueLen bytes, ending early at
 * a zero byte.
 * \{
 */
#define SAF_SET_DEVICE_TYPES        1u  /**< process-wide device-type mask = value | 0xF */
#define SAF_SET_TSP_ENABLE          3u  /**< 1: an RFC 3161 timestamp in every signed message */
#define SAF_SET_TSP_URL             4u  /**< timestamp service URL, ANSI code page, at most 255 bytes */
#define SAF_SET_TSP_USERNAME        5u  /**< at most 31 bytes (stored only) */
#define SAF_SET_TSP_PASSWORD        6u  /**< at most 31 bytes (stored only) */
#define SAF_SET_TSP_DIGEST_ALG      7u  /**< at most 7 bytes, e.g. "sha256" */
#define SAF_SET_TSP_TIMEOUT         8u  /**< timestamp request time limit */
#define SAF_SET_DEVICE_TYPE_MASK    11u /**< process-wide device-type mask = value */
#define SAF_SET_RESERVED_12         12u /**< stored in the handle, no effect */
#define SAF_SET_RESERVED_13         13u /**< stored in the handle, no effect */
#define SAF_SET_CONNECT_FIRST_DEVICE 14u /**< 1: SAF_Initialize connects the first device */

/**
 * \brief Changes a setting of the application handle or of the process.
 *
 * Types 1, 11 and 14 are process-wide and accept a null handle; every other
 * type needs the current application handle (another non-null pointer gives
 * SAR_ObjErr).  Unsupported types and too long values give SAR_IndataErr.
 *
 * \param[in] hAppHandle  The application handle (null allowed for the
 *                        process-wide types).
 * \param[in] uiType      The setting, one of the SAF_SET_ constants.
 * \param[in] pValue      The value: an integer in machine byte order or a
 *                        byte string (see the group's description); required.
 * \param[in] uiValueLen  The value's length in bytes.
 * \return #SAR_Ok; #SAR_IndataErr for a null value, a null handle with a type
 *         that needs one, an unsupported type or too long a value;
 *         #SAR_ObjErr for a handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_Config(SGD_HANDLE hAppHandle, SGD_UINT32 uiType, void *pValue, SGD_UINT32 uiValueLen);
/**
 * \brief The version of the middleware.
 *
 * The middleware version a.b.c from the registry as a << 24 | b << 16 | c,
 * else 0x01000003.
 *
 * \param[out] puiVersion  Receives the version; required.
 * \return #SAR_Ok; #SAR_IndataErr for a null pointer.
 */
SAF_API SGD_UINT32 SAF_GetVersion(SGD_UINT32 *puiVersion);
/**
 * \brief The version text of a product.
 *
 * The registry's version text of product 1 (certificate manager) or 2
 * (middleware), zero-terminated; pcVersion must hold 512 bytes.
 *
 * \param[in]  uiProductType  1 certificate manager, 2 middleware.
 * \param[out] pcVersion      A 512-byte buffer that receives the text
 *                            (fixed size, no length query); required.
 * \return #SAR_Ok; #SAR_IndataErr for a null buffer; #SAR_NotSupportYetErr
 *         for another product type; #SAR_UnknownErr when the registry has
 *         no version for the product.
 */
SAF_API SGD_UINT32 SAF_Ext_GetProductVersion(SGD_UINT32 uiProductType, SGD_CHAR *pcVersion);

/** \} */

/* ---- Lifetime, login and PIN ------------------------------------------- */
/**
 * \defgroup saf_lifetime Lifetime, login and PIN
 * \brief The application handle, logging in and out, PINs and device
 *        information.
 * \{
 */
/**
 * \brief Creates the application handle.
 *
 * Creates the application handle from the signed configuration file
 * (or hands back the existing one).  The process has one application handle
 * at a time; the drivers the configuration names are loaded and their
 * devices connected.
 *
 * \param[out] phAppHandle     Receives the application handle; required.
 * \param[in]  pucCfgFilePath  The configuration's name, zero-terminated;
 *                             required.
 * \return #SAR_Ok (also when the handle already exists);
 *         #SAR_IndataErr for a null argument or too long a name;
 *         #SAR_FileErr when the configuration cannot be read;
 *         #SAR_MemoryErr; a negative code of the verification (such as
 *         0xFFFFFFF2) when the configuration's signature does not verify;
 *         0xFFFFFFFF when the configuration cannot be used; the loader's
 *         code when its drivers do not load (#SAR_LoadDevMngApiErr: too
 *         many drivers).
 */
SAF_API SGD_UINT32 SAF_Initialize(SGD_HANDLE *phAppHandle, SGD_CHAR *pucCfgFilePath);
/**
 * \brief Ends the application handle: closes its devices, unloads the
 *        drivers and releases the handle.
 *
 * \param[in] hAppHandle  The current application handle.
 * \return #SAR_Ok; #SAR_IndataErr for a null handle; #SAR_ObjErr for a
 *         handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_Finalize(SGD_HANDLE hAppHandle);
/**
 * \brief Verifies a PIN on the container's device.
 *
 * uiUsrType: 0 administrator, 1 user (0x01000000 ... 0x01FFFFFF also mean
 * the user).  Without a container name, device 0 is used.  With the
 * "Control_UI_Login" switch on "UI_Dialog" (SAF_Ext_Control()), the PIN is
 * asked for in a dialog and pucPin is not used.
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[in]  uiUsrType           0 administrator, 1 user.
 * \param[in]  pucContainerName    The container (or null: device 0).
 * \param[in]  uiContainerNameLen  The container name's length (0 without).
 * \param[in]  pucPin              The PIN; required.
 * \param[in]  uiPinLen            The PIN's length, at least 1.
 * \param[out] puiRemainCount      Receives the tries left; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or another user
 *         type; #SAR_ObjErr; #SAR_NotLoginErr when the PIN is wrong (or
 *         locked); #SAR_LegacyPinWrongErr, #SAR_LegacyPinLockedErr for the
 *         legacy key.
 */
SAF_API SGD_UINT32 SAF_Login(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType, SGD_UCHAR *pucContainerName,
                             SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucPin, SGD_UINT32 uiPinLen,
                             SGD_UINT32 *puiRemainCount);
/**
 * \brief Changes a PIN of the container's device.
 *
 * The new PIN must be 6 to 16 ASCII letters or digits.
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[in]  uiUsrType           0 administrator, 1 user.
 * \param[in]  pucContainerName    The container; required.
 * \param[in]  uiContainerNameLen  The container name's length.
 * \param[in]  pucOldPin           The present PIN; required.
 * \param[in]  uiOldPinLen         Its length.
 * \param[in]  pucNewPin           The new PIN; required.
 * \param[in]  uiNewPinLen         Its length.
 * \param[out] puiRemainCount      Receives the tries left; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, another user type,
 *         an unknown container or a new PIN of the wrong form; #SAR_ObjErr;
 *         #SAR_NotLoginErr when the present PIN is wrong.
 */
SAF_API SGD_UINT32 SAF_ChangePin(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType, SGD_UCHAR *pucContainerName,
                                 SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucOldPin, SGD_UINT32 uiOldPinLen,
                                 SGD_UCHAR *pucNewPin, SGD_UINT32 uiNewPinLen, SGD_UINT32 *puiRemainCount);
/**
 * \brief Logs out.
 *
 * Clears the login state of every connected device.
 *
 * \param[in] hAppHandle  The current application handle.
 * \param[in] uiUsrType   0 administrator, 1 user (both clear every login).
 * \return #SAR_Ok; #SAR_IndataErr for a null handle or another user type;
 *         #SAR_ObjErr; #SAR_NotLoginErr when the legacy key does not log out.
 */
SAF_API SGD_UINT32 SAF_Logout(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType);
/**
 * \brief The tries left of a PIN of the container's device.
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[in]  pucContainerName    The container; required.
 * \param[in]  uiContainerNameLen  The container name's length.
 * \param[in]  uiPinType           0 administrator, 1 user.
 * \param[out] puiRemainCount      Receives the tries left; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr; the translated driver code when the
 *         device does not answer.
 */
SAF_API SGD_UINT32 SAF_GetPinRetryCount(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                        SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiPinType,
                                        SGD_UINT32 *puiRemainCount);
/**
 * \brief The device information record.
 *
 * pucDeviceInfo receives the device's 288-byte GM/T 0016 DEVINFO record
 * (see skf.h); without a container name, device 0 is asked.
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[in]  pucContainerName    The container (or null: device 0).
 * \param[in]  uiContainerNameLen  The container name's length (0 without).
 * \param[out] pucDeviceInfo       A 288-byte buffer (fixed size, no length
 *                                 query); required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr, also when the device does not answer.
 */
SAF_API SGD_UINT32 SAF_GetDeviceInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucDeviceInfo);
/**
 * \brief Whether the container's device is logged in.
 *
 * 0 when the container's device is logged in, SAR_NotLoginErr when not;
 * uiPinType must be 1.
 *
 * \param[in] hAppHandle          The current application handle.
 * \param[in] pucContainerName    The container; required.
 * \param[in] uiContainerNameLen  The container name's length.
 * \param[in] uiPinType           1 (the user PIN).
 * \return #SAR_Ok when logged in; #SAR_NotLoginErr when not;
 *         #SAR_IndataErr for a missing argument, another PIN type or an
 *         unknown container; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_isLogin(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                   SGD_UINT32 uiPinType);

/* ---- Control switches -------------------------------------------------- */
/**
 * \brief Sets a control switch of the application handle.
 *
 * Control names and commands (byte strings compared with their lengths):
 *  - "Control_State_Login": "OneTime" | "EveryTime"  (log out after every private-key operation)
 *  - "Control_UI_Login":      "UI_NO" | "UI_Dialog"  (SAF_Login asks for the PIN in a dialog)
 *  - "Control_UI_PrivateKey": "UI_NO" | "UI_Dialog"  (private-key operations ask when logged out)
 *
 * The dialog is the prompt program named by $TEVO_ASKPASS.
 *
 * \param[in] hAppHandle           The current application handle.
 * \param[in] uiReserved1          Not used.
 * \param[in] uiReserved2          Not used.
 * \param[in] pucControlName       The switch's name; required.
 * \param[in] uiControlNameLen     Its length.
 * \param[in] pucControlCommand    The command; required.
 * \param[in] uiControlCommandLen  Its length.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_NotSupportYetErr for an unknown name or command.
 */
SAF_API SGD_UINT32 SAF_Ext_Control(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved1, SGD_UINT32 uiReserved2,
                                   SGD_UCHAR *pucControlName, SGD_UINT32 uiControlNameLen,
                                   SGD_UCHAR *pucControlCommand, SGD_UINT32 uiControlCommandLen);

/** \} */

/* ---- Certificate and container enumeration ----------------------------- */
/**
 * \defgroup saf_enumeration Certificate and container enumeration
 * \brief The containers of the connected devices and their certificates.
 *
 * The records handed out are views of the library's certificate cache (see
 * ::SGD_USR_CERT_ENUMLIST); the names in them are the container names every
 * other function takes.
 * \{
 */
/**
 * \brief Lists the certificates of every container.
 *
 * Every container on every reachable device, each as two entries with the
 * same caller-visible name: its encryption certificate, then its signing
 * certificate.  At most 32 containers are listed (the first ones found).
 *
 * \param[in]  hAppHandle  The current application handle.
 * \param[out] usrCerts    The caller's record, filled; required.
 * \return #SAR_Ok; #SAR_ObjErr for a handle that is not the current one;
 *         #SAR_IndataErr for a null record.
 */
SAF_API SGD_UINT32 SAF_EnumCertificates(SGD_HANDLE hAppHandle, SGD_USR_CERT_ENUMLIST *usrCerts);
/**
 * \brief Lists every container with its key usage and key type.
 *
 * \param[in]  hAppHandle        The current application handle.
 * \param[out] keyContainerInfo  The caller's record, filled; required.
 * \return #SAR_Ok; #SAR_ObjErr for a handle that is not the current one;
 *         #SAR_IndataErr for a null record.
 */
SAF_API SGD_UINT32 SAF_EnumKeyContainerInfo(SGD_HANDLE hAppHandle, SGD_KEYCONTAINERINFO_ENUMLIST *keyContainerInfo);
/**
 * \brief Releases a record of SAF_EnumCertificates().
 *
 * Zero the caller's record; the cache stays.  Without a handle and with no
 * current one, nothing is done.
 *
 * \param[in]     hAppHandle  The current application handle.
 * \param[in,out] usrCerts    The record, zeroed; required.
 * \return #SAR_Ok; #SAR_ObjErr for a handle that is not the current one;
 *         #SAR_IndataErr for a null record.
 */
SAF_API SGD_UINT32 SAF_EnumCertificatesFree(SGD_HANDLE hAppHandle, SGD_USR_CERT_ENUMLIST *usrCerts);
/**
 * \brief Releases a record of SAF_EnumKeyContainerInfo(): zeroes it (the
 *        cache stays), as SAF_EnumCertificatesFree().
 *
 * \param[in]     hAppHandle        The current application handle.
 * \param[in,out] keyContainerInfo  The record, zeroed; required.
 * \return #SAR_Ok; #SAR_ObjErr for a handle that is not the current one;
 *         #SAR_IndataErr for a null record.
 */
SAF_API SGD_UINT32 SAF_EnumKeyContainerInfoFree(SGD_HANDLE hAppHandle, SGD_KEYCONTAINERINFO_ENUMLIST *keyContainerInfo);

/** \} */

/* ---- Certificates ------------------------------------------------------ */
/**
 * \defgroup saf_certificates Certificates
 * \brief The trust lists, certificate verification and certificate
 *        information.
 *
 * The trusted root and intermediate CA certificates of the configuration
 * (\<rootCANum\>/\<rootCA1\>..., \<CANum\>/\<CA1\>..., Base64 DER), handed out as
 * DER; an index beyond the list gives SAR_CertNotFoundErr.  Certificates
 * passed in are DER.
 * \{
 */
/**
 * \brief The number of trusted root CA certificates.
 *
 * \param[in]  hAppHandle  The current application handle.
 * \param[out] puiCount    Receives the count; required.
 * \return #SAR_Ok; #SAR_IndataErr for a null pointer; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_GetRootCaCertificateCount(SGD_HANDLE hAppHandle, SGD_UINT32 *puiCount);
/**
 * \brief A trusted root CA certificate, as DER.
 *
 * \param[in]     hAppHandle         The current application handle.
 * \param[in]     uiIndex            Its index, 0 ... count - 1.
 * \param[out]    pucCertificate     The buffer, or null to learn the length.
 * \param[in,out] puiCertificateLen  Holds the buffer's size on entry,
 *                                   receives the needed length; required.
 * \return #SAR_Ok; #SAR_CertNotFoundErr for an index beyond the list;
 *         #SAR_IndataErr for a null length pointer or a buffer too small;
 *         #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_GetRootCaCertificate(SGD_HANDLE hAppHandle, SGD_UINT32 uiIndex, SGD_UCHAR *pucCertificate,
                                            SGD_UINT32 *puiCertificateLen);
/**
 * \brief The number of trusted intermediate CA certificates.
 *
 * \param[in]  hAppHandle  The current application handle.
 * \param[out] puiCount    Receives the count; required.
 * \return #SAR_Ok; #SAR_IndataErr for a null pointer; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_GetCaCertificateCount(SGD_HANDLE hAppHandle, SGD_UINT32 *puiCount);
/**
 * \brief A trusted intermediate CA certificate, as DER.
 *
 * \param[in]     hAppHandle         The current application handle.
 * \param[in]     uiIndex            Its index, 0 ... count - 1.
 * \param[out]    pucCertificate     The buffer, or null to learn the length.
 * \param[in,out] puiCertificateLen  Holds the buffer's size on entry,
 *                                   receives the needed length; required.
 * \return #SAR_Ok; #SAR_CertNotFoundErr for an index beyond the list;
 *         #SAR_IndataErr for a null length pointer or a buffer too small;
 *         #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_GetCaCertificate(SGD_HANDLE hAppHandle, SGD_UINT32 uiIndex, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 *puiCertificateLen);
/**
 * \brief Verifies a user certificate against the trust lists.
 *
 * A user certificate checked against the lists: its issuer from the CA
 * list, that CA's issuer from the root list (by key identifier, else by
 * name), all three within their validity, both signatures, and the user
 * certificate not revoked.
 *
 * \param[in] hAppHandle           The current application handle.
 * \param[in] pucUsrCertificate    The DER certificate; required.
 * \param[in] uiUsrCertificateLen  Its length.
 * \return #SAR_Ok; #SAR_CertEncodeErr when a certificate does not decode;
 *         #SAR_CertNotFoundErr when an issuer is not in the lists;
 *         #SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr;
 *         #SAR_CertVerifyErr when a signature does not verify;
 *         #SAR_CertRevokedErr; #SAR_IndataErr; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_VerifyCertificate(SGD_HANDLE hAppHandle, SGD_UCHAR *pucUsrCertificate,
                                         SGD_UINT32 uiUsrCertificateLen);
/**
 * \brief Checks a certificate against a CRL.
 *
 * SAR_CertRevokedErr when the certificate's serial number is in the DER CRL
 * (and when the certificate or CRL cannot be read); the CRL's own signature
 * and dates are not examined.  The handle is not checked.
 *
 * \param[in] hAppHandle           The application handle (not used).
 * \param[in] pucUsrCertificate    The DER certificate; required.
 * \param[in] uiUsrCertificateLen  Its length.
 * \param[in] pucDerCrl            The DER CRL; required.
 * \param[in] uiDerCrlLen          Its length.
 * \return #SAR_Ok when not revoked; #SAR_CertRevokedErr; #SAR_IndataErr for
 *         a missing argument.
 */
SAF_API SGD_UINT32 SAF_VerifyCertificateByCrl(SGD_HANDLE hAppHandle, SGD_UCHAR *pucUsrCertificate,
                                              SGD_UINT32 uiUsrCertificateLen, SGD_UCHAR *pucDerCrl,
                                              SGD_UINT32 uiDerCrlLen);
/**
 * \brief A field of a certificate as text.
 *
 * Certificate information, as GBK text with a terminating zero (not counted
 * in the length; the buffer needs room for it):
 *   1 version "V3"; 2 serial number, lower-case hex; 4 signature algorithm
 *   ("SM3WithSM2", "sha256RSA", "sha1RSA", else OpenSSL's name or the OID);
 *   5 issuer and 7 subject "/C=CN/O=.../CN=..."; 6 validity
 *   "notbefore:YYYY-MM-DD:hh:mm:ss\nnotafter:..." in UTC+8 (month and a
 *   one-digit year padded with a space); 8 public key (RSAPublicKey DER, or
 *   04 || x || y); 9 the DER extensions (empty when none);
 *   0x21/0x22/0x23 the issuer's CN/O/OU and 0x31/0x32/0x33/0x34 the
 *   subject's CN/O/OU/emailAddress values, joined by line feeds;
 *   0x10001 ... 0x10004 fields of the certificate-kind extension
 *   1.2.86.21.1.3.
 * Other types: SAR_NotSupportYetErr.  The handle is not checked.
 *
 * \param[in]     hAppHandle       The application handle (not used).
 * \param[in]     pucCertificate   The DER certificate; required.
 * \param[in]     uiCertificateLen Its length.
 * \param[in]     uiInfoType       The field, as listed above.
 * \param[out]    pucInfo          The buffer, or null to learn the length.
 * \param[in,out] puiInfoLen       Holds the buffer's size on entry, receives
 *                                 the needed length (the zero included); after
 *                                 a copy, the text's length; required.
 * \return #SAR_Ok; #SAR_NotSupportYetErr for another type;
 *         #SAR_CertEncodeErr when the certificate does not decode;
 *         #SAR_IndataErr for a missing argument or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_GetCertificateInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucCertificate,
                                          SGD_UINT32 uiCertificateLen, SGD_UINT32 uiInfoType, SGD_UCHAR *pucInfo,
                                          SGD_UINT32 *puiInfoLen);
/**
 * \brief A certificate extension as text.
 *
 * An extension as text (output as above): 17 authority key identifier,
 * 18 subject key identifier, 19 key usage, 20 private key usage period,
 * 21 certificate policies, 22 policy mappings, 23 basic constraints,
 * 24 policy constraints, 25 extended key usage, 26 CRL distribution points,
 * 27 Netscape certificate type, 28 the extension of the dotted OID
 * pucPriOid (identity extensions also match under their equivalent OIDs).
 * An absent extension gives SAR_CertExtNotFoundErr.  The handle is not
 * checked.
 *
 * \param[in]     hAppHandle       The application handle (not used).
 * \param[in]     pucCertificate   The DER certificate; required.
 * \param[in]     uiCertificateLen Its length.
 * \param[in]     uiInfoType       The extension, 17 ... 28.
 * \param[in]     pucPriOid        The dotted OID text for type 28 (required
 *                                 then), else not used.
 * \param[in]     uiPriOidLen      Its length.
 * \param[out]    pucInfo          The buffer, or null to learn the length.
 * \param[in,out] puiInfoLen       Holds the buffer's size on entry, receives
 *                                 the needed length (the zero included);
 *                                 required.
 * \return #SAR_Ok; #SAR_CertExtNotFoundErr; #SAR_NotSupportYetErr for
 *         another type; #SAR_CertEncodeErr when the certificate does not
 *         decode; #SAR_IndataErr for a missing argument or a buffer too
 *         small.
 */
SAF_API SGD_UINT32 SAF_GetExtTypeInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                      SGD_UINT32 uiInfoType, SGD_UCHAR *pucPriOid, SGD_UINT32 uiPriOidLen,
                                      SGD_UCHAR *pucInfo, SGD_UINT32 *puiInfoLen);

/** \} */

/* ---- Base64 ------------------------------------------------------------ */
/**
 * \defgroup saf_base64 Base64
 * \brief One-shot and streaming Base64 encoding and decoding.
 *
 * The library keeps one Base64 object: creating one makes it the current
 * one (releasing the previous one); the streaming functions accept only it.
 * A streaming step advances the object only when its output was delivered,
 * so a length query or a buffer too small loses no data.
 * \{
 */
/**
 * \brief Encodes data as Base64 in one call.
 *
 * One-shot encoding: one line of text, a terminating zero written after it
 * (the buffer needs room for it; the reported length excludes it).
 *
 * \param[in]     pucInData      The data; required.
 * \param[in]     puiInDataLen   Its length (a value, despite its name), at
 *                               least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length (the zero included); after
 *                               a copy, the text's length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or a buffer too
 *         small.
 */
SAF_API SGD_UINT32 SAF_Base64_Encode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                     SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Decodes Base64 text in one call.
 *
 * One-shot decoding; a terminating zero is written after the bytes.
 *
 * \param[in]     pucInData      The text; required.
 * \param[in]     puiInDataLen   Its length (a value), at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length (the zero included); after
 *                               a copy, the data's length; required.
 * \return #SAR_Ok; #SAR_CertEncodeErr when the text does not decode;
 *         #SAR_IndataErr for a missing argument or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_Base64_Decode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                     SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Creates the Base64 object (it becomes the current one; the
 *        previous one is released).
 *
 * \param[out] phBase64Obj  Receives the object; required.
 * \return #SAR_Ok; #SAR_IndataErr for a null pointer; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Base64_CreateBase64Obj(SGD_HANDLE *phBase64Obj);
/**
 * \brief Releases the current Base64 object.
 *
 * \param[in] hBase64Obj  The current Base64 object.
 * \return #SAR_Ok; #SAR_IndataErr for a null object; #SAR_ObjErr for one
 *         that is not the current one.
 */
SAF_API SGD_UINT32 SAF_Base64_DestroyBase64Obj(SGD_HANDLE hBase64Obj);
/**
 * \brief Encodes a piece of data with the Base64 object.
 *
 * Streaming encoding: lines of 64 characters, each ended by a line feed.
 * The output is the text completed so far (no terminating zero).
 *
 * \param[in]     hBase64Obj     The current Base64 object.
 * \param[in]     pucInData      The data; required.
 * \param[in]     puiInDataLen   Its length (a value), at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or a buffer too
 *         small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Base64_EncodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Ends a streaming encoding: the rest of the text.
 *
 * \param[in]     hBase64Obj     The current Base64 object.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a null length pointer or a buffer too
 *         small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Base64_EncodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Decodes a piece of Base64 text with the Base64 object.
 *
 * \param[in]     hBase64Obj     The current Base64 object.
 * \param[in]     pucInData      The text; required.
 * \param[in]     puiInDataLen   Its length (a value), at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length; required.
 * \return #SAR_Ok; #SAR_CertEncodeErr when the text does not decode;
 *         #SAR_IndataErr for a missing argument or a buffer too small;
 *         #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Base64_DecodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Ends a streaming decoding: the rest of the data.
 *
 * \param[in]     hBase64Obj     The current Base64 object.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length; required.
 * \return #SAR_Ok; #SAR_CertEncodeErr when the text does not decode;
 *         #SAR_IndataErr for a null length pointer or a buffer too small;
 *         #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Base64_DecodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);

/** \} */

/* ---- Hash and random --------------------------------------------------- */
/**
 * \defgroup saf_hash Hash and random
 * \brief Digests (one-shot and with the hash object) and random bytes.
 *
 * Hash identifiers: SGD_SM3 1, SGD_SHA1 2, SGD_SHA256 4.  With SGD_SM3, a
 * public key (its last 64 bytes are x || y: 64-byte x || y or 65-byte
 * 04 || x || y) and a signer ID of at most 16 bytes, the digest is
 * SM3(Z || data), Z the SM2 signer identity digest.  *puiOutDataLen holds
 * the digest buffer's size on entry (32 bytes hold every digest); a smaller
 * buffer gives SAR_IndataErr with the needed length reported.
 * \{
 */
#define SGD_SM3    0x00000001 /**< SM3 (as in skf.h, so that both headers can be included) */
#define SGD_SHA1   0x00000002 /**< SHA-1 */
#define SGD_SHA256 0x00000004 /**< SHA-256 */
/**
 * \brief The digest of data in one call.
 *
 * The digest buffer is required: there is no length query (the digest is
 * 32 bytes for SM3 and SHA-256, 20 for SHA-1); a buffer too small is refused
 * before the data is hashed.
 *
 * \param[in]     uiAlgoType      #SGD_SM3, #SGD_SHA1 or #SGD_SHA256.
 * \param[in]     pucInData       The data; required.
 * \param[in]     uiInDataLen     Its length, at least 1.
 * \param[in]     pucPublicKey    SM3 only: the SM2 public key (x || y or
 *                                04 || x || y) for Z; null for a plain SM3.
 * \param[in]     ulPublicKeyLen  Its length.
 * \param[in]     pubID           SM3 only: the signer ID for Z.
 * \param[in]     ulIDLen         Its length, at most 16.
 * \param[out]    pucOutData      The digest buffer; required.
 * \param[in,out] puiOutDataLen   Holds the buffer's size on entry, receives
 *                                the digest's length; required.
 * \return #SAR_Ok; #SAR_NotSupportYetErr for another algorithm;
 *         #SAR_IndataErr for a missing argument, an ID too long, a bad key
 *         or a buffer too small; #SAR_HashErr.
 */
SAF_API SGD_UINT32 SAF_Hash(SGD_UINT32 uiAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                            SGD_UCHAR *pucPublicKey, SGD_UINT32 ulPublicKeyLen, SGD_UCHAR *pubID,
                            SGD_UINT32 ulIDLen, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Creates the hash object.
 *
 * The library keeps one hash object: creating one makes it the current one
 * (releasing the previous one); the other functions accept only it.  SGD_SM3
 * objects need the public key and an ID of 1 ... 16 bytes and hash Z || data.
 *
 * \param[out] phHashObj       Receives the object; required.
 * \param[in]  uiAlgoType      #SGD_SM3, #SGD_SHA1 or #SGD_SHA256.
 * \param[in]  pucPublicKey    SM3: the SM2 public key (required); else not
 *                             used.
 * \param[in]  ulPublicKeyLen  Its length.
 * \param[in]  pucID           SM3: the signer ID (required); else not used.
 * \param[in]  ulIDLen         Its length, 1 ... 16 for SM3.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or a bad key;
 *         #SAR_NotSupportYetErr for another algorithm; #SAR_HashErr.
 */
SAF_API SGD_UINT32 SAF_CreateHashObj(SGD_HANDLE *phHashObj, SGD_UINT32 uiAlgoType, SGD_UCHAR *pucPublicKey,
                                     SGD_UINT32 ulPublicKeyLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen);
/**
 * \brief Releases the current hash object.
 *
 * \param[in] hHashObj  The current hash object.
 * \return #SAR_Ok; #SAR_IndataErr for a null object; #SAR_ObjErr for one
 *         that is not the current one.
 */
SAF_API SGD_UINT32 SAF_DestroyHashObj(SGD_HANDLE hHashObj);
/**
 * \brief Hashes a piece of data with the hash object.
 *
 * \param[in] hHashObj     The current hash object.
 * \param[in] pucInData    The data; required.
 * \param[in] uiInDataLen  Its length, at least 1.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_HashErr.
 */
SAF_API SGD_UINT32 SAF_HashUpdate(SGD_HANDLE hHashObj, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen);
/**
 * \brief Ends the hash object's digest.
 *
 * A buffer too small leaves the object unfinished (no length query: the
 * buffer is required).
 *
 * \param[in]     hHashObj       The current hash object.
 * \param[out]    pucOutData     The digest buffer; required.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the digest's length (the needed length when
 *                               too small); required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or a buffer too
 *         small; #SAR_ObjErr; #SAR_HashErr.
 */
SAF_API SGD_UINT32 SAF_HashFinal(SGD_HANDLE hHashObj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Random bytes.
 *
 * From the first connected device when there is one, else in software (at
 * most 983,039 bytes per call; more gives SAR_GenRandErr).
 *
 * \param[in]  uiRandLen  The number of bytes, at least 1.
 * \param[out] pucRand    Receives uiRandLen bytes; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_GenRandErr;
 *         #SAR_NotLoginErr when the device's generator fails; #SAR_ObjErr
 *         when the device cannot be locked.
 */
SAF_API SGD_UINT32 SAF_GenRandom(SGD_UINT32 uiRandLen, SGD_UCHAR *pucRand);

/** \} */

/* ---- Device management -------------------------------------------------- */
/**
 * \defgroup saf_device_mgmt Device management
 * \brief Labels, user data files, applications, containers, files,
 *        authentication and PIN unblocking on the devices.
 *
 * The device is picked by container name (caller-visible, pointer and
 * length, or a terminated text where no length is taken) or is the first
 * device (the applications, containers, authentication functions, and
 * SAF_Ext_UnlockPin without a name).  Outputs never go past the capacity
 * passed in through the length pointer; the needed length is reported.
 * Every function needs the current application handle (else #SAR_ObjErr);
 * a driver failure gives the translated driver code (#SAR_SkfFileExistsErr,
 * #SAR_SkfNoRoomErr, #SAR_SkfFileNotExistErr, ...) unless a function says
 * otherwise.
 * \{
 */

/**
 * \brief Reads a label.
 *
 * A label: for label types ending in 7 (8) the container's cached signing
 * (encryption) certificate; else the device's label.  Null pucOutData:
 * length query.
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container (or null).
 * \param[in]     uiContainerNameLen  The container name's length (0 without).
 * \param[in]     pucLabel            The label to read; required.
 * \param[in]     uiLabelLen          Its length.
 * \param[in]     uiLabelType         The label type (see above).
 * \param[out]    pucOutData          The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen       Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_CertNotFoundErr when there is no such certificate
 *         or label; #SAR_IndataErr for a missing argument or a buffer too
 *         small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_ReadLabel(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucLabel, SGD_UINT32 uiLabelLen,
                                     SGD_UINT32 uiLabelType, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Reads a user data file.
 *
 * uiLength bytes at uiOffset of user data file uiFileId (pucOutData holds
 * uiLength bytes).  Devices without user-data functions keep the data in the
 * application file named "0x%04X" after the id; writes there need no PIN.
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[in]  pucContainerName    The container whose device is read.
 * \param[in]  uiContainerNameLen  The container name's length.
 * \param[in]  uiFileId            The user data file's id.
 * \param[in]  uiFileType          The file's type, passed to the driver.
 * \param[in]  uiOffset            The offset of the first byte read.
 * \param[in]  uiLength            The number of bytes, at least 1.
 * \param[out] pucOutData          Receives uiLength bytes (fixed size, no
 *                                 length query); required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr; the translated driver code
 *         (#SAR_SkfReadFileErr, also for a short read).
 */
SAF_API SGD_UINT32 SAF_Ext_ReadUsrDataFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                           SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiFileId, SGD_UINT32 uiFileType,
                                           SGD_UINT32 uiOffset, SGD_UINT32 uiLength, SGD_UCHAR *pucOutData);
/**
 * \brief Writes a user data file (as SAF_Ext_ReadUsrDataFile(), with the
 *        PIN that guards the file).
 *
 * \param[in] hAppHandle          The current application handle.
 * \param[in] pucContainerName    The container whose device is written.
 * \param[in] uiContainerNameLen  The container name's length.
 * \param[in] pucPin              The file's PIN; required.
 * \param[in] uiPinLen            Its length.
 * \param[in] uiFileId            The user data file's id.
 * \param[in] uiFileType          The file's type, passed to the driver.
 * \param[in] uiOffset            The offset of the first byte written.
 * \param[in] uiLength            The number of bytes, at least 1.
 * \param[in] pucData             The uiLength bytes; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr; #SAR_NotLoginErr when the PIN is wrong;
 *         the translated driver code (#SAR_SkfWriteFileErr, ...).
 */
SAF_API SGD_UINT32 SAF_Ext_WriteUsrDataFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucPin, SGD_UINT32 uiPinLen,
                                            SGD_UINT32 uiFileId, SGD_UINT32 uiFileType, SGD_UINT32 uiOffset,
                                            SGD_UINT32 uiLength, SGD_UCHAR *pucData);
/**
 * \brief The applications of the first device.
 *
 * Name lists are "A&&B&&C" with a terminator; the length counts it (an
 * empty list: length 0, empty text).  The buffer is required here (no
 * length query).
 *
 * \param[in]     hAppHandle     The current application handle.
 * \param[out]    pcAppList      The buffer; required.
 * \param[in,out] puiAppListLen  Holds the buffer's size on entry, receives
 *                               the list's length (the terminator counted);
 *                               required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or a buffer too
 *         small; #SAR_ObjErr; #SAR_NotInitializeErr without a device.
 */
SAF_API SGD_UINT32 SAF_Ext_EnumApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppList, SGD_UINT32 *puiAppListLen);
/**
 * \brief Creates an application on the first device.
 *
 * PIN retry counts 6 and 6; the new application becomes the first device's.
 *
 * \param[in] hAppHandle          The current application handle.
 * \param[in] pcAppName           The application's name, terminated; required.
 * \param[in] pcAdminPin          The administrator PIN, terminated; required.
 * \param[in] pcUserPin           The user PIN, terminated; required.
 * \param[in] uiCreateFileRights  The rights needed to create files in it.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_NotInitializeErr without a device; the translated driver
 *         code.
 */
SAF_API SGD_UINT32 SAF_Ext_CreateApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppName, SGD_CHAR *pcAdminPin,
                                             SGD_CHAR *pcUserPin, SGD_UINT32 uiCreateFileRights);
/**
 * \brief Deletes an application of the first device.
 *
 * \param[in] hAppHandle  The current application handle.
 * \param[in] pcAppName   The application's name, terminated; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_NotInitializeErr without a device; the translated driver
 *         code.
 */
SAF_API SGD_UINT32 SAF_Ext_DeleteApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppName);
/**
 * \brief Creates a container in the first device's application.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The container's name on the device,
 *                             terminated; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_NotInitializeErr without a device; the translated driver
 *         code.
 */
SAF_API SGD_UINT32 SAF_Ext_CreateContainer(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName);
/**
 * \brief Deletes a container of the first device's application.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The container's name on the device,
 *                             terminated; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_NotInitializeErr without a device; the translated driver
 *         code.
 */
SAF_API SGD_UINT32 SAF_Ext_DeleteContainer(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName);
/**
 * \brief The files of an application.
 *
 * Files of the application holding the container; pcFileList null: length
 * query.  The list is an "&&" name list as in SAF_Ext_EnumApplication().
 *
 * \param[in]     hAppHandle       The current application handle.
 * \param[in]     pcContainerName  The caller-visible container name,
 *                                 terminated; required.
 * \param[out]    pcFileList       The buffer, or null to learn the length.
 * \param[in,out] puiFileListLen   Holds the buffer's size on entry, receives
 *                                 the needed length (the terminator
 *                                 counted); required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small; #SAR_ObjErr; the translated
 *         driver code.
 */
SAF_API SGD_UINT32 SAF_Ext_EnumFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileList,
                                    SGD_UINT32 *puiFileListLen);
/**
 * \brief Creates a file in the application holding the container.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The caller-visible container name, terminated;
 *                             required.
 * \param[in] pcFileName       The file's name, terminated; required.
 * \param[in] uiFileSize       Its size in bytes, at least 1.
 * \param[in] uiReadRights     The rights needed to read it.
 * \param[in] uiWriteRights    The rights needed to write it.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr; the translated driver code
 *         (#SAR_SkfFileExistsErr, #SAR_SkfNoRoomErr, ...).
 */
SAF_API SGD_UINT32 SAF_Ext_CreateFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                      SGD_UINT32 uiFileSize, SGD_UINT32 uiReadRights, SGD_UINT32 uiWriteRights);
/**
 * \brief Deletes a file of the application holding the container.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The caller-visible container name, terminated;
 *                             required.
 * \param[in] pcFileName       The file's name, terminated; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr; the translated driver code
 *         (#SAR_SkfFileNotExistErr, ...).
 */
SAF_API SGD_UINT32 SAF_Ext_DeleteFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName);
/**
 * \brief Reads a file of the application holding the container.
 *
 * *puiOutDataLen: the buffer's size (at least uiLength) in, bytes read out.
 *
 * \param[in]     hAppHandle       The current application handle.
 * \param[in]     pcContainerName  The caller-visible container name,
 *                                 terminated; required.
 * \param[in]     pcFileName       The file's name, terminated; required.
 * \param[in]     uiOffset         The offset of the first byte read.
 * \param[in]     uiLength         The number of bytes to read, at least 1.
 * \param[out]    pucOutData       The buffer; required (no length query).
 * \param[in,out] puiOutDataLen    Holds the buffer's size on entry (at least
 *                                 uiLength, else the needed length is
 *                                 reported), receives the number of bytes
 *                                 read; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small; #SAR_ObjErr; the translated
 *         driver code (#SAR_SkfReadFileErr, ...).
 */
SAF_API SGD_UINT32 SAF_Ext_ReadFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                    SGD_UINT32 uiOffset, SGD_UINT32 uiLength, SGD_UCHAR *pucOutData,
                                    SGD_UINT32 *puiOutDataLen);
/**
 * \brief Writes a file of the application holding the container.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The caller-visible container name, terminated;
 *                             required.
 * \param[in] pcFileName       The file's name, terminated; required.
 * \param[in] uiOffset         The offset of the first byte written.
 * \param[in] pucData          The data; required.
 * \param[in] uiDataLen        Its length, at least 1.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr; the translated driver code
 *         (#SAR_SkfWriteFileErr, ...).
 */
SAF_API SGD_UINT32 SAF_Ext_WriteFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                     SGD_UINT32 uiOffset, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen);
/**
 * \brief The size and access rights of a file.
 *
 * Each output may be null.
 *
 * \param[in]  hAppHandle       The current application handle.
 * \param[in]  pcContainerName  The caller-visible container name, terminated;
 *                              required.
 * \param[in]  pcFileName       The file's name, terminated; required.
 * \param[out] puiFileSize      Receives the file's size (or null).
 * \param[out] puiReadRights    Receives its read rights (or null).
 * \param[out] puiWriteRights   Receives its write rights (or null).
 * \return #SAR_Ok; #SAR_IndataErr for a missing name or an unknown
 *         container; #SAR_ObjErr; the translated driver code.
 */
SAF_API SGD_UINT32 SAF_Ext_GetFileAttribute(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                            SGD_UINT32 *puiFileSize, SGD_UINT32 *puiReadRights,
                                            SGD_UINT32 *puiWriteRights);
/**
 * \brief An authentication token of the first device.
 *
 * Type 1: the device's authentication token; type 2: 8 random bytes.
 *
 * \param[in]     hAppHandle   The current application handle.
 * \param[in]     uiAuthType   1 or 2.
 * \param[out]    pucToken     The buffer; required (no length query).
 * \param[in,out] puiTokenLen  Holds the buffer's size on entry, receives the
 *                             token's length (the needed length when too
 *                             small); required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or a buffer too
 *         small; #SAR_ObjErr; #SAR_NotSupportYetErr for another type;
 *         #SAR_AuthTokenErr, #SAR_AuthTokenRandomErr when the device fails.
 */
SAF_API SGD_UINT32 SAF_Ext_GetAuthToken(SGD_HANDLE hAppHandle, SGD_UINT32 uiAuthType, SGD_UCHAR *pucToken,
                                        SGD_UINT32 *puiTokenLen);
/**
 * \brief Device authentication of the first device with the data given.
 *
 * \param[in] hAppHandle  The current application handle.
 * \param[in] pucData     The authentication data; required.
 * \param[in] uiDataLen   Its length, at least 1.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument; #SAR_ObjErr;
 *         #SAR_NotInitializeErr without a device; #SAR_UnknownErr when the
 *         device refuses it.
 */
SAF_API SGD_UINT32 SAF_Ext_CAAuth(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen);
/**
 * \brief Unblocks the user PIN with unblock data.
 *
 * Remote unblock (drivers that offer it; others: SAR_ObjErr).  A null or
 * empty container name picks the first device.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The caller-visible container name, terminated
 *                             (or null).
 * \param[in] pucUnlockData    The unblock data; required.
 * \param[in] uiUnlockDataLen  Its length, at least 1.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an unknown
 *         container; #SAR_ObjErr, also when the driver offers no remote
 *         unblock; the translated driver code when the device refuses it.
 */
SAF_API SGD_UINT32 SAF_Ext_UnlockPin(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UCHAR *pucUnlockData,
                                     SGD_UINT32 uiUnlockDataLen);
/**
 * \brief The provider kind of the container's device.
 *
 * The provider kind (1 ... 6) of the container's device.
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[in]  pucContainerName    The container; required.
 * \param[in]  uiContainerNameLen  The container name's length, at least 3.
 * \param[out] puiProviderType     Receives the kind; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, a name shorter
 *         than 3 bytes or an unknown container; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Judge_DeviceCA(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                      SGD_UINT32 uiContainerNameLen, SGD_UINT32 *puiProviderType);
/**
 * \brief The device history.
 *
 * The recorded devices as JSON, "[{\"type\":N},...]" ("[]" without history),
 * without a terminator.  Null pcOutData: length query; too small a buffer:
 * SAR_NoDeviceErr with the needed length reported.
 *
 * \param[in]     hAppHandle     The current application handle.
 * \param[in]     uiReserved     Not used.
 * \param[out]    pcOutData      The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the needed length; required.
 * \return #SAR_Ok; #SAR_NoDeviceErr for a buffer too small;
 *         #SAR_IndataErr for a null length pointer; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_EnumDevice(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_CHAR *pcOutData,
                                      SGD_UINT32 *puiOutDataLen);

/** \} */

/* ---- Key pairs and certificate import ------------------------------------ */
/**
 * \defgroup saf_key_pairs Key pairs and certificate import
 * \brief Key generation, certificate and key-pair import, multi-user
 *        configurations.
 *
 * Generation and both imports work on the first device's application with
 * the container's name on the device (pcContainerName, terminated); they
 * need the user PIN verified.  A failure imports nothing.  Without a device:
 * #SAR_NotInitializeErr; a device failure gives the translated driver code
 * or #SAR_UnknownErr.
 * \{
 */

/**
 * \brief Generates a signing key pair in the container.
 *
 * A new signing key pair: uiKeyType 1 RSA of uiKeyBits bits, its public key
 * as a DER RSAPublicKey; 2 SM2, its public key as the 65 bytes 04 || x || y.
 * The buffer must hold the largest key of the kind (65 bytes for SM2, the
 * DER of a uiKeyBits modulus with a 4-byte exponent for RSA: 272 bytes for
 * 2048 bits) before anything is generated; *puiPublicKeyLen: its size in,
 * the key's length out.  Other key types: SAR_NotSupportYetErr.
 *
 * \param[in]     hAppHandle       The current application handle.
 * \param[in]     pcContainerName  The container's name on the device,
 *                                 terminated; required.
 * \param[in]     uiKeyType        1 RSA, 2 SM2.
 * \param[in]     uiKeyBits        The RSA modulus size in bits.
 * \param[out]    pucPublicKey     The buffer; required (no length query).
 * \param[in,out] puiPublicKeyLen  Holds the buffer's size on entry, receives
 *                                 the key's length (the needed length when
 *                                 too small); required.
 * \return #SAR_Ok; #SAR_NotSupportYetErr; #SAR_IndataErr for a missing
 *         argument or a buffer too small; #SAR_ObjErr; #SAR_MemoryErr;
 *         #SAR_UnknownErr when the device does not generate the key.
 */
SAF_API SGD_UINT32 SAF_Ext_GenKeyPair(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiKeyType,
                                      SGD_UINT32 uiKeyBits, SGD_UCHAR *pucPublicKey, SGD_UINT32 *puiPublicKeyLen);
/**
 * \brief Imports a certificate into the container.
 *
 * Imports the signing (uiCertType 1) or encryption (any other) certificate
 * after proving it belongs to the container's key pair of that usage (a
 * name holding "RSA" is an RSA container, any other an SM2 one):
 * SAR_KeyPairMatchErr when it does not.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The container's name on the device,
 *                             terminated; required.
 * \param[in] uiCertType       1 signing, anything else encryption.
 * \param[in] pucCert          The DER certificate; required.
 * \param[in] uiCertLen        Its length.
 * \return #SAR_Ok; #SAR_KeyPairMatchErr; #SAR_CertPublicKeyErr when the
 *         certificate's key cannot be read; #SAR_IndataErr for a missing
 *         argument or a certificate that does not decode; #SAR_ObjErr;
 *         #SAR_MemoryErr; the translated driver code.
 */
SAF_API SGD_UINT32 SAF_Ext_ImportCert(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiCertType,
                                      SGD_UCHAR *pucCert, SGD_UINT32 uiCertLen);
/**
 * \brief Imports an enveloped encryption key pair into the container.
 *
 * Imports an encryption key pair a CA delivered in enveloped form, wrapped
 * for the container's present encryption key: uiFormat ',' or '-' (the
 * character's code) is the text format "KEYTYPE,SYMMALG,WRAPPEDKEY,
 * ENCRYPTEDPRIVATEKEY,PUBLICKEY" with that separator; any other value the
 * DER SM2EnvelopedKey (GM/T 0009).  An envelope that does not parse:
 * SAR_IndataErr.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The container's name on the device,
 *                             terminated; required.
 * \param[in] uiFormat         ',' or '-' for the text format, else DER.
 * \param[in] pucKeyPair       The enveloped key pair; required.
 * \param[in] uiKeyPairLen     Its length.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument or an envelope
 *         that does not parse; #SAR_ImportKeyErr when the device does not
 *         take the key; #SAR_KeyPairMatchErr when the imported pair fails
 *         its match test; #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_ImportKeyPair(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiFormat,
                                         SGD_UCHAR *pucKeyPair, SGD_UINT32 uiKeyPairLen);
/**
 * \brief Creates the users of a multi-user configuration.
 *
 * Creates the users of an XML multi-user configuration ("<Functions>
 * <Function name=\"SKF\"><type>file id</type><size>bytes</size><pin>PIN
 * </pin></Function>...</Functions>") on the device of the caller-visible
 * container name, or of the first device when it is null or empty; each
 * user is a user data file with a PIN of its own.  Needs the administrator
 * PIN verified.  A configuration that does not parse: SAR_IndataErr.
 *
 * \param[in] hAppHandle       The current application handle.
 * \param[in] pcContainerName  The caller-visible container name, terminated
 *                             (or null).
 * \param[in] pcConfig         The XML configuration; required.
 * \param[in] uiConfigLen      Its length, at least 1.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a configuration that does not parse; #SAR_ObjErr;
 *         #SAR_MemoryErr; the translated driver code.
 */
SAF_API SGD_UINT32 SAF_Ext_CreateMultiUser(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcConfig,
                                           SGD_UINT32 uiConfigLen);

/** \} */

/* ---- Signing and verification ------------------------------------------ */
/**
 * \defgroup saf_signing Signing and verification
 * \brief RSA and SM2 signatures with a container's key, verification with a
 *        certificate.
 *
 * Hash identifiers of the RSA functions: SGD_SHA1 2, SGD_SHA256 4 (and, for
 * SAF_Ext_HashSign only, 64 for MD5).  RSA signatures are PKCS#1 v1.5 over
 * the DigestInfo of the digest; SM2 signatures (SGD_SM2_1, 0x00020200) come
 * out as DER SEQUENCE { r, s } of at most 72 bytes.  Every signing function
 * first checks the container's signing certificate (validity period and
 * revocation) and signs nothing when it fails.  *puiSignatureLen holds the
 * buffer's size on entry; a null signature pointer is a length query.
 *
 * The signing functions run the private-key control steps of
 * SAF_Ext_Control(): the PIN dialog before, the log-out after a signature
 * (a length query skips both).
 * \{
 */
#define SGD_SM2_1 0x00020200 /**< SM2 signature */
#define SGD_SM2_3 0x00020800 /**< SM2 encryption */

/**
 * \brief RSA signature of data with the container's signing key.
 *
 * Hashes pucInData with uiHashAlgoType and signs it (length query: 1024).
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiHashAlgoType      #SGD_SHA1 or #SGD_SHA256.
 * \param[in]     pucInData           The data; required.
 * \param[in]     uiInDataLen         Its length, at least 1.
 * \param[out]    pucSignature        The buffer, or null to learn the length.
 * \param[in,out] puiSignatureLen     Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small (the needed length reported);
 *         #SAR_ObjErr; the certificate check's codes (#SAR_CertNotFoundErr,
 *         #SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr); #SAR_NotSupportYetErr for another hash;
 *         #SAR_NotLoginErr when not logged in; #SAR_RsaEncErr when the device does not
 *         sign.
 */
SAF_API SGD_UINT32 SAF_RsaSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen);
/**
 * \brief RSA signature of a digest with the container's signing key.
 *
 * As SAF_RsaSign over a given digest of 1 ... 32 bytes.
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiHashAlgoType      The digest's algorithm, #SGD_SHA1 or
 *                                    #SGD_SHA256.
 * \param[in]     pucInData           The digest; required.
 * \param[in]     uiInDataLen         Its length, 1 ... 32.
 * \param[out]    pucSignature        The buffer, or null to learn the length.
 * \param[in,out] puiSignatureLen     Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small (the needed length reported);
 *         #SAR_ObjErr; the certificate check's codes (#SAR_CertNotFoundErr,
 *         #SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr); #SAR_NotSupportYetErr for another hash;
 *         #SAR_NotLoginErr when not logged in; #SAR_RsaEncErr when the device does not
 *         sign.
 */
SAF_API SGD_UINT32 SAF_Ext_RsaSignHash(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType,
                                       SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                       SGD_UINT32 *puiSignatureLen);
/**
 * \brief SM2 signature of a digest with the container's signing key.
 *
 * Signs a 32-byte digest (SM3 with Z, see SAF_Hash) with uiAlgorithmID
 * SGD_SM2_1 (length query: 72).
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiAlgorithmID       #SGD_SM2_1.
 * \param[in]     pucInData           The 32-byte digest; required.
 * \param[in]     uiInDataLen         32.
 * \param[out]    pucSignData         The buffer, or null to learn the length.
 * \param[in,out] puiSignDataLen      Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small (the needed length reported);
 *         #SAR_ObjErr; the certificate check's codes (#SAR_CertNotFoundErr,
 *         #SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr); #SAR_NotSupportYetErr for another algorithm;
 *         #SAR_NotLoginErr when not logged in; #SAR_Sm2SignErr when the device does not
 *         sign.
 */
SAF_API SGD_UINT32 SAF_EccSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen);
/**
 * \brief RSA signature of a digest, the key size named by the caller.
 *
 * RSA over a given digest; uiAsymAlgId 0 for RSA 1024 (128-byte signature),
 * 10 for RSA 2048 (256 bytes).  A length query answers the signature's
 * length for uiAsymAlgId.
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiAsymAlgId         0 RSA 1024, 10 RSA 2048.
 * \param[in]     uiHashAlgoType      The digest's algorithm: #SGD_SHA1,
 *                                    #SGD_SHA256 or 64 (MD5).
 * \param[in]     pucInData           The digest; required.
 * \param[in]     uiInDataLen         Its length, at least 1.
 * \param[out]    pucSignature        The buffer, or null to learn the length.
 * \param[in,out] puiSignatureLen     Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small (the needed length reported);
 *         #SAR_ObjErr; the certificate check's codes (#SAR_CertNotFoundErr,
 *         #SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr); #SAR_NotSupportYetErr for another hash or key size;
 *         #SAR_NotLoginErr when not logged in; #SAR_RsaEncErr when the device does not
 *         sign.
 */
SAF_API SGD_UINT32 SAF_Ext_HashSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                    SGD_UINT32 uiAsymAlgId, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData,
                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen);
/**
 * \brief Verifies an RSA signature of data with a certificate's key.
 *
 * RSA signature over pucInData with the certificate's key; a SHA-256 check
 * that fails is retried with SHA-1.  The certificate itself is not checked.
 *
 * \param[in] uiHashAlgoType    #SGD_SHA1 or #SGD_SHA256.
 * \param[in] pucCertificate    The signer's DER certificate; required.
 * \param[in] uiCertificateLen  Its length.
 * \param[in] pucInData         The signed data; required.
 * \param[in] uiInDataLen       Its length, at least 1.
 * \param[in] pucSignature      The signature; required.
 * \param[in] uiSignatureLen    Its length, at least 1.
 * \return #SAR_Ok when it verifies; #SAR_HashNotEqualErr when it does not;
 *         #SAR_NotSupportYetErr for another hash; #SAR_CertEncodeErr when
 *         the certificate does not decode; #SAR_IndataErr for a missing
 *         argument.
 */
SAF_API SGD_UINT32 SAF_VerifySignByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                        SGD_UCHAR *pucSignature, SGD_UINT32 uiSignatureLen);
/**
 * \brief Verifies an RSA signature of a digest with a certificate's key.
 *
 * As SAF_VerifySignByCert over a given digest.
 *
 * \param[in] uiHashAlgoType    The digest's algorithm, #SGD_SHA1 or
 *                              #SGD_SHA256.
 * \param[in] pucCertificate    The signer's DER certificate; required.
 * \param[in] uiCertificateLen  Its length.
 * \param[in] pucInData         The digest; required.
 * \param[in] uiInDataLen       Its length.
 * \param[in] pucSignature      The signature; required.
 * \param[in] uiSignatureLen    Its length, at least 1.
 * \return #SAR_Ok when it verifies; #SAR_HashNotEqualErr when it does not;
 *         #SAR_NotSupportYetErr for another hash; #SAR_CertEncodeErr when
 *         the certificate does not decode; #SAR_IndataErr for a missing
 *         argument.
 */
SAF_API SGD_UINT32 SAF_Ext_VerifySignHashByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                                SGD_UINT32 uiSignatureLen);
/**
 * \brief Verifies an SM2 signature of a digest with a certificate's key.
 *
 * SM2 signature (DER, or 64 bytes r || s) over the digest pucInData with the
 * certificate's key.
 *
 * \param[in] uiAlgorithmID     #SGD_SM2_1.
 * \param[in] pucCertificate    The signer's DER certificate; required.
 * \param[in] uiCertificateLen  Its length.
 * \param[in] pucInData         The 32-byte digest (SM3 with Z); required.
 * \param[in] uiInDataLen       Its length.
 * \param[in] pucSignData       The signature; required.
 * \param[in] uiSignDataLen     Its length.
 * \return #SAR_Ok when it verifies; #SAR_Sm2VerifyErr when it does not;
 *         #SAR_NotSupportYetErr for another algorithm; #SAR_CertEncodeErr
 *         when the certificate does not decode; #SAR_IndataErr for a
 *         missing argument.
 */
SAF_API SGD_UINT32 SAF_EccVerifySignByCert(SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucCertificate,
                                           SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                           SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen);
/**
 * \brief RSA signature of a file: no longer supported (see
 *        SAF_Ext_SignFile()).
 *
 * No longer supported: SAR_NotSupportYetErr.  No argument is read.
 *
 * \param[in]     hAppHandle          Not used.
 * \param[in]     pucContainerName    Not used.
 * \param[in]     uiContainerNameLen  Not used.
 * \param[in]     uiHashAlgoType      Not used.
 * \param[in]     pucFileName         Not used.
 * \param[out]    pucSignature        Not written.
 * \param[in,out] puiSignatureLen     Not used.
 * \return #SAR_NotSupportYetErr, always.
 */
SAF_API SGD_UINT32 SAF_RsaSignFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                   SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucFileName, SGD_UCHAR *pucSignature,
                                   SGD_UINT32 *puiSignatureLen);
/**
 * \brief Verification of an RSA file signature: no longer supported (see
 *        SAF_Ext_VerifySignFile()).
 *
 * No longer supported: SAR_NotSupportYetErr.  No argument is read.
 *
 * \param[in] uiHashAlgoType  Not used.
 * \param[in] pucPublicKey    Not used.
 * \param[in] uiPublicKeyLen  Not used.
 * \param[in] pucFileName     Not used.
 * \param[in] pucSignature    Not used.
 * \param[in] uiSignatureLen  Not used.
 * \return #SAR_NotSupportYetErr, always.
 */
SAF_API SGD_UINT32 SAF_RsaVerifySignFile(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucPublicKey, SGD_UINT32 uiPublicKeyLen,
                                         SGD_UCHAR *pucFileName, SGD_UCHAR *pucSignature, SGD_UINT32 uiSignatureLen);

/** \} */

/* ---- Asymmetric encryption --------------------------------------------- */
/**
 * \defgroup saf_asymmetric Asymmetric encryption
 * \brief RSA and SM2 encryption to a certificate, decryption with a
 *        container's key.
 * \{
 */
/**
 * \brief RSA encryption to a certificate's key.
 *
 * PKCS#1 v1.5 encryption to the certificate's RSA key (output as long as
 * the modulus).
 *
 * \param[in]     pucCertificate    The recipient's DER certificate; required.
 * \param[in]     uiCertificateLen  Its length.
 * \param[in]     pucInData         The data; required.
 * \param[in]     uiInDataLen       Its length, at least 1 (at most the
 *                                  modulus length - 11).
 * \param[out]    pucOutData        The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen     Holds the buffer's size on entry, receives
 *                                  the needed length; required.
 * \return #SAR_Ok; #SAR_RsaEncErr when the certificate's key does not
 *         encrypt the data (no RSA key, data too long); #SAR_IndataErr for a
 *         missing argument or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_RsaPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                             SGD_UINT32 *puiOutDataLen);
/**
 * \brief SM2 encryption to a certificate's key.
 *
 * SM2 encryption (uiAlgorithmID SGD_SM2_3) to the certificate's key; the
 * ciphertext is 04 || x1 || y1 || C3 || C2, data length + 97 bytes.
 *
 * \param[in]     pucCertificate    The recipient's DER certificate; required.
 * \param[in]     uiCertificateLen  Its length.
 * \param[in]     uiAlgorithmID     #SGD_SM2_3.
 * \param[in]     pucInData         The data; required.
 * \param[in]     uiInDataLen       Its length, at least 1.
 * \param[out]    pucOutData        The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen     Holds the buffer's size on entry, receives
 *                                  the needed length; required.
 * \return #SAR_Ok; #SAR_NotSupportYetErr for another algorithm;
 *         #SAR_Sm2SignErr when the encryption fails (no SM2 key in the
 *         certificate); #SAR_MemoryErr; #SAR_IndataErr for a missing
 *         argument or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_EccPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                             SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Decryption with the container's key on the device.
 *
 * Decryption with the container's key on the device (RSA PKCS#1 v1.5, or
 * SM2 in the raw 04 form or DER); uiUsage is passed to the device.  At most
 * 3000 ciphertext bytes; the output buffer must hold 1024 bytes (the
 * plaintext is at most that long).  Length query: uiEncDataLen + 1024.
 * The private-key control steps of SAF_Ext_Control() run around it.
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiUsage             The key usage, passed to the device.
 * \param[in]     pucEncData          The ciphertext; required.
 * \param[in]     uiEncDataLen        Its length, 1 ... 3000.
 * \param[out]    pucOutData          The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen       Holds the buffer's size on entry (at
 *                                    least 1024), receives the plaintext's
 *                                    length; a buffer declared smaller is
 *                                    refused and its length left as given;
 *                                    required.
 * \return #SAR_Ok; #SAR_IndataLenErr for a ciphertext over 3000 bytes or a
 *         buffer under 1024 bytes; #SAR_ImportKeyErr when the device does
 *         not decrypt; #SAR_NotSupportYetErr for another key type;
 *         #SAR_IndataErr for a missing argument or an unknown container;
 *         #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_AsymmDecryptData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiUsage,
                                            SGD_UCHAR *pucEncData, SGD_UINT32 uiEncDataLen, SGD_UCHAR *pucOutData,
                                            SGD_UINT32 *puiOutDataLen);

/** \} */

/* ---- Symmetric keys and ciphers ----------------------------------------- */
/**
 * \defgroup saf_symmetric Symmetric keys and ciphers
 * \brief Key objects and session keys on the device, their ciphers, and
 *        the clear-key ciphers in software.
 *
 * A symmetric key object names a container, a device algorithm (SM1, SSF33
 * or SM4 in the modes 1 ECB, 2 CBC, 4 CFB, 8 OFB, 0x10 MAC, e.g. SGD_SM4_CBC
 * 0x402; 0x801, 0x802, 0x2001, 0x2002) and, for non-ECB identifiers, an IV
 * of 1 ... 32 bytes.  A key handle holds a session key on that container's
 * device, made by SAF_GenerateKeyWithEPK (exported wrapped under a public
 * key) or SAF_ImportEncedKey (unwrapped by the container's encryption key),
 * and a copy of the object.  The library keeps one current key object and
 * one current key handle; the functions accept only the current one, and
 * one that a newer one replaces is released.  Key handles belong to the
 * hAppHandle they were made under.
 * \{
 */
/**
 * \brief Creates the symmetric key object (it becomes the current one).
 *
 * \param[in]  hAppHandle          The current application handle.
 * \param[out] phSymmKeyObj        Receives the key object; required.
 * \param[in]  pucContainerName    The container whose device holds the
 *                                 session keys; required.
 * \param[in]  uiContainerNameLen  The container name's length.
 * \param[in]  pucIV               The IV of a non-ECB algorithm.
 * \param[in]  uiIVLen             Its length, 1 ... 32 (not used for ECB).
 * \param[in]  uiEncOrDec          1 encryption, 0 decryption.
 * \param[in]  uiCryptoAlgID       The device algorithm (see above).
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, uiEncOrDec
 *         above 1, or a missing or too long IV; #SAR_IndataLenErr for too
 *         long a container name; #SAR_NotSupportYetErr for another
 *         algorithm; #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_CreateSymmKeyObj(SGD_HANDLE hAppHandle, SGD_HANDLE *phSymmKeyObj, SGD_UCHAR *pucContainerName,
                                        SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                        SGD_UINT32 uiEncOrDec, SGD_UINT32 uiCryptoAlgID);
/**
 * \brief Makes a session key on the device and exports it wrapped under a
 *        public key.
 *
 * The public key is a device-form RSAPUBLICKEYBLOB (268 bytes) or
 * ECCPUBLICKEYBLOB (132 bytes); the wrapped key is the RSA ciphertext or
 * the DER SM2 ciphertext.  A length query (null pucSymmKey) reports a length
 * that holds the wrapped key of any later call with the same public key and
 * hands out no key handle (*phKeyHandle is set to null).  A buffer too small
 * closes the session key as well.
 *
 * \param[in]     hSymmKeyObj     The current key object.
 * \param[in]     pucPublicKey    The public key blob; required.
 * \param[in]     uiPublicKeyLen  Its length, 268 or 132.
 * \param[out]    pucSymmKey      The buffer, or null to learn the length.
 * \param[in,out] puiSymmKeyLen   Holds the buffer's size on entry, receives
 *                                the needed length; required.
 * \param[out]    phKeyHandle     Receives the key handle (null after a
 *                                length query); required.
 * \return #SAR_Ok; #SAR_ExportSessionKeyErr when the device does not make
 *         or wrap the key; #SAR_IndataErr for a missing argument, a key
 *         shorter than an ECCPUBLICKEYBLOB or a buffer too small;
 *         #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_GenerateKeyWithEPK(SGD_HANDLE hSymmKeyObj, SGD_UCHAR *pucPublicKey, SGD_UINT32 uiPublicKeyLen,
                                          SGD_UCHAR *pucSymmKey, SGD_UINT32 *puiSymmKeyLen,
                                          SGD_HANDLE *phKeyHandle);
/**
 * \brief Imports a session key wrapped for the container's encryption key.
 *
 * RSA containers: the PKCS#1 v1.5 ciphertext; SM2 containers: the DER SM2
 * ciphertext or 04 || x || y || C3 || C2.  At most 3000 bytes.
 *
 * \param[in]  hSymmKeyObj   The current key object.
 * \param[in]  pucSymmKey    The wrapped key; required.
 * \param[in]  uiSymmKeyLen  Its length, 1 ... 3000.
 * \param[out] phKeyHandle   Receives the key handle; required.
 * \return #SAR_Ok; #SAR_ImportKeyErr when the device does not unwrap it;
 *         #SAR_IndataErr for a missing argument; #SAR_IndataLenErr for too
 *         long a key; #SAR_NotSupportYetErr for another container type;
 *         #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_ImportEncedKey(SGD_HANDLE hSymmKeyObj, SGD_UCHAR *pucSymmKey, SGD_UINT32 uiSymmKeyLen,
                                      SGD_HANDLE *phKeyHandle);
/**
 * \brief Releases the current key object (key handles made from it keep
 *        their own copy).
 *
 * \param[in] hSymmKeyObj  The current key object.
 * \return #SAR_Ok; #SAR_IndataErr for a null object; #SAR_ObjErr for one
 *         that is not the current one.
 */
SAF_API SGD_UINT32 SAF_DestroySymmKeyObj(SGD_HANDLE hSymmKeyObj);
/**
 * \brief Releases the current key handle.
 *
 * Closes the session key on the device.
 *
 * \param[in] hKeyHandle  The current key handle.
 * \return #SAR_Ok; #SAR_IndataErr for a null handle; #SAR_ObjErr for one
 *         that is not the current one, or whose container no longer
 *         resolves (the handle then stays current).
 */
SAF_API SGD_UINT32 SAF_DestroyKeyHandle(SGD_HANDLE hKeyHandle);
/**
 * \brief Encrypts data in one call with the key handle's session key.
 *
 * Ciphers with PKCS#5 padding on the device; the output is written by the
 * device within the size passed in *puiOutDataLen.  Length queries: input
 * length + 128 (finals: 128).  The first update after the key handle was
 * made or after a final initialises the device; a final that succeeds ends
 * the stream.  Both finals report their failures as SAR_SymmEncryptErr.
 *
 * \param[in]     hKeyHandle     The current key handle.
 * \param[in]     pucInData      The data; required.
 * \param[in]     uiInDataLen    Its length, at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (the
 *                               device writes within it), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_SymmEncryptErr when the device fails (a buffer too small
 *         included); #SAR_IndataErr for a missing argument; #SAR_ObjErr for
 *         a key handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_SymmEncrypt(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                   SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Encrypts a piece of a stream (see SAF_SymmEncrypt()).
 *
 * \param[in]     hKeyHandle     The current key handle.
 * \param[in]     pucInData      The data; required.
 * \param[in]     uiInDataLen    Its length, at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (the
 *                               device writes within it), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_SymmEncryptErr when the device fails (a buffer too small
 *         included); #SAR_IndataErr for a missing argument; #SAR_ObjErr for
 *         a key handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_SymmEncryptUpdate(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                         SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Ends an encryption stream: the last block with its padding.
 *
 * \param[in]     hKeyHandle     The current key handle.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (the
 *                               device writes within it), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_SymmEncryptErr when the device fails (a buffer too small
 *         included); #SAR_IndataErr for a missing argument; #SAR_ObjErr for
 *         a key handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_SymmEncryptFinal(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Decrypts data in one call with the key handle's session key (see SAF_SymmEncrypt()).
 *
 * \param[in]     hKeyHandle     The current key handle.
 * \param[in]     pucInData      The data; required.
 * \param[in]     uiInDataLen    Its length, at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (the
 *                               device writes within it), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_SymmDecryptErr when the device fails (a buffer too small
 *         included); #SAR_IndataErr for a missing argument; #SAR_ObjErr for
 *         a key handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_SymmDecrypt(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                   SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Decrypts a piece of a stream (see SAF_SymmEncrypt()).
 *
 * \param[in]     hKeyHandle     The current key handle.
 * \param[in]     pucInData      The data; required.
 * \param[in]     uiInDataLen    Its length, at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (the
 *                               device writes within it), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_SymmDecryptErr when the device fails (a buffer too small
 *         included); #SAR_IndataErr for a missing argument; #SAR_ObjErr for
 *         a key handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_SymmDecryptUpdate(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                         SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Ends a decryption stream: the rest of the plaintext, padding removed.
 *
 * \param[in]     hKeyHandle     The current key handle.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (the
 *                               device writes within it), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_SymmEncryptErr when the device fails (a buffer too small
 *         included); #SAR_IndataErr for a missing argument; #SAR_ObjErr for
 *         a key handle that is not the current one.
 */
SAF_API SGD_UINT32 SAF_SymmDecryptFinal(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Encrypts data in software with a clear key.
 *
 * Software ciphers with a key in the clear (16 or 24 bytes; triple DES
 * takes 24): 0x401 / 0x402 SM4 ECB / CBC, 0x4001 / 0x4002 AES-128 ECB /
 * CBC, 0x2001 / 0x2002 triple DES ECB / CBC, PKCS#7 padding.  A CBC IV is
 * used when it has the cipher's length (16, triple DES 8); otherwise the IV
 * is all 0xAA bytes.  The output buffer must hold the input length + 32
 * bytes (else SAR_IndataLenErr); a null pucOutData asks for that length.
 *
 * \param[in]     uiAlgID        The algorithm (see above).
 * \param[in]     pucIV          The CBC IV (or null: the default IV).
 * \param[in]     uiIVLen        Its length.
 * \param[in]     pucKey         The key; required.
 * \param[in]     ulKeyLen       Its length, 16 or 24 (triple DES: 24).
 * \param[in]     pucInData      The data; required.
 * \param[in]     uiInDataLen    Its length, at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (at least
 *                               the input length + 32), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_IndataLenErr for another key length or a buffer
 *         under the input length + 32; #SAR_SymmEncryptErr; #SAR_IndataErr for a missing
 *         argument or another algorithm; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_SymmEncryptData(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen, SGD_UCHAR *pucInData,
                                           SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                           SGD_UINT32 *puiOutDataLen);
/**
 * \brief Decrypts data in software with a clear key (as SAF_Ext_SymmEncryptData()).
 *
 * \param[in]     uiAlgID        The algorithm (see above).
 * \param[in]     pucIV          The CBC IV (or null: the default IV).
 * \param[in]     uiIVLen        Its length.
 * \param[in]     pucKey         The key; required.
 * \param[in]     ulKeyLen       Its length, 16 or 24 (triple DES: 24).
 * \param[in]     pucInData      The data; required.
 * \param[in]     uiInDataLen    Its length, at least 1.
 * \param[out]    pucOutData     The buffer, or null to learn the length.
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry (at least
 *                               the input length + 32), receives the
 *                               output's length; required.
 * \return #SAR_Ok; #SAR_IndataLenErr for another key length or a buffer
 *         under the input length + 32; #SAR_SymmDecryptErr when it does not decrypt (broken padding); #SAR_IndataErr for a missing
 *         argument or another algorithm; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_SymmDecryptData(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen, SGD_UCHAR *pucInData,
                                           SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                           SGD_UINT32 *puiOutDataLen);

/** \} */

/* ---- Files -------------------------------------------------------------- */
/**
 * \defgroup saf_files Files
 * \brief Digests, signatures and clear-key encryption of files, read in
 *        pieces.
 *
 * Files are named by a path and its length (at most 8184 bytes, else
 * SAR_IndataLenErr; zero bytes at its end are ignored).  A path whose bytes
 * are UTF-8 is converted to the ANSI code page ($TEVO_ANSI_CODEPAGE) and
 * opened by the converted bytes (SAR_PathEncodingErr when a character has no
 * form there); other paths are opened as given.  A file that does not open
 * or read gives SAR_FileErr.  Files are read in pieces, whatever their size.
 * Hash identifiers: 1 SM3 (with Z: the SM2 public key x || y or 04 || x || y
 * and an ID of 1 ... 16 bytes are required), 2 SHA-1, 4 SHA-256.
 * \{
 */
/**
 * \brief The digest of a file.
 *
 * The digest buffer is required (no length query); a buffer too small is
 * refused before the file is read.
 *
 * \param[in]     uiAlgoType      #SGD_SM3, #SGD_SHA1 or #SGD_SHA256.
 * \param[in]     pucPublicKey    SM3: the SM2 public key for Z (required).
 * \param[in]     ulPublicKeyLen  Its length, 64 or 65.
 * \param[in]     pubID           SM3: the signer ID for Z (required).
 * \param[in]     ulIDLen         Its length, 1 ... 16.
 * \param[in]     pucInFile       The file's path; required.
 * \param[in]     uiInFileLen     The path's length.
 * \param[out]    pucOutData      The digest buffer; required.
 * \param[in,out] puiOutDataLen   Holds the buffer's size on entry, receives
 *                                the digest's length; required.
 * \return #SAR_Ok; #SAR_FileErr; #SAR_PathEncodingErr; #SAR_IndataLenErr for
 *         too long a path or another SM2 key length; #SAR_IndataErr for a
 *         missing argument or a buffer too small; #SAR_HashErr;
 *         #SAR_NotSupportYetErr for another algorithm.
 */
SAF_API SGD_UINT32 SAF_Ext_HashFile(SGD_UINT32 uiAlgoType, SGD_UCHAR *pucPublicKey, SGD_UINT32 ulPublicKeyLen,
                                    SGD_UCHAR *pubID, SGD_UINT32 ulIDLen, SGD_UCHAR *pucInFile,
                                    SGD_UINT32 uiInFileLen, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/**
 * \brief Signs a file with the container's signing key.
 *
 * The file's signature with the container's signing key: SM2 containers
 * sign SM3(Z || file) with the container's own key and the ID (required for
 * SM3), as DER; RSA containers sign the SHA-1 or SHA-256 DigestInfo
 * (PKCS#1 v1.5).  A null pucSignData is a length query (1024).  The
 * private-key control steps of SAF_Ext_Control() run around the signing;
 * the signature is handed over once the log-out step succeeded.
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiHashAlgoType      #SGD_SM3 (SM2 containers), #SGD_SHA1 or
 *                                    #SGD_SHA256 (RSA containers).
 * \param[in]     pucID               SM3: the signer ID (required).
 * \param[in]     ulIDLen             Its length, 1 ... 16.
 * \param[in]     pucInFile           The file's path; required.
 * \param[in]     uiInFileLen         The path's length.
 * \param[out]    pucSignData         The buffer, or null to learn the length.
 * \param[in,out] puiSignDataLen      Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_FileErr; #SAR_PathEncodingErr; #SAR_IndataLenErr for
 *         too long a path; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small; #SAR_ObjErr; the certificate
 *         check's codes (as SAF_RsaSign()); #SAR_HashErr; #SAR_RsaEncErr,
 *         #SAR_Sm2SignErr when the device does not sign.
 */
SAF_API SGD_UINT32 SAF_Ext_SignFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                    SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucID,
                                    SGD_UINT32 ulIDLen, SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen,
                                    SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen);
/**
 * \brief Verifies a file signature with a public key.
 *
 * Checks a file signature.  A key of 70 bytes or more is a DER RSAPublicKey
 * (identifier 2 or 4; SAR_HashNotEqualErr when the digest differs,
 * SAR_RsaDecErr when the signature does not open with the key); otherwise it
 * must be the 64 bytes x || y of an SM2 key (identifier 1 with an ID;
 * SAR_CertVerifyErr when the signature, DER or r || s, does not verify).
 *
 * \param[in] uiHashAlgoType  #SGD_SM3 (SM2 key), #SGD_SHA1 or #SGD_SHA256
 *                            (RSA key).
 * \param[in] pucPublicKey    The public key (see above); required.
 * \param[in] uiPublicKeyLen  Its length.
 * \param[in] pucID           SM3: the signer ID (required).
 * \param[in] ulIDLen         Its length, 1 ... 16.
 * \param[in] pucInFile       The file's path; required.
 * \param[in] uiInFileLen     The path's length.
 * \param[in] pucSignData     The signature; required.
 * \param[in] uiSignDataLen   Its length.
 * \return #SAR_Ok when it verifies; #SAR_HashNotEqualErr, #SAR_RsaDecErr,
 *         #SAR_CertVerifyErr when it does not (see above); #SAR_FileErr;
 *         #SAR_PathEncodingErr; #SAR_IndataLenErr; #SAR_IndataErr for a
 *         missing argument or a key of the wrong form; #SAR_HashErr.
 */
SAF_API SGD_UINT32 SAF_Ext_VerifySignFile(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucPublicKey,
                                          SGD_UINT32 uiPublicKeyLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen,
                                          SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen, SGD_UCHAR *pucSignData,
                                          SGD_UINT32 uiSignDataLen);
/**
 * \brief Verifies a file signature with a certificate's key.
 *
 * As SAF_Ext_VerifySignFile with the key of a DER certificate (the
 * certificate itself is not checked).
 *
 * \param[in] uiHashAlgoType    #SGD_SM3 (SM2 key), #SGD_SHA1 or #SGD_SHA256
 *                              (RSA key).
 * \param[in] pucCertificate    The signer's DER certificate; required.
 * \param[in] uiCertificateLen  Its length.
 * \param[in] pucID             SM3: the signer ID (required).
 * \param[in] ulIDLen           Its length, 1 ... 16.
 * \param[in] pucInFile         The file's path; required.
 * \param[in] uiInFileLen       The path's length.
 * \param[in] pucSignData       The signature; required.
 * \param[in] uiSignDataLen     Its length.
 * \return As SAF_Ext_VerifySignFile(); also #SAR_CertEncodeErr when the
 *         certificate does not decode.
 */
SAF_API SGD_UINT32 SAF_Ext_VerifySignFileByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen,
                                                SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen,
                                                SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen);
/**
 * \brief Encrypts a file into another with a clear key.
 *
 * A file encrypted or decrypted into another with a clear key, PKCS#7
 * padding: 0x401 / 0x402 SM4 ECB / CBC and 0x4001 / 0x4002 AES-128 ECB / CBC
 * (16-byte key and IV), 0x2001 (or 0) / 0x2002 triple DES ECB / CBC (24-byte
 * key and IV, the first 8 IV bytes used); other lengths SAR_IndataLenErr.
 * No IV means zero bytes.  The input holds 1 ... 0xFFFFFFF0 bytes.  The
 * output appears only when the whole operation succeeded: on failure the
 * output path is left as it was before the call.
 *
 * \param[in] uiAlgID               The algorithm (see above).
 * \param[in] pucIV                 The IV (or null: zero bytes).
 * \param[in] uiIVLen               Its length.
 * \param[in] pucKey                The key; required.
 * \param[in] uiKeyLen              Its length, 16 or 24 (see above).
 * \param[in] pucInDataFilePath     The input file's path; required.
 * \param[in] uiInDataFilePathLen   The path's length.
 * \param[in] pucOutDataFilePath    The output file's path; required.
 * \param[in] uiOutDataFilePathLen  The path's length.
 * \return #SAR_Ok; #SAR_FileErr; #SAR_PathEncodingErr; #SAR_IndataLenErr for
 *         another key or IV length or too long a path; #SAR_SymmEncryptErr;
 *         #SAR_NotSupportYetErr for another algorithm; #SAR_IndataErr for a
 *         missing argument; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_SymmEncryptFile(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                                           SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath,
                                           SGD_UINT32 uiOutDataFilePathLen);
/**
 * \brief Decrypts a file into another with a clear key (as
 *        SAF_Ext_SymmEncryptFile()).
 *
 * \param[in] uiAlgID               The algorithm (see above).
 * \param[in] pucIV                 The IV (or null: zero bytes).
 * \param[in] uiIVLen               Its length.
 * \param[in] pucKey                The key; required.
 * \param[in] uiKeyLen              Its length, 16 or 24 (see above).
 * \param[in] pucInDataFilePath     The input file's path; required.
 * \param[in] uiInDataFilePathLen   The path's length.
 * \param[in] pucOutDataFilePath    The output file's path; required.
 * \param[in] uiOutDataFilePathLen  The path's length.
 * \return #SAR_Ok; #SAR_FileErr; #SAR_PathEncodingErr; #SAR_IndataLenErr for
 *         another key or IV length or too long a path; #SAR_SymmEncryptErr when the content does not decrypt (wrong key,
 *         broken padding);
 *         #SAR_NotSupportYetErr for another algorithm; #SAR_IndataErr for a
 *         missing argument; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_SymmDecryptFile(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                                           SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath,
                                           SGD_UINT32 uiOutDataFilePathLen);

/** \} */

/* ---- Enveloped messages and CMS envelopes -------------------------------- */
/**
 * \defgroup saf_enveloped Enveloped messages and CMS envelopes
 * \brief PKCS#7, GM/T 0010 and CMS enveloped data.
 *
 * Envelopes carry data encrypted under a fresh symmetric key, that key
 * encrypted for one recipient certificate (built in software) and opened
 * with the encryption key of a container on the device.  Content
 * algorithms: 0x102 SM1 CBC (key made on the device), 0x401 / 0x402 SM4 ECB
 * / CBC (both written as 1.2.156.10197.1.104 with a 16-byte IV), 0x2002
 * triple DES CBC (8-byte IV); others SAR_EnvelopedDataEncodeErr.
 * Encoders: a null output is a length query announcing data length +
 * certificate length + 4096 without encrypting.  The decoders run the
 * private-key control steps of SAF_Ext_Control() (a length query skips
 * them).
 * \{
 */
/**
 * \brief PKCS#7 enveloped data to an RSA certificate.
 *
 * PKCS#7 EnvelopedData to an RSA certificate (issuer and serial number);
 * a 1024-bit recipient always gets triple DES CBC.
 *
 * \param[in]     hAppHandle           The current application handle.
 * \param[in]     pucData              The data; required.
 * \param[in]     uiDataLen            Its length, at least 1.
 * \param[in]     pucEncCertificate    The recipient's DER certificate;
 *                                     required.
 * \param[in]     uiEncCertificateLen  Its length.
 * \param[in]     uiSymmAlgorithm      The content algorithm (see the group).
 * \param[out]    pucDerP7EnvelopedData  The buffer, or null to learn the length.
 * \param[in,out] puiDerP7EnvelopedDataLen  Holds the buffer's size on entry, receives the needed
 *                                     length; required.
 * \return #SAR_Ok; #SAR_EnvelopedDataEncodeErr for another content
 *         algorithm or a failed encoding; #SAR_CertEncodeErr when the
 *         certificate does not decode or carries another key type;
 *         #SAR_IndataErr for a missing argument or a buffer too small;
 *         #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                 SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                                 SGD_UINT32 uiSymmAlgorithm, SGD_UCHAR *pucDerP7EnvelopedData,
                                                 SGD_UINT32 *puiDerP7EnvelopedDataLen);
/**
 * \brief Opens PKCS#7 enveloped data.
 *
 * Opens a PKCS#7 envelope with the container's key (the first recipient's
 * key is used; SM1 and triple DES content only).  A null output is a length
 * query announcing the envelope's length.
 *
 * \param[in]     hAppHandle             The current application handle.
 * \param[in]     pucDecContainerName    The container whose encryption key
 *                                       opens it; required.
 * \param[in]     uiDecContainerNameLen  The container name's length.
 * \param[in]     uiDecKeyUsage          The key usage, passed to the device.
 * \param[in]     pucDerP7EnvelopedData   The DER envelope; required.
 * \param[in]     uiDerP7EnvelopedDataLen  Its length.
 * \param[out]    pucData                The buffer, or null to learn the
 *                                       length.
 * \param[in,out] puiDataLen             Holds the buffer's size on entry,
 *                                       receives the needed length; required.
 * \return #SAR_Ok; #SAR_EnvelopedDataDecodeErr when the envelope does not
 *         decode, names another algorithm, or its key or content does not
 *         decrypt; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small; #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Pkcs7_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                                 SGD_UINT32 uiDecContainerNameLen, SGD_UINT32 uiDecKeyUsage,
                                                 SGD_UCHAR *pucDerP7EnvelopedData,
                                                 SGD_UINT32 uiDerP7EnvelopedDataLen, SGD_UCHAR *pucData,
                                                 SGD_UINT32 *puiDataLen);
/**
 * \brief GM/T 0010 enveloped data to an SM2 certificate.
 *
 * GM/T 0010 enveloped data to an SM2 certificate (outer type
 * 1.2.156.10197.6.1.4.2.3).
 *
 * \param[in]     hAppHandle           The current application handle.
 * \param[in]     pucData              The data; required.
 * \param[in]     uiDataLen            Its length, at least 1.
 * \param[in]     pucEncCertificate    The recipient's DER certificate;
 *                                     required.
 * \param[in]     uiEncCertificateLen  Its length.
 * \param[in]     uiSymmAlgorithm      The content algorithm (see the group).
 * \param[out]    pucDerEnvelopedData  The buffer, or null to learn the length.
 * \param[in,out] puiDerEnvelopedDataLen  Holds the buffer's size on entry, receives the needed
 *                                     length; required.
 * \return #SAR_Ok; #SAR_EnvelopedDataEncodeErr for another content
 *         algorithm or a failed encoding; #SAR_CertEncodeErr when the
 *         certificate does not decode or carries another key type;
 *         #SAR_IndataErr for a missing argument or a buffer too small;
 *         #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_SM2_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                               SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                               SGD_UINT32 uiSymmAlgorithm, SGD_UCHAR *pucDerEnvelopedData,
                                               SGD_UINT32 *puiDerEnvelopedDataLen);
/**
 * \brief Opens GM/T 0010 enveloped data.
 *
 * Opens a GM envelope with the container's key; the SM4 OID is opened as
 * SM4 ECB.  A null output is a length query announcing the envelope's
 * length.
 *
 * \param[in]     hAppHandle             The current application handle.
 * \param[in]     pucDecContainerName    The container whose encryption key
 *                                       opens it; required.
 * \param[in]     uiDecContainerNameLen  The container name's length.
 * \param[in]     uiDecKeyUsage          The key usage, passed to the device.
 * \param[in]     pucDerEnvelopedData  The DER envelope; required.
 * \param[in]     uiDerEnvelopedDataLen  Its length.
 * \param[out]    pucData                The buffer, or null to learn the
 *                                       length.
 * \param[in,out] puiDataLen             Holds the buffer's size on entry,
 *                                       receives the needed length; required.
 * \return #SAR_Ok; #SAR_EnvelopedDataDecodeErr when the envelope does not
 *         decode, names another algorithm, or its key or content does not
 *         decrypt; #SAR_IndataErr for a missing argument, an unknown
 *         container or a buffer too small; #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_SM2_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                               SGD_UINT32 uiDecContainerNameLen, SGD_UINT32 uiDecKeyUsage,
                                               SGD_UCHAR *pucDerEnvelopedData, SGD_UINT32 uiDerEnvelopedDataLen,
                                               SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen);
/**
 * \brief CMS enveloped data, the recipient named by its subject key
 *        identifier.
 *
 * CMS envelope whose recipient is named by its subject key identifier:
 * uiAsymmAlgorithm 0x00010000 (RSA: OpenSSL's CMS, always triple DES CBC)
 * or 0x00020100 (SM2: the GM structure, with uiSymmAlgorithm); another key
 * algorithm gives 0xFFFFFFFF, as does a certificate that does not parse or
 * has no subject key identifier.  A null output is a length query announcing
 * data length + 512.
 *
 * \param[in]     hAppHandle           The current application handle.
 * \param[in]     pucData              The data; required.
 * \param[in]     uiDataLen            Its length, at least 1.
 * \param[in]     pucEncCertificate    The recipient's DER certificate;
 *                                     required.
 * \param[in]     uiEncCertificateLen  Its length.
 * \param[in]     uiAsymmAlgorithm     0x00010000 RSA or 0x00020100 SM2.
 * \param[in]     uiSymmAlgorithm      SM2: the content algorithm.
 * \param[out]    pucEnvelopedData     The buffer, or null to learn the length.
 * \param[in,out] puiEnvelopedDataLen  Holds the buffer's size on entry,
 *                                     receives the needed length; required.
 * \return #SAR_Ok; 0xFFFFFFFF (see above); #SAR_IndataErr for a missing
 *         argument or a buffer too small; #SAR_ObjErr; other codes when
 *         the encryption fails.
 */
SAF_API SGD_UINT32 SAF_Ext_CMS_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                   SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                                   SGD_UINT32 uiAsymmAlgorithm, SGD_UINT32 uiSymmAlgorithm,
                                                   SGD_UCHAR *pucEnvelopedData, SGD_UINT32 *puiEnvelopedDataLen);
/**
 * \brief Opens CMS enveloped data.
 *
 * Opens a CMS envelope (RSA or SM2, recipients by subject key identifier)
 * with the container's key; the first recipient's key is used.  An envelope
 * that does not parse gives 0xFFFFFFC5 (-59).  A null output performs the
 * whole opening and reports the plaintext length.
 *
 * \param[in]     hAppHandle             The current application handle.
 * \param[in]     pucDecContainerName    The container whose encryption key
 *                                       opens it; required.
 * \param[in]     uiDecContainerNameLen  The container name's length.
 * \param[in]     pucEnvelopedData       The envelope; required.
 * \param[in]     uiEnvelopedDataLen     Its length.
 * \param[out]    pucData                The buffer, or null to learn the
 *                                       length.
 * \param[in,out] puiDataLen             Holds the buffer's size on entry,
 *                                       receives the needed length; required.
 * \return #SAR_Ok; 0xFFFFFFC5 for an envelope that does not parse;
 *         #SAR_IndataErr for a missing argument, an unknown container or a
 *         buffer too small; #SAR_ObjErr; #SAR_EnvelopedDataDecodeErr when
 *         the key or the content does not decrypt; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_CMS_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                                   SGD_UINT32 uiDecContainerNameLen, SGD_UCHAR *pucEnvelopedData,
                                                   SGD_UINT32 uiEnvelopedDataLen, SGD_UCHAR *pucData,
                                                   SGD_UINT32 *puiDataLen);

/** \} */

/* ---- Enveloped files ---------------------------------------------------- */
/**
 * \defgroup saf_enveloped_files Enveloped files
 * \brief Files enveloped for a certificate and opened with a container's
 *        key, streamed in pieces.
 *
 * A file (1 byte to just under 4 GiB) turned into a DER envelope and back,
 * streamed in pieces, never held in memory.  The enveloped file is the
 * PKCS#7 envelope (RSA recipient) or the GM one (SM2 recipient) of
 * SAF_Pkcs7_EncodeEnvelopedData / SAF_SM2_EncodeEnvelopedData whose
 * encrypted content is the whole file, with definite lengths.  Content:
 * 0x401 SM4 ECB or 0x2002 triple DES CBC, PKCS#7 padding (a 1024-bit RSA
 * recipient always gets triple DES).  Paths are GBK (code page 936) byte
 * strings of at most 8184 bytes (else SAR_IndataLenErr), read up to a zero
 * byte within the stated length; a file that does not open, an empty input
 * or one too long for the format, and a short read or write give
 * SAR_FileErr.  The output file appears only when the whole operation
 * succeeded: on failure the output path is left as it was before the call.
 * \{
 */
/**
 * \brief Envelopes a file for a certificate.
 *
 * Encodes pucInFile for the recipient certificate into pucOutFile, in
 * software (no device, no PIN).  uiSymmAlgorithm other than 0x401 or 0x2002:
 * SAR_IndataErr.  uiReserved is not read.
 *
 * \param[in] hAppHandle           The current application handle.
 * \param[in] pucInFile            The input file's path; required.
 * \param[in] ulInFileLen          The path's length.
 * \param[in] pucEncCertificate    The recipient's DER certificate (RSA or
 *                                 SM2); required.
 * \param[in] uiEncCertificateLen  Its length.
 * \param[in] uiSymmAlgorithm      0x401 SM4 ECB or 0x2002 triple DES CBC.
 * \param[in] uiReserved           Not read.
 * \param[in] pucOutFile           The output file's path; required.
 * \param[in] ulOutFileLen         The path's length.
 * \return #SAR_Ok; #SAR_FileErr; #SAR_IndataLenErr for too long a path;
 *         #SAR_IndataErr for a missing argument or another algorithm;
 *         #SAR_CertEncodeErr, #SAR_EnvelopedDataEncodeErr when the
 *         certificate or the envelope cannot be used; #SAR_SymmEncryptErr;
 *         #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_EncodeEnvelopedFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucInFile, SGD_UINT32 ulInFileLen,
                                               SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                               SGD_UINT32 uiSymmAlgorithm, SGD_UINT32 uiReserved,
                                               SGD_UCHAR *pucOutFile, SGD_UINT32 ulOutFileLen);
/**
 * \brief Opens an enveloped file with the container's key.
 *
 * Decodes an enveloped file with the container's encryption key into
 * pucOutFile.  uiSoftFlag 1: the device only unwraps the content key and the
 * content is decrypted in software; any other value: the device decrypts
 * the content too.  uiKeyUsage goes with the key unwrapping in software-flag
 * mode.  The PIN dialog and log-out control steps always run.  A header
 * that does not read, names another algorithm, or whose key does not
 * unwrap gives SAR_EnvelopedDataDecodeErr; content that does not decrypt
 * (wrong key, broken padding) SAR_SymmEncryptErr in software-flag mode,
 * SAR_EnvelopedDataDecodeErr on the device; a file cut short inside the
 * content SAR_FileErr.
 *
 * \param[in] hAppHandle          The current application handle.
 * \param[in] pucContainerName    The container whose encryption key opens
 *                                it; required.
 * \param[in] uiContainerNameLen  The container name's length.
 * \param[in] uiKeyUsage          The key usage of the unwrapping (software-
 *                                flag mode).
 * \param[in] uiSoftFlag          1: content decrypted in software; else on
 *                                the device.
 * \param[in] pucInFile           The enveloped file's path; required.
 * \param[in] ulInFileLen         The path's length.
 * \param[in] pucOutFile          The output file's path; required.
 * \param[in] ulOutFileLen        The path's length.
 * \return #SAR_Ok; #SAR_EnvelopedDataDecodeErr, #SAR_SymmEncryptErr,
 *         #SAR_FileErr (see above); #SAR_IndataLenErr for too long a path;
 *         #SAR_IndataErr for a missing argument or an unknown container;
 *         #SAR_ObjErr; #SAR_MemoryErr.
 */
SAF_API SGD_UINT32 SAF_Ext_DecodeEnvelopedFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                               SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiKeyUsage,
                                               SGD_UINT32 uiSoftFlag, SGD_UCHAR *pucInFile, SGD_UINT32 ulInFileLen,
                                               SGD_UCHAR *pucOutFile, SGD_UINT32 ulOutFileLen);

/** \} */

/* ---- Timestamps of the legacy key library ------------------------------ */
/**
 * \defgroup saf_timestamps Timestamps of the legacy key library
 * \brief Timestamps and their check through the legacy key library.
 *
 * Each call is handed to the legacy key library's timestamp services (with
 * this library's fixed application code); what the answers hold is that
 * library's business.  An answer is at most 8192 bytes: with a null output
 * buffer every call stores 8192 in the length and returns 0 without calling
 * the library.  Otherwise *pul...Len holds the buffer's size on entry; a
 * buffer smaller than the answer gives SAR_IndataErr with the needed length
 * stored.  Any failure of the legacy library, or its absence, gives
 * SAR_UnknownErr.
 * \{
 */
/**
 * \brief The current time from the legacy library.
 *
 * The current time as text.  No application handle is involved.
 *
 * \param[out]    pucTime     The buffer, or null to learn the length (8192).
 * \param[in,out] pulTimeLen  Holds the buffer's size on entry, receives the
 *                            answer's length (the needed length when too
 *                            small); required.
 * \return #SAR_Ok; #SAR_UnknownErr when the legacy library fails or is
 *         absent; #SAR_IndataErr for a null length pointer or a buffer too
 *         small.
 */
SAF_API SGD_UINT32 SAF_Ext_TspGetTime(SGD_UCHAR *pucTime, SGD_UINT32 *pulTimeLen);
/**
 * \brief A timestamp over data from the legacy library.
 *
 * A stamp over the data.  The container must hold a readable signing
 * certificate (its validity is not checked); else SAR_CertNotFoundErr.  The
 * size answer comes before the handle check.
 *
 * \param[in]     hAppHandle          The current application handle
 *                                    (non-null).
 * \param[in]     pucContainerName    The signer's container.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     pucInData           The data; required.
 * \param[in]     uiInDataLen         Its length, at least 1.
 * \param[out]    pucStampResp        The buffer, or null to learn the length
 *                                    (8192).
 * \param[in,out] pulStampRespLen     Holds the buffer's size on entry,
 *                                    receives the answer's length (the needed
 *                                    length when too small); required.
 * \return #SAR_Ok; #SAR_CertNotFoundErr; #SAR_UnknownErr when the legacy
 *         library fails or is absent; #SAR_IndataErr for a missing argument
 *         or a buffer too small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_TspGetStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                       SGD_UCHAR *pucStampResp, SGD_UINT32 *pulStampRespLen);
/**
 * \brief Verifies a timestamp through the legacy library.
 *
 * Verifies a stamp and answers its time information.  The six arguments,
 * none of them zero, are the legacy library's and are passed to it unchanged
 * and in order; the legacy library of this product family takes the stamp
 * and its length, the stamped data and its length, and the signer's
 * certificate and its length.  No application handle is involved.
 *
 * \param[in]     ulArg1          The legacy library's first argument
 *                                (non-zero): with this product family's library, the stamp.
 * \param[in]     ulArg2          Its second argument (non-zero): the stamp's length.
 * \param[in]     ulArg3          Its third argument (non-zero): the stamped data.
 * \param[in]     ulArg4          Its fourth argument (non-zero): the data's length.
 * \param[in]     ulArg5          Its fifth argument (non-zero): the signer's certificate.
 * \param[in]     ulArg6          Its sixth argument (non-zero): the certificate's length.
 * \param[out]    pucTimeInfo     The buffer, or null to learn the length
 *                                (8192).
 * \param[in,out] pulTimeInfoLen  Holds the buffer's size on entry, receives
 *                                the answer's length (the needed length when
 *                                too small); required.
 * \return #SAR_Ok; #SAR_UnknownErr when the legacy library fails (the stamp
 *         does not verify) or is absent; #SAR_IndataErr for a zero argument,
 *         a null length pointer or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_Ext_TspVerifyStamp(uintptr_t ulArg1, uintptr_t ulArg2, uintptr_t ulArg3, uintptr_t ulArg4,
                                          uintptr_t ulArg5, uintptr_t ulArg6, SGD_UCHAR *pucTimeInfo,
                                          SGD_UINT32 *pulTimeInfoLen);
/**
 * \brief A timestamp over a file from the legacy library.
 *
 * As SAF_Ext_TspGetStamp over a file: pucFile, uiFileLen is the file
 * argument of the legacy library (with this product family's library, the
 * file's path, not terminated).
 *
 * \param[in]     hAppHandle          The current application handle
 *                                    (non-null).
 * \param[in]     pucContainerName    The signer's container.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     pucFile             The file argument; required.
 * \param[in]     uiFileLen           Its length, at least 1.
 * \param[out]    pucStampResp        The buffer, or null to learn the length
 *                                    (8192).
 * \param[in,out] pulStampRespLen     Holds the buffer's size on entry,
 *                                    receives the answer's length (the needed
 *                                    length when too small); required.
 * \return #SAR_Ok; #SAR_CertNotFoundErr; #SAR_UnknownErr when the legacy
 *         library fails or is absent; #SAR_IndataErr for a missing argument
 *         or a buffer too small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_TspGetFileStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                           SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucFile, SGD_UINT32 uiFileLen,
                                           SGD_UCHAR *pucStampResp, SGD_UINT32 *pulStampRespLen);
/**
 * \brief Verifies a file timestamp through the legacy library.
 *
 * As SAF_Ext_TspVerifyStamp for a file stamp (with this product family's
 * library the third and fourth arguments are the file's path and its
 * length).
 *
 * \param[in]     ulArg1          The legacy library's first argument
 *                                (non-zero): with this product family's library, the stamp.
 * \param[in]     ulArg2          Its second argument (non-zero): the stamp's length.
 * \param[in]     ulArg3          Its third argument (non-zero): the file's path.
 * \param[in]     ulArg4          Its fourth argument (non-zero): the path's length.
 * \param[in]     ulArg5          Its fifth argument (non-zero): the signer's certificate.
 * \param[in]     ulArg6          Its sixth argument (non-zero): the certificate's length.
 * \param[out]    pucTimeInfo     The buffer, or null to learn the length
 *                                (8192).
 * \param[in,out] pulTimeInfoLen  Holds the buffer's size on entry, receives
 *                                the answer's length (the needed length when
 *                                too small); required.
 * \return #SAR_Ok; #SAR_UnknownErr when the legacy library fails (the stamp
 *         does not verify) or is absent; #SAR_IndataErr for a zero argument,
 *         a null length pointer or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_Ext_TspVerifyFileStamp(uintptr_t ulArg1, uintptr_t ulArg2, uintptr_t ulArg3,
                                              uintptr_t ulArg4, uintptr_t ulArg5, uintptr_t ulArg6,
                                              SGD_UCHAR *pucTimeInfo, SGD_UINT32 *pulTimeInfoLen);

/** \} */

/* ---- Signed messages ---------------------------------------------------- */
/**
 * \defgroup saf_signed Signed messages
 * \brief PKCS#7 and GM/T 0010 SM2 signed data: encoders, decoders, the
 *        signed-attribute reader and the content-type rewriter.
 *
 * PKCS#7 SignedData (RSA signers: SHA-1 or SHA-256 with rsaEncryption) and
 * GM/T 0010 SM2 SignedData (SM3 with the SM2 signature 1.2.156.10197.1.301.1,
 * content types 1.2.156.10197.6.1.4.2.2 and .2.1), signed on the device by
 * the container's key over the content itself (no signed attributes).  The
 * signer certificate comes first in the certificates, then the chain in the
 * caller's order.  When RFC 3161 timestamps are on, the signature gets a
 * timestamp token as an unsigned attribute.  The encoders check the
 * container's signing certificate (validity period, revocation) first.
 * A null output buffer with no chain is a length query answered without
 * the device: signer certificate length + data length + 12288.
 *
 * The encoders run the private-key control steps of SAF_Ext_Control() (a
 * length query skips them).
 * \{
 */

/* The chain an extended encoder embeds after the signer certificate: entries
 * 0 ... certCount - 1, each issuer after its subject; certCount at most
 * SAF_MAX_CHAIN_CERTS (more: SAR_SignedDataEncodeErr). */
/** \brief The most certificates a ::CertChainList holds. */
#define SAF_MAX_CHAIN_CERTS 64
/**
 * \brief The chain an extended encoder embeds after the signer certificate.
 *
 * Entries 0 ... certCount - 1, each issuer after its subject; certCount at
 * most #SAF_MAX_CHAIN_CERTS (more: #SAR_SignedDataEncodeErr).
 */
typedef struct CertChainList {
    SGD_UINT32 certCount;                           /**< The number of certificates. */
    SGD_UCHAR *certificate[SAF_MAX_CHAIN_CERTS];    /**< Each DER certificate. */
    SGD_UINT32 certificateLen[SAF_MAX_CHAIN_CERTS]; /**< Their lengths in bytes. */
} CertChainList;

/* Signing modes of the extended encoders. */
#define SAF_SIGN_MODE_ATTACHED 0       /**< the data is the content */
#define SAF_SIGN_MODE_DETACHED 1       /**< the data is signed, the content left out */
#define SAF_SIGN_MODE_DETACHED_HASH 2  /**< PKCS#7: the data is the digest to sign;
                                          SM2: as mode 1 */

/**
 * \brief Attached PKCS#7 signed data.
 *
 * Attached PKCS#7 signed data.  uiDigestAlgorithms SGD_SHA1 (2) or
 * SGD_SHA256 (4); a 1024-bit key always signs with SHA-1.  The signer
 * certificate must carry an RSA key (else SAR_CertEncodeErr).
 * uiSignKeyUsage is not used.
 *
 * \param[in]     hAppHandle              The current application handle.
 * \param[in]     pucSignContainerName    The signer's container; required.
 * \param[in]     uiSignContainerNameLen  The container name's length.
 * \param[in]     uiSignKeyUsage          Not used.
 * \param[in]     pucSignerCertificate    The signer's DER certificate;
 *                                        required.
 * \param[in]     uiSignerCertificateLen  Its length.
 * \param[in]     uiDigestAlgorithms      #SGD_SHA1 or #SGD_SHA256.
 * \param[in]     pucData                 The data (mode 2: the digest);
 *                                        required.
 * \param[in]     uiDataLen               Its length, at least 1.
 * \param[out]    pucDerP7SignedData       The buffer, or null to learn the length.
 * \param[in,out] puiDerP7SignedDataLen    Holds the buffer's size on entry, receives the
 *                                        needed length; required.
 * \return #SAR_Ok; #SAR_SignedDataEncodeErr when the message cannot be
 *         built; #SAR_CertEncodeErr when the signer certificate does not
 *         decode or carries another key type; #SAR_NotSupportYetErr for another digest; the certificate check's
 *         codes (#SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr, ...); #SAR_RsaEncErr when the device does not sign;
 *         #SAR_IndataErr for a missing argument, an unknown container or a
 *         buffer too small; #SAR_ObjErr; #SAR_TspRequestErr,
 *         #SAR_TspResponseErr when the timestamp cannot be had.
 */
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                              SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                              SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                              SGD_UINT32 uiDigestAlgorithms, SGD_UCHAR *pucData,
                                              SGD_UINT32 uiDataLen, SGD_UCHAR *pucDerP7SignedData,
                                              SGD_UINT32 *puiDerP7SignedDataLen);
/**
 * \brief PKCS#7 signed data with a chain and a signing mode.
 *
 * As SAF_Pkcs7_EncodeSignedData with a chain (or null) and a signing mode.
 *
 * \param[in]     hAppHandle              The current application handle.
 * \param[in]     pucSignContainerName    The signer's container; required.
 * \param[in]     uiSignContainerNameLen  The container name's length.
 * \param[in]     uiSignKeyUsage          Not used.
 * \param[in]     pucSignerCertificate    The signer's DER certificate;
 *                                        required.
 * \param[in]     uiSignerCertificateLen  Its length.
 * \param[in]     uiDigestAlgorithms      #SGD_SHA1 or #SGD_SHA256.
 * \param[in]     pCertChainList          The chain to embed (or null).
 * \param[in]     uiSignMode              A SAF_SIGN_MODE_ value.
 * \param[in]     pucData                 The data (mode 2: the digest);
 *                                        required.
 * \param[in]     uiDataLen               Its length, at least 1.
 * \param[out]    pucDerP7SignedData       The buffer, or null to learn the length.
 * \param[in,out] puiDerP7SignedDataLen    Holds the buffer's size on entry, receives the
 *                                        needed length; required.
 * \return #SAR_Ok; #SAR_SignedDataEncodeErr when the message cannot be
 *         built (a chain too long included); #SAR_CertEncodeErr when the signer certificate does not
 *         decode or carries another key type; #SAR_NotSupportYetErr for another mode or digest; the certificate check's
 *         codes (#SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr, ...); #SAR_RsaEncErr when the device does not sign;
 *         #SAR_IndataErr for a missing argument, an unknown container or a
 *         buffer too small; #SAR_ObjErr; #SAR_TspRequestErr,
 *         #SAR_TspResponseErr when the timestamp cannot be had.
 */
SAF_API SGD_UINT32 SAF_Ext_Pkcs7_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                                  SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                                  SGD_UCHAR *pucSignerCertificate,
                                                  SGD_UINT32 uiSignerCertificateLen, SGD_UINT32 uiDigestAlgorithms,
                                                  CertChainList *pCertChainList, SGD_UINT32 uiSignMode,
                                                  SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                  SGD_UCHAR *pucDerP7SignedData, SGD_UINT32 *puiDerP7SignedDataLen);
/**
 * \brief Attached GM/T 0010 SM2 signed data.
 *
 * Attached SM2 signed data; uiDigestAlgorithms must be SGD_SM3 (1).  The
 * digest is SM3(Z || data), Z over the signer certificate's key and the ID
 * "1234567812345678".
 *
 * \param[in]     hAppHandle              The current application handle.
 * \param[in]     pucSignContainerName    The signer's container; required.
 * \param[in]     uiSignContainerNameLen  The container name's length.
 * \param[in]     uiSignKeyUsage          The key usage, passed to the signing.
 * \param[in]     pucSignerCertificate    The signer's DER certificate;
 *                                        required.
 * \param[in]     uiSignerCertificateLen  Its length.
 * \param[in]     uiDigestAlgorithms      #SGD_SM3.
 * \param[in]     pucData                 The data (mode 2: the digest);
 *                                        required.
 * \param[in]     uiDataLen               Its length, at least 1.
 * \param[out]    pucDerSignedData         The buffer, or null to learn the length.
 * \param[in,out] puiDerSignedDataLen      Holds the buffer's size on entry, receives the
 *                                        needed length; required.
 * \return #SAR_Ok; #SAR_SignedDataEncodeErr when the message cannot be
 *         built; #SAR_CertEncodeErr when the signer certificate does not
 *         decode or carries another key type; #SAR_NotSupportYetErr for another digest; the certificate check's
 *         codes (#SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr, ...); #SAR_Sm2SignErr when the device does not sign;
 *         #SAR_IndataErr for a missing argument, an unknown container or a
 *         buffer too small; #SAR_ObjErr; #SAR_TspRequestErr,
 *         #SAR_TspResponseErr when the timestamp cannot be had.
 */
SAF_API SGD_UINT32 SAF_SM2_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                            SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                            SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                            SGD_UINT32 uiDigestAlgorithms, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                            SGD_UCHAR *pucDerSignedData, SGD_UINT32 *puiDerSignedDataLen);
/**
 * \brief GM/T 0010 SM2 signed data with a chain and a signing mode.
 *
 * As SAF_SM2_EncodeSignedData with a chain (or null) and a signing mode.
 * The chain must verify link by link: the signer certificate by entry 0,
 * entry i - 1 by entry i (else SAR_SignedDataEncodeErr).
 *
 * \param[in]     hAppHandle              The current application handle.
 * \param[in]     pucSignContainerName    The signer's container; required.
 * \param[in]     uiSignContainerNameLen  The container name's length.
 * \param[in]     uiSignKeyUsage          The key usage, passed to the signing.
 * \param[in]     pucSignerCertificate    The signer's DER certificate;
 *                                        required.
 * \param[in]     uiSignerCertificateLen  Its length.
 * \param[in]     uiDigestAlgorithms      #SGD_SM3.
 * \param[in]     pCertChainList          The chain to embed (or null).
 * \param[in]     uiSignMode              A SAF_SIGN_MODE_ value.
 * \param[in]     pucData                 The data (mode 2: the digest);
 *                                        required.
 * \param[in]     uiDataLen               Its length, at least 1.
 * \param[out]    pucDerSignedData         The buffer, or null to learn the length.
 * \param[in,out] puiDerSignedDataLen      Holds the buffer's size on entry, receives the
 *                                        needed length; required.
 * \return #SAR_Ok; #SAR_SignedDataEncodeErr when the message cannot be
 *         built (a chain too long or that does not verify included); #SAR_CertEncodeErr when the signer certificate does not
 *         decode or carries another key type; #SAR_NotSupportYetErr for another mode or digest; the certificate check's
 *         codes (#SAR_CertNotYetValidErr, #SAR_CertHasExpiredErr,
 *         #SAR_CertRevokedErr, ...); #SAR_Sm2SignErr when the device does not sign;
 *         #SAR_IndataErr for a missing argument, an unknown container or a
 *         buffer too small; #SAR_ObjErr; #SAR_TspRequestErr,
 *         #SAR_TspResponseErr when the timestamp cannot be had.
 */
SAF_API SGD_UINT32 SAF_Ext_SM2_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                                SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                                SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                                SGD_UINT32 uiDigestAlgorithms, CertChainList *pCertChainList,
                                                SGD_UINT32 uiSignMode, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                SGD_UCHAR *pucDerSignedData, SGD_UINT32 *puiDerSignedDataLen);
/**
 * \brief Reads the first signer of PKCS#7 signed data.
 *
 * Reads the first signer of PKCS#7 signed data: its certificate (found in
 * the message by issuer and serial number), digest algorithm (1, 2 or 4),
 * the content (length 0 when detached) and the signature.  The signature is
 * not checked.  Each output with a null buffer only reports its length;
 * when a given buffer is too small nothing is copied, every length is
 * reported and the result is SAR_IndataErr.  hAppHandle is not used.
 *
 * \param[in]     hAppHandle               Not used.
 * \param[in]     pucDerP7SignedData        The signed data; required.
 * \param[in]     uiDerP7SignedDataLen      Its length.
 * \param[out]    pucSignerCertificate     The buffer for the signer's DER
 *                                         certificate, or null.
 * \param[in,out] puiSignerCertificateLen  Holds that buffer's size on
 *                                         entry, receives the certificate's
 *                                         length; required.
 * \param[out]    puiDigestAlgorithms      Receives the digest algorithm
 *                                         (1, 2 or 4), or null.
 * \param[out]    pucData                  The buffer for the content, or
 *                                         null.
 * \param[in,out] puiDataLen               Holds that buffer's size on entry,
 *                                         receives the content's length (0
 *                                         when detached); required.
 * \param[out]    pucSign                  The buffer for the signature, or
 *                                         null.
 * \param[in,out] puiSignLen               Holds that buffer's size on entry,
 *                                         receives the signature's length;
 *                                         required.
 * \return #SAR_Ok; #SAR_SignedDataDecodeErr when the message does not
 *         decode or its signer certificate is not in it; #SAR_IndataErr for
 *         a missing argument or a buffer too small (nothing copied, every
 *         length reported).
 */
SAF_API SGD_UINT32 SAF_Pkcs7_DecodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDerP7SignedData,
                                              SGD_UINT32 uiDerP7SignedDataLen, SGD_UCHAR *pucSignerCertificate,
                                              SGD_UINT32 *puiSignerCertificateLen, SGD_UINT32 *puiDigestAlgorithms,
                                              SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen, SGD_UCHAR *pucSign,
                                              SGD_UINT32 *puiSignLen);
/**
 * \brief Reads the first signer of GM/T 0010 SM2 signed data.
 *
 * As SAF_Pkcs7_DecodeSignedData for SM2 signed data.
 *
 * \param[in]     hAppHandle               Not used.
 * \param[in]     pucDerSignedData          The signed data; required.
 * \param[in]     uiDerSignedDataLen        Its length.
 * \param[out]    pucSignerCertificate     The buffer for the signer's DER
 *                                         certificate, or null.
 * \param[in,out] puiSignerCertificateLen  Holds that buffer's size on
 *                                         entry, receives the certificate's
 *                                         length; required.
 * \param[out]    puiDigestAlgorithms      Receives the digest algorithm
 *                                         (1, 2 or 4), or null.
 * \param[out]    pucData                  The buffer for the content, or
 *                                         null.
 * \param[in,out] puiDataLen               Holds that buffer's size on entry,
 *                                         receives the content's length (0
 *                                         when detached); required.
 * \param[out]    pucSign                  The buffer for the signature, or
 *                                         null.
 * \param[in,out] puiSignLen               Holds that buffer's size on entry,
 *                                         receives the signature's length;
 *                                         required.
 * \return #SAR_Ok; #SAR_SignedDataDecodeErr when the message does not
 *         decode or its signer certificate is not in it; #SAR_IndataErr for
 *         a missing argument or a buffer too small (nothing copied, every
 *         length reported).
 */
SAF_API SGD_UINT32 SAF_SM2_DecodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDerSignedData,
                                            SGD_UINT32 uiDerSignedDataLen, SGD_UCHAR *pucSignerCertificate,
                                            SGD_UINT32 *puiSignerCertificateLen, SGD_UINT32 *puiDigestAlgorithms,
                                            SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen, SGD_UCHAR *pucSign,
                                            SGD_UINT32 *puiSignLen);
/**
 * \brief The signed attributes of the first signer.
 *
 * The signed attributes of the first signer (PKCS#7 or SM2 signed data).
 * Without any: *puiHaveAttributes 0 and nothing else written.  Otherwise 1,
 * the digest algorithm, the DER SET OF Attribute the signature covers (at
 * most 256 bytes, else SAR_IndataLenErr) and the messageDigest value; a null
 * buffer reports its length only.  hAppHandle is not used.
 *
 * \param[in]     hAppHandle            Not used.
 * \param[in]     pucDerP7SignedData    The signed data; required.
 * \param[in]     uiDerP7SignedDataLen  Its length.
 * \param[out]    puiHaveAttributes     Receives 1 with signed attributes, 0
 *                                      without; required.
 * \param[out]    puiDigestAlgorithms   Receives the digest algorithm;
 *                                      required.
 * \param[out]    pucAttributes         The buffer for the attributes, or null.
 * \param[in,out] puiAttributesLen      Holds that buffer's size on entry,
 *                                      receives the needed length; required.
 * \param[out]    pucMessageDigest      The buffer for the messageDigest, or
 *                                      null.
 * \param[in,out] puiMessageDigestLen   Holds that buffer's size on entry,
 *                                      receives the needed length; required.
 * \return #SAR_Ok; #SAR_SignedDataDecodeErr when the message does not
 *         decode; #SAR_IndataLenErr for attributes over 256 bytes;
 *         #SAR_IndataErr for a missing argument or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_Ext_Pkcs7_ReadContentData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDerP7SignedData,
                                                 SGD_UINT32 uiDerP7SignedDataLen, SGD_UINT32 *puiHaveAttributes,
                                                 SGD_UINT32 *puiDigestAlgorithms, SGD_UCHAR *pucAttributes,
                                                 SGD_UINT32 *puiAttributesLen, SGD_UCHAR *pucMessageDigest,
                                                 SGD_UINT32 *puiMessageDigestLen);
/**
 * \brief Rewrites the content types of signed data between PKCS#7 and SM2.
 *
 * Rewrites the two content types of signed data: uiDirection 1 to the SM2
 * ones, 0 to the PKCS#7 ones (else SAR_NotSupportYetErr).  Only SignedData
 * with an optional certificates element and no CRLs, in definite-length DER
 * without trailing bytes, is taken (else SAR_IndataErr).  The result is at
 * most 6 bytes longer than the input; *puiOutDataLen holds the buffer's size
 * on entry (too small: SAR_IndataErr, the needed length reported).
 *
 * \param[in]     uiDirection    1 to the SM2 types, 0 to the PKCS#7 ones.
 * \param[in]     pucInData      The DER signed data; required.
 * \param[in]     uiInDataLen    Its length.
 * \param[out]    pucOutData     The buffer; required (no length query).
 * \param[in,out] puiOutDataLen  Holds the buffer's size on entry, receives
 *                               the result's length (the needed length when
 *                               too small); required.
 * \return #SAR_Ok; #SAR_NotSupportYetErr for another direction;
 *         #SAR_IndataErr for a missing argument, a message of another form
 *         or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_Ext_ReplaceSM2Pkcs7SignedOID(SGD_UINT32 uiDirection, SGD_UCHAR *pucInData,
                                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                                    SGD_UINT32 *puiOutDataLen);
/**
 * \brief PKCS#7 digested data: not supported.
 *
 * Not supported: SAR_NotSupportYetErr.  No argument is read.
 *
 * \param[in]     hAppHandle               Not used.
 * \param[in]     uiDigestAlgorithm        Not used.
 * \param[in]     pucData                  Not used.
 * \param[in]     uiDataLen                Not used.
 * \param[out]    pucDerP7DigestedData     Not written.
 * \param[in,out] puiDerP7DigestedDataLen  Not used.
 * \return #SAR_NotSupportYetErr, always.
 */
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeDigestedData(SGD_HANDLE hAppHandle, SGD_UINT32 uiDigestAlgorithm,
                                                SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                SGD_UCHAR *pucDerP7DigestedData,
                                                SGD_UINT32 *puiDerP7DigestedDataLen);

/** \} */

/* ---- XML signatures ------------------------------------------------------ */
/**
 * \defgroup saf_xml XML signatures
 * \brief Enveloped XML-DSig signatures: signing, verification, parsing.
 *
 * Enveloped XML-DSig signatures.  The Signature element is appended as the
 * last child of the document's root element, with one Reference (URI "") to
 * the whole document; the digest and the signed SignedInfo are taken over
 * inclusive Canonical XML 1.0 without comments (the URIs written name
 * exclusive canonicalisation, then the enveloped-signature transform).
 * Documents are parsed without network or file access: a document that
 * declares an external entity is refused (SAR_IndataErr), an external DTD
 * subset is not read, entity expansion is bounded.
 * \{
 */
/**
 * \brief Signs an XML document with the container's signing key.
 *
 * Signs `pucXmlData` with the container's signing key and appends the
 * Signature.  uiAlgorithmType: 1 (SGD_SM3: SM2 over SM3(Z || data), Z over
 * the certificate's key and the ID "1234567812345678"), 2 (SGD_SHA1:
 * RSA-SHA1), 4 (SGD_SHA256: RSA-SHA256); others SAR_AlgoTypeErr.
 * pucCertificate is the signer's DER certificate (at most 3072 bytes, else
 * SAR_IndataLenErr), carried in KeyInfo.  hAppHandle must be the current
 * handle.  The result is the whole signed document (libxml2's
 * serialisation, XML declaration included, no terminating zero);
 * *puiSignedXmlLen holds the buffer's size on entry (too small:
 * SAR_IndataErr, the needed length reported).  A null pucSignedXml reports
 * the length only, but signs on the device all the same (without the PIN
 * dialog and log-out steps). The two reserved arguments are not used.
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     uiReserved1         Not used.
 * \param[in]     pucContainerName    The signer's container; required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiReserved2         Not used.
 * \param[in]     pucCertificate      The signer's DER certificate; required.
 * \param[in]     uiCertificateLen    Its length, at most 3072.
 * \param[in]     uiAlgorithmType     1, 2 or 4 (see above).
 * \param[in]     pucXmlData          The document; required.
 * \param[in]     uiXmlDataLen        Its length.
 * \param[out]    pucSignedXml        The buffer, or null to learn the length.
 * \param[in,out] puiSignedXmlLen     Holds the buffer's size on entry,
 *                                    receives the needed length; required.
 * \return #SAR_Ok; #SAR_AlgoTypeErr; #SAR_IndataLenErr; #SAR_IndataErr for
 *         a missing argument, a document that does not parse or declares an
 *         external entity, an unknown container or a buffer too small;
 *         #SAR_ObjErr; #SAR_RsaEncErr, #SAR_Sm2SignErr when the device does
 *         not sign; #SAR_CertEncodeErr when the certificate does not decode.
 */
SAF_API SGD_UINT32 SAF_Ext_XMLSign(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved1, SGD_UCHAR *pucContainerName,
                                   SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiReserved2, SGD_UCHAR *pucCertificate,
                                   SGD_UINT32 uiCertificateLen, SGD_UINT32 uiAlgorithmType, SGD_UCHAR *pucXmlData,
                                   SGD_UINT32 uiXmlDataLen, SGD_UCHAR *pucSignedXml, SGD_UINT32 *puiSignedXmlLen);
/**
 * \brief Verifies the signature of a signed XML document.
 *
 * Verifies the Signature of a signed document with the certificate in its
 * KeyInfo (the certificate itself is not validated): the digest of the
 * document without its Signature (SAR_CertVerifyErr when it differs), then
 * the signature over a SignedInfo rebuilt from its SignatureMethod,
 * DigestMethod and DigestValue (RSA: SAR_HashNotEqualErr, SM2:
 * SAR_Sm2VerifyErr when it does not verify).  A missing element SAR_IndataErr,
 * an unknown algorithm URI SAR_AlgoTypeErr.  hAppHandle must be non-null;
 * it is not used.
 *
 * \param[in] hAppHandle      Any non-null pointer (not used).
 * \param[in] uiReserved      Not used.
 * \param[in] pucSignedXml    The signed document; required.
 * \param[in] uiSignedXmlLen  Its length.
 * \return #SAR_Ok when it verifies; #SAR_CertVerifyErr, #SAR_HashNotEqualErr,
 *         #SAR_Sm2VerifyErr when it does not (see above); #SAR_AlgoTypeErr;
 *         #SAR_IndataErr for a missing argument or element;
 *         #SAR_IndataLenErr for a value too long; #SAR_CertEncodeErr when
 *         the certificate does not decode; #SAR_HashErr.
 */
SAF_API SGD_UINT32 SAF_Ext_XMLVerify(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UCHAR *pucSignedXml,
                                     SGD_UINT32 uiSignedXmlLen);
/**
 * \brief Splits a signed XML document into its signature fields.
 *
 * Splits a signed document into its fields (nothing is verified): the
 * canonical form of the document without its Signature, the DigestValue, SignatureValue
 * and X509Certificate texts as they stand (Base64), and the DigestMethod
 * and SignatureMethod Algorithm URIs; none with a terminating zero.  Each
 * length holds its buffer's size on entry; a null buffer reports the
 * length only.  Every output is handled: when one is too small, the others
 * are still filled, its needed length is reported and the result is
 * SAR_IndataErr.  hAppHandle must be non-null; it is not used.
 *
 * \param[in]     hAppHandle             Any non-null pointer (not used).
 * \param[in]     uiReserved             Not used.
 * \param[in]     pucSignedXml           The signed document; required.
 * \param[in]     uiSignedXmlLen         Its length.
 * \param[out]    pucOriginalText        The buffer for the canonical
 *                                       document without its Signature, or
 *                                       null.
 * \param[in,out] puiOriginalTextLen     Holds that buffer's size on entry,
 *                                       receives the needed length; required.
 * \param[out]    pucDigestValue         The buffer for the DigestValue, or
 *                                       null.
 * \param[in,out] puiDigestValueLen      As puiOriginalTextLen; required.
 * \param[out]    pucSignatureValue      The buffer for the SignatureValue,
 *                                       or null.
 * \param[in,out] puiSignatureValueLen   As puiOriginalTextLen; required.
 * \param[out]    pucCertificate         The buffer for the X509Certificate
 *                                       text, or null.
 * \param[in,out] puiCertificateLen      As puiOriginalTextLen; required.
 * \param[out]    pucDigestMethod        The buffer for the DigestMethod URI,
 *                                       or null.
 * \param[in,out] puiDigestMethodLen     As puiOriginalTextLen; required.
 * \param[out]    pucSignatureMethod     The buffer for the SignatureMethod
 *                                       URI, or null.
 * \param[in,out] puiSignatureMethodLen  As puiOriginalTextLen; required.
 * \return #SAR_Ok; #SAR_IndataErr for a missing argument, a document that
 *         does not parse or lacks an element, or a buffer too small.
 */
SAF_API SGD_UINT32 SAF_Ext_XMLParse(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UCHAR *pucSignedXml,
                                    SGD_UINT32 uiSignedXmlLen, SGD_UCHAR *pucOriginalText,
                                    SGD_UINT32 *puiOriginalTextLen, SGD_UCHAR *pucDigestValue,
                                    SGD_UINT32 *puiDigestValueLen, SGD_UCHAR *pucSignatureValue,
                                    SGD_UINT32 *puiSignatureValueLen, SGD_UCHAR *pucCertificate,
                                    SGD_UINT32 *puiCertificateLen, SGD_UCHAR *pucDigestMethod,
                                    SGD_UINT32 *puiDigestMethodLen, SGD_UCHAR *pucSignatureMethod,
                                    SGD_UINT32 *puiSignatureMethodLen);

/** \} */

/* ---- Seals ------------------------------------------------------------- */
/**
 * \defgroup saf_seals Seals
 * \brief Electronic seals read through the issuing authority's software.
 * \{
 */
/* Seal providers of SAF_ReadStampData. */
#define SAF_SEAL_PROVIDER_NETCA 2 /**< \brief Seal provider 2 of SAF_ReadStampData(). */
#define SAF_SEAL_PROVIDER_BJCA  3 /**< \brief Seal provider 3 of SAF_ReadStampData(). */
#define SAF_SEAL_PROVIDER_SZCA  4 /**< \brief Seal provider 4 of SAF_ReadStampData(). */
/**
 * \brief Reads the data of an electronic seal.
 *
 * The data of one electronic seal, read through the software of the
 * authority named by uiDeviceProvider and copied out as that software gives
 * it (the library does not interpret it):
 *  - 2, NETCA: seal uiSealIndex of the one NETCA key present, through
 *    libNetca_SignSeal.so and libNETCA_CRYPTO.so (the seal must be of type
 *    2); no key or more than one key present fails;
 *  - 3, BJCA: the authority's COM object, which this platform cannot
 *    create: always fails;
 *  - 4, SZCA: when the last device recorded in the device history has type
 *    304, the first file named "SZSEAL_..." in the application of the
 *    container pucContainerName; otherwise the public token data object
 *    labelled "101" on the first slot of the PKCS#11 module
 *    libSZCAEkey3003CSP11.so (no login).
 * Every argument is required (no length query): *puiStampDataLen holds the
 * buffer's size on entry and the seal's length on return; a buffer too small
 * gives SAR_IndataErr with the needed length reported and the buffer left
 * untouched.  Any failure to read the seal, or another provider type, gives
 * SAR_TspRequestErr (0x02000604).
 *
 * \param[in]     hAppHandle          The current application handle.
 * \param[in]     pucContainerName    The container (provider 4); required.
 * \param[in]     uiContainerNameLen  The container name's length.
 * \param[in]     uiDeviceProvider    2, 3 or 4 (a SAF_SEAL_PROVIDER_ value).
 * \param[in]     uiSealIndex         The seal's index (provider 2).
 * \param[out]    pucStampData        The buffer; required.
 * \param[in,out] puiStampDataLen     Holds the buffer's size on entry,
 *                                    receives the seal's length (the needed
 *                                    length when too small); required.
 * \return #SAR_Ok; #SAR_TspRequestErr when the seal cannot be read;
 *         #SAR_IndataErr for a missing argument or a buffer too small;
 *         #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_ReadStampData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiDeviceProvider,
                                     SGD_UINT32 uiSealIndex, SGD_UCHAR *pucStampData, SGD_UINT32 *puiStampDataLen);
/**
 * \brief The number of seals on the NETCA key.
 *
 * The number of seals (at least 1) on the one NETCA key present.  uiReserved
 * is not used.  Any failure (no key, more than one, no seal) gives
 * SAR_TspResponseErr (0x02000603).
 *
 * \param[in]  hAppHandle    The current application handle.
 * \param[in]  uiReserved    Not used.
 * \param[out] puiSealCount  Receives the count; required.
 * \return #SAR_Ok; #SAR_TspResponseErr; #SAR_IndataErr for a missing
 *         argument; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_SealGetCount(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UINT32 *puiSealCount);

/** \} */

/* ---- GM timestamp web service ------------------------------------------- */
/**
 * \defgroup saf_gm_tsp GM timestamp service
 * \brief The GM timestamp web service: time, seal timestamps and their
 *        check.
 *
 * One SOAP call each to the service the configuration names (tsp_endpoint:
 * one URL, or several separated by blanks, tried in order while the
 * connection itself cannot be made; tsp_timeout: the connect, send and
 * receive time limits in seconds, 30 when 0).  Requests are SOAP 1.2, SOAP
 * 1.1 replies are understood, texts travel as UTF-8 bytes.  An https
 * endpoint is reached over TLS 1.2 or 1.3 only, with the server's
 * certificate verified and its host name checked against the trust store:
 * the file $SSL_CERT_FILE (and the folder $SSL_CERT_DIR) when SSL_CERT_FILE
 * is set, else the system's default store.  A server that fails the check
 * is a failed exchange (SAR_UnknownErr, the reason in the log), never tried
 * again over plain HTTP.
 * The outputs are texts without a terminator.  A null output pointer
 * answers 256 (time), 8192 (stamp) or 256 (time information) without any
 * request; a reply text longer than the caller's buffer gives SAR_IndataErr
 * with the needed length, a text longer than 8192 bytes is refused.  Any
 * failure of the exchange (no connection, time limit, TLS verification,
 * HTTP or SOAP fault, malformed or unusable reply, a result other than 0
 * from the service, an unsupported algorithm type) gives SAR_UnknownErr;
 * the details are in the log.
 * \{
 */
/**
 * \brief The service's current time.
 *
 * The service's current time (its dateTimeString).
 *
 * \param[in]     hAppHandle  The current application handle.
 * \param[out]    pucTime     The buffer, or null to learn the length (256).
 * \param[in,out] pulTimeLen  Holds the buffer's size on entry, receives the
 *                            text's length (the needed length when too
 *                            small); required.
 * \return #SAR_Ok; #SAR_UnknownErr when the exchange fails; #SAR_IndataErr
 *         for a missing argument or a buffer too small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_GetTime(SGD_HANDLE hAppHandle, SGD_UCHAR *pucTime, SGD_UINT32 *pulTimeLen);
/**
 * \brief A seal timestamp over data from the service.
 *
 * A seal timestamp over the data (sent Base64-encoded): uiAlgType 0x00010000
 * (SGD_RSA) or 0x00020100 (SGD_SM2_1); the service's sealData text.
 *
 * \param[in]     hAppHandle       The current application handle.
 * \param[in]     uiAlgType        0x00010000 or 0x00020100.
 * \param[in]     pucInData        The data; required.
 * \param[in]     uiInDataLen      Its length, at least 1.
 * \param[out]    pucStampResp     The buffer, or null to learn the length
 *                                 (8192).
 * \param[in,out] pulStampRespLen  Holds the buffer's size on entry, receives
 *                                 the text's length (the needed length when
 *                                 too small); required.
 * \return #SAR_Ok; #SAR_UnknownErr when the exchange fails or the algorithm
 *         is not supported; #SAR_IndataErr for a missing argument or a
 *         buffer too small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_SealTimeStamp(SGD_HANDLE hAppHandle, SGD_UINT32 uiAlgType, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucStampResp,
                                                SGD_UINT32 *pulStampRespLen);
/**
 * \brief The service's check of a seal timestamp.
 *
 * The service's check of a seal timestamp (text) over the data, with an
 * optional TSA certificate text (uiTsaCertLen 0: none, the pointer unused;
 * a null pointer with a length is SAR_IndataErr); the time it states
 * (sealStampDate).
 *
 * \param[in]     hAppHandle      The current application handle.
 * \param[in]     pucOrgData      The stamped data; required.
 * \param[in]     uiOrgDataLen    Its length, at least 1.
 * \param[in]     pucSealData     The seal timestamp text; required.
 * \param[in]     uiSealDataLen   Its length, at least 1.
 * \param[in]     pucTsaCert      The TSA certificate text (or unused).
 * \param[in]     uiTsaCertLen    Its length, 0 without.
 * \param[out]    pucTimeInfo     The buffer, or null to learn the length
 *                                (256).
 * \param[in,out] pulTimeInfoLen  Holds the buffer's size on entry, receives
 *                                the text's length (the needed length when
 *                                too small); required.
 * \return #SAR_Ok when the service accepts the stamp; #SAR_UnknownErr when
 *         the exchange fails or the service refuses it; #SAR_IndataErr for
 *         a missing argument or a buffer too small; #SAR_ObjErr.
 */
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_VerifyTimeStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucOrgData,
                                                  SGD_UINT32 uiOrgDataLen, SGD_UCHAR *pucSealData,
                                                  SGD_UINT32 uiSealDataLen, SGD_UCHAR *pucTsaCert,
                                                  SGD_UINT32 uiTsaCertLen, SGD_UCHAR *pucTimeInfo,
                                                  SGD_UINT32 *pulTimeInfoLen);

/** \} */

#ifdef __cplusplus
}
#endif

#endif /* TEVO_SAF_H */
