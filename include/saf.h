/*
 * Universal cryptographic service interface (GM/T 0019 SAF_ functions and the
 * SAF_Ext_ extensions) of libtevo_client_saf.
 *
 * Types follow GM/T 0019; the integer types are 32-bit as the standard
 * defines them.  Handles and objects are opaque pointers.  Every function
 * returns a 32-bit status: SAR_Ok (0) or one of the codes below.
 *
 * Output buffers follow one protocol: pass a null output pointer to learn the
 * needed length (returned through the length pointer, status 0); pass a
 * buffer and its size (through the length pointer) to receive the result.  A
 * buffer that is too small gives SAR_IndataErr with the needed length
 * reported.
 */
#ifndef TEVO_SAF_H
#define TEVO_SAF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SAF_API __attribute__((visibility("default")))
#else
#define SAF_API
#endif

typedef int8_t SGD_INT8;
typedef int16_t SGD_INT16;
typedef int32_t SGD_INT32;
typedef int64_t SGD_INT64;
typedef uint8_t SGD_UINT8;
typedef uint16_t SGD_UINT16;
typedef uint32_t SGD_UINT32;
typedef uint64_t SGD_UINT64;
typedef unsigned char SGD_UCHAR;
typedef SGD_UCHAR *SGD_UCHAR_PRT;
typedef char SGD_CHAR;
typedef int32_t SGD_BOOL;
typedef SGD_UINT32 SGD_RV;
typedef void *SGD_HANDLE;
typedef void *SGD_OBJ;

/* Caller records of the enumerations: views of the library's certificate
 * cache, valid until the next enumeration or the end of the handle.  The
 * caller must not free the pointers. */
#define SGD_MAX_COUNT 64
typedef struct SGD_USR_CERT_ENUMLIST_ {
    SGD_UINT32 certCount;
    SGD_UCHAR *certificate[SGD_MAX_COUNT];
    SGD_UINT32 certificateLen[SGD_MAX_COUNT];
    SGD_UCHAR *containerName[SGD_MAX_COUNT];
    SGD_UINT32 containerNameLen[SGD_MAX_COUNT];
    SGD_UINT32 keyUsage[SGD_MAX_COUNT]; /* 1 encryption, 2 signing */
} SGD_USR_CERT_ENUMLIST;

typedef struct SGD_KEYCONTAINERINFO_ENUMLIST_ {
    SGD_UINT32 keyPairCount;
    SGD_UCHAR *containerName[SGD_MAX_COUNT];
    SGD_UINT32 containerNameLen[SGD_MAX_COUNT];
    SGD_UINT32 keyUsage[SGD_MAX_COUNT];
    SGD_UINT32 keyType[SGD_MAX_COUNT]; /* 0 scan, 1 SM2, 2 RSA 1024, 3 RSA 2048, 4 RSA 3072, 5 RSA 4096 */
} SGD_KEYCONTAINERINFO_ENUMLIST;

/* ---- Result codes ------------------------------------------------------ */
#define SAR_Ok                      0x00000000u
#define SAR_UnknownErr              0x02000001u /* general failure of a device, library or legacy call */
#define SAR_NotSupportYetErr        0x02000002u /* operation, algorithm, type or mode not supported */
#define SAR_FileErr                 0x02000003u /* a file cannot be opened, read or written */
#define SAR_LoadDevMngApiErr        0x02000006u /* too many drivers configured */
#define SAR_AlgoTypeErr             0x02000007u /* algorithm type not supported (XML signature) */
#define SAR_NotInitializeErr        0x02000011u /* no device or application connected */
#define SAR_ObjErr                  0x02000012u /* invalid handle or object; device lock or container open failed */
#define SAR_MemoryErr               0x02000100u /* out of memory */
#define SAR_IndataLenErr            0x02000200u /* input length wrong, or output too small for a fixed field */
#define SAR_IndataErr               0x02000201u /* invalid input; output buffer too small */
#define SAR_GenRandErr              0x02000300u /* random generation failed */
#define SAR_HashErr                 0x02000302u /* digest failed */
#define SAR_RsaEncErr               0x02000306u /* RSA signing failed */
#define SAR_RsaDecErr               0x02000307u /* RSA operation of the legacy key failed */
#define SAR_HashNotEqualErr         0x02000308u /* RSA signature does not verify */
#define SAR_KeyNotFoundErr          0x02000309u /* public key cannot be exported */
#define SAR_CertNotFoundErr         0x02000310u /* certificate or label not found */
#define SAR_NotExportErr            0x02000311u /* no key present */
#define SAR_CertRevokedErr          0x02000316u /* certificate revoked */
#define SAR_CertNotYetValidErr      0x02000317u /* certificate not yet valid */
#define SAR_CertHasExpiredErr       0x02000318u /* certificate expired */
#define SAR_CertVerifyErr           0x02000319u /* certificate (or SM2 file) signature does not verify */
#define SAR_CertEncodeErr           0x02000320u /* certificate or Base64 data cannot be decoded */
#define SAR_NotLoginErr             0x02000403u /* PIN wrong or device not logged in; device random failed */
#define SAR_Sm2SignErr              0x02000501u /* SM2 signing failed */
#define SAR_Sm2VerifyErr            0x02000502u /* SM2 signature does not verify or SM2 encryption failed */
#define SAR_ExportSessionKeyErr     0x02000503u /* export of a wrapped symmetric key failed */
#define SAR_ImportKeyErr            0x02000504u /* import of a wrapped key, or private-key decryption, failed */
#define SAR_SymmEncryptErr          0x02000505u /* symmetric encryption failed */
#define SAR_SymmDecryptErr          0x02000506u /* symmetric decryption failed */
#define SAR_SignedDataEncodeErr     0x02000507u /* signed-message encoding failed */
#define SAR_SignedDataDecodeErr     0x02000508u /* signed-message decoding failed */
#define SAR_EnvelopedDataEncodeErr  0x02000509u /* enveloped-message encoding failed */
#define SAR_EnvelopedDataDecodeErr  0x0200050Au /* enveloped-message decoding failed */
#define SAR_NoDeviceErr             0x0200050Bu /* no device found */
#define SAR_AuthTokenErr            0x0200050Fu /* authentication token failed */
#define SAR_AuthTokenRandomErr      0x02000510u /* token random failed */
#define SAR_SealListErr             0x02000512u /* seal file list failed */
#define SAR_SealInfoErr             0x02000513u /* seal file information failed */
/* Translated SKF driver results (the SKF code each one stands for). */
#define SAR_SkfReadFileErr          0x02000514u /* SAR_READFILEERR, or a short read */
#define SAR_SkfFileExistsErr        0x02000515u /* SAR_FILE_ALREADY_EXIST */
#define SAR_SkfNoRoomErr            0x02000516u /* SAR_NO_ROOM */
#define SAR_SkfFileNotExistErr      0x02000517u /* SAR_FILE_NOT_EXIST */
#define SAR_SkfErr0x33              0x02000518u /* SKF 0x0A000033 */
#define SAR_SkfErr0x35              0x02000519u /* SKF 0x0A000035 */
#define SAR_SkfWriteFileErr         0x02000520u /* SAR_WRITEFILEERR */
#define SAR_SkfVendorErr0x35        0x02000521u /* SKF 0x0B000035 */
#define SAR_SkfErr0x37              0x02000524u /* SKF 0x0A000037 */
#define SAR_KeyPairMatchErr         0x02000523u /* key-pair match test failed */
#define SAR_LegacyPinWrongErr       0x02000525u /* legacy PIN wrong */
#define SAR_LegacyPinLockedErr      0x02000526u /* legacy PIN locked */
#define SAR_CertPublicKeyErr        0x02000527u /* certificate public key cannot be read for a match test */
#define SAR_CertExtNotFoundErr      0x02000528u /* certificate extension absent */
#define SAR_PathEncodingErr         0x02000602u /* path encoding conversion failed */
#define SAR_TspResponseErr          0x02000603u /* timestamp or seal response unusable */
#define SAR_TspRequestErr           0x02000604u /* HTTP or library failure */

/* ---- Settings and versions ------------------------------------------- */
/* SAF_Config types.  The integer types take the first min(uiValueLen, 4)
 * bytes of pValue as a 32-bit integer in machine byte order (the rest of the
 * word zero); the string types take at most uiValueLen bytes, ending early at
 * a zero byte. */
#define SAF_SET_DEVICE_TYPES        1u  /* process-wide device-type mask = value | 0xF */
#define SAF_SET_TSP_ENABLE          3u  /* 1: an RFC 3161 timestamp in every signed message */
#define SAF_SET_TSP_URL             4u  /* timestamp service URL, ANSI code page, at most 255 bytes */
#define SAF_SET_TSP_USERNAME        5u  /* at most 31 bytes (stored only) */
#define SAF_SET_TSP_PASSWORD        6u  /* at most 31 bytes (stored only) */
#define SAF_SET_TSP_DIGEST_ALG      7u  /* at most 7 bytes, e.g. "sha256" */
#define SAF_SET_TSP_TIMEOUT         8u  /* timestamp request time limit */
#define SAF_SET_DEVICE_TYPE_MASK    11u /* process-wide device-type mask = value */
#define SAF_SET_RESERVED_12         12u /* stored in the handle, no effect */
#define SAF_SET_RESERVED_13         13u /* stored in the handle, no effect */
#define SAF_SET_CONNECT_FIRST_DEVICE 14u /* 1: SAF_Initialize connects the first device */

/* Types 1, 11 and 14 are process-wide and accept a null handle; every other
 * type needs the current application handle (another non-null pointer gives
 * SAR_ObjErr).  Unsupported types and too long values give SAR_IndataErr. */
SAF_API SGD_UINT32 SAF_Config(SGD_HANDLE hAppHandle, SGD_UINT32 uiType, void *pValue, SGD_UINT32 uiValueLen);
/* The middleware version a.b.c from the registry as a << 24 | b << 16 | c,
 * else 0x01000003. */
SAF_API SGD_UINT32 SAF_GetVersion(SGD_UINT32 *puiVersion);
/* The registry's version text of product 1 (certificate manager) or 2
 * (middleware), zero-terminated; pcVersion must hold 512 bytes. */
SAF_API SGD_UINT32 SAF_Ext_GetProductVersion(SGD_UINT32 uiProductType, SGD_CHAR *pcVersion);

/* ---- Lifetime, login and PIN ------------------------------------------- */
/* Creates the application handle from the signed configuration file
 * (or hands back the existing one). */
SAF_API SGD_UINT32 SAF_Initialize(SGD_HANDLE *phAppHandle, SGD_CHAR *pucCfgFilePath);
SAF_API SGD_UINT32 SAF_Finalize(SGD_HANDLE hAppHandle);
/* uiUsrType: 0 administrator, 1 user (0x01000000 ... 0x01FFFFFF also mean
 * the user).  Without a container name, device 0 is used. */
SAF_API SGD_UINT32 SAF_Login(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType, SGD_UCHAR *pucContainerName,
                             SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucPin, SGD_UINT32 uiPinLen,
                             SGD_UINT32 *puiRemainCount);
/* The new PIN must be 6 to 16 ASCII letters or digits. */
SAF_API SGD_UINT32 SAF_ChangePin(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType, SGD_UCHAR *pucContainerName,
                                 SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucOldPin, SGD_UINT32 uiOldPinLen,
                                 SGD_UCHAR *pucNewPin, SGD_UINT32 uiNewPinLen, SGD_UINT32 *puiRemainCount);
/* Clears the login state of every connected device. */
SAF_API SGD_UINT32 SAF_Logout(SGD_HANDLE hAppHandle, SGD_UINT32 uiUsrType);
SAF_API SGD_UINT32 SAF_GetPinRetryCount(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                        SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiPinType,
                                        SGD_UINT32 *puiRemainCount);
/* pucDeviceInfo receives the device's 288-byte GM/T 0016 DEVINFO record
 * (see skf.h); without a container name, device 0 is asked. */
SAF_API SGD_UINT32 SAF_GetDeviceInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucDeviceInfo);
/* 0 when the container's device is logged in, SAR_NotLoginErr when not;
 * uiPinType must be 1. */
SAF_API SGD_UINT32 SAF_Ext_isLogin(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                   SGD_UINT32 uiPinType);

/* ---- Control switches -------------------------------------------------- */
/* Control names and commands (byte strings compared with their lengths):
 *   "Control_State_Login": "OneTime" | "EveryTime"  (log out after every private-key operation)
 *   "Control_UI_Login":      "UI_NO" | "UI_Dialog"  (SAF_Login asks for the PIN in a dialog)
 *   "Control_UI_PrivateKey": "UI_NO" | "UI_Dialog"  (private-key operations ask when logged out)
 * The dialog is the prompt program named by $TEVO_ASKPASS. */
SAF_API SGD_UINT32 SAF_Ext_Control(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved1, SGD_UINT32 uiReserved2,
                                   SGD_UCHAR *pucControlName, SGD_UINT32 uiControlNameLen,
                                   SGD_UCHAR *pucControlCommand, SGD_UINT32 uiControlCommandLen);

/* ---- Certificate and container enumeration ----------------------------- */
/* Every container on every reachable device, each as two entries with the
 * same caller-visible name: its encryption certificate, then its signing
 * certificate.  At most 32 containers are listed (the first ones found). */
SAF_API SGD_UINT32 SAF_EnumCertificates(SGD_HANDLE hAppHandle, SGD_USR_CERT_ENUMLIST *usrCerts);
SAF_API SGD_UINT32 SAF_EnumKeyContainerInfo(SGD_HANDLE hAppHandle, SGD_KEYCONTAINERINFO_ENUMLIST *keyContainerInfo);
/* Zero the caller's record; the cache stays. */
SAF_API SGD_UINT32 SAF_EnumCertificatesFree(SGD_HANDLE hAppHandle, SGD_USR_CERT_ENUMLIST *usrCerts);
SAF_API SGD_UINT32 SAF_EnumKeyContainerInfoFree(SGD_HANDLE hAppHandle, SGD_KEYCONTAINERINFO_ENUMLIST *keyContainerInfo);

/* ---- Certificates ------------------------------------------------------ */
/* The trusted root and intermediate CA certificates of the configuration
 * (<rootCANum>/<rootCA1>..., <CANum>/<CA1>..., Base64 DER), handed out as
 * DER; an index beyond the list gives SAR_CertNotFoundErr. */
SAF_API SGD_UINT32 SAF_GetRootCaCertificateCount(SGD_HANDLE hAppHandle, SGD_UINT32 *puiCount);
SAF_API SGD_UINT32 SAF_GetRootCaCertificate(SGD_HANDLE hAppHandle, SGD_UINT32 uiIndex, SGD_UCHAR *pucCertificate,
                                            SGD_UINT32 *puiCertificateLen);
SAF_API SGD_UINT32 SAF_GetCaCertificateCount(SGD_HANDLE hAppHandle, SGD_UINT32 *puiCount);
SAF_API SGD_UINT32 SAF_GetCaCertificate(SGD_HANDLE hAppHandle, SGD_UINT32 uiIndex, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 *puiCertificateLen);
/* A user certificate checked against the lists: its issuer from the CA
 * list, that CA's issuer from the root list (by key identifier, else by
 * name), all three within their validity, both signatures, and the user
 * certificate not revoked. */
SAF_API SGD_UINT32 SAF_VerifyCertificate(SGD_HANDLE hAppHandle, SGD_UCHAR *pucUsrCertificate,
                                         SGD_UINT32 uiUsrCertificateLen);
/* SAR_CertRevokedErr when the certificate's serial number is in the DER CRL
 * (and when the certificate or CRL cannot be read); the CRL's own signature
 * and dates are not examined. */
SAF_API SGD_UINT32 SAF_VerifyCertificateByCrl(SGD_HANDLE hAppHandle, SGD_UCHAR *pucUsrCertificate,
                                              SGD_UINT32 uiUsrCertificateLen, SGD_UCHAR *pucDerCrl,
                                              SGD_UINT32 uiDerCrlLen);
/* Certificate information, as GBK text with a terminating zero (not counted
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
 * Other types: SAR_NotSupportYetErr. */
SAF_API SGD_UINT32 SAF_GetCertificateInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucCertificate,
                                          SGD_UINT32 uiCertificateLen, SGD_UINT32 uiInfoType, SGD_UCHAR *pucInfo,
                                          SGD_UINT32 *puiInfoLen);
/* An extension as text (output as above): 17 authority key identifier,
 * 18 subject key identifier, 19 key usage, 20 private key usage period,
 * 21 certificate policies, 22 policy mappings, 23 basic constraints,
 * 24 policy constraints, 25 extended key usage, 26 CRL distribution points,
 * 27 Netscape certificate type, 28 the extension of the dotted OID
 * pucPriOid (identity extensions also match under their equivalent OIDs).
 * An absent extension gives SAR_CertExtNotFoundErr. */
SAF_API SGD_UINT32 SAF_GetExtTypeInfo(SGD_HANDLE hAppHandle, SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                      SGD_UINT32 uiInfoType, SGD_UCHAR *pucPriOid, SGD_UINT32 uiPriOidLen,
                                      SGD_UCHAR *pucInfo, SGD_UINT32 *puiInfoLen);

/* ---- Base64 ------------------------------------------------------------ */
/* One-shot encoding: one line of text, a terminating zero written after it
 * (the buffer needs room for it; the reported length excludes it). */
SAF_API SGD_UINT32 SAF_Base64_Encode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                     SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* One-shot decoding; a terminating zero is written after the bytes. */
SAF_API SGD_UINT32 SAF_Base64_Decode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                     SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_Base64_CreateBase64Obj(SGD_HANDLE *phBase64Obj);
SAF_API SGD_UINT32 SAF_Base64_DestroyBase64Obj(SGD_HANDLE hBase64Obj);
/* Streaming encoding: lines of 64 characters, each ended by a line feed. */
SAF_API SGD_UINT32 SAF_Base64_EncodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_Base64_EncodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_Base64_DecodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_Base64_DecodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);

/* ---- Hash and random --------------------------------------------------- */
/* Hash identifiers: SGD_SM3 1, SGD_SHA1 2, SGD_SHA256 4.  With SGD_SM3, a
 * public key (its last 64 bytes are x || y: 64-byte x || y or 65-byte
 * 04 || x || y) and a signer ID of at most 16 bytes, the digest is
 * SM3(Z || data), Z the SM2 signer identity digest.  *puiOutDataLen holds
 * the digest buffer's size on entry (32 bytes hold every digest); a smaller
 * buffer gives SAR_IndataErr with the needed length reported. */
#define SGD_SM3    0x00000001 /* as in skf.h, so that both headers can be included */
#define SGD_SHA1   0x00000002
#define SGD_SHA256 0x00000004
SAF_API SGD_UINT32 SAF_Hash(SGD_UINT32 uiAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                            SGD_UCHAR *pucPublicKey, SGD_UINT32 ulPublicKeyLen, SGD_UCHAR *pubID,
                            SGD_UINT32 ulIDLen, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* The library keeps one hash object: creating one makes it the current one
 * (releasing the previous one); the other functions accept only it.  SGD_SM3
 * objects need the public key and an ID of 1 ... 16 bytes and hash Z || data. */
SAF_API SGD_UINT32 SAF_CreateHashObj(SGD_HANDLE *phHashObj, SGD_UINT32 uiAlgoType, SGD_UCHAR *pucPublicKey,
                                     SGD_UINT32 ulPublicKeyLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen);
SAF_API SGD_UINT32 SAF_DestroyHashObj(SGD_HANDLE hHashObj);
SAF_API SGD_UINT32 SAF_HashUpdate(SGD_HANDLE hHashObj, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen);
SAF_API SGD_UINT32 SAF_HashFinal(SGD_HANDLE hHashObj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* From the first connected device when there is one, else in software (at
 * most 983,039 bytes per call; more gives SAR_GenRandErr). */
SAF_API SGD_UINT32 SAF_GenRandom(SGD_UINT32 uiRandLen, SGD_UCHAR *pucRand);

/* ---- Device management -------------------------------------------------- */
/* The device is picked by container name (caller-visible, pointer and
 * length, or a terminated text where no length is taken) or is the first
 * device (the applications, containers, authentication functions, and
 * SAF_Ext_UnlockPin without a name).  Outputs never go past the capacity
 * passed in through the length pointer; the needed length is reported. */

/* A label: for label types ending in 7 (8) the container's cached signing
 * (encryption) certificate; else the device's label.  Null pucOutData:
 * length query. */
SAF_API SGD_UINT32 SAF_Ext_ReadLabel(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucLabel, SGD_UINT32 uiLabelLen,
                                     SGD_UINT32 uiLabelType, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* uiLength bytes at uiOffset of user data file uiFileId (pucOutData holds
 * uiLength bytes).  Devices without user-data functions keep the data in the
 * application file named "0x%04X" after the id; writes there need no PIN. */
SAF_API SGD_UINT32 SAF_Ext_ReadUsrDataFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                           SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiFileId, SGD_UINT32 uiFileType,
                                           SGD_UINT32 uiOffset, SGD_UINT32 uiLength, SGD_UCHAR *pucOutData);
SAF_API SGD_UINT32 SAF_Ext_WriteUsrDataFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucPin, SGD_UINT32 uiPinLen,
                                            SGD_UINT32 uiFileId, SGD_UINT32 uiFileType, SGD_UINT32 uiOffset,
                                            SGD_UINT32 uiLength, SGD_UCHAR *pucData);
/* Name lists are "A&&B&&C" with a terminator; the length counts it (an
 * empty list: length 0, empty text). */
SAF_API SGD_UINT32 SAF_Ext_EnumApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppList, SGD_UINT32 *puiAppListLen);
/* PIN retry counts 6 and 6; the new application becomes the first device's. */
SAF_API SGD_UINT32 SAF_Ext_CreateApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppName, SGD_CHAR *pcAdminPin,
                                             SGD_CHAR *pcUserPin, SGD_UINT32 uiCreateFileRights);
SAF_API SGD_UINT32 SAF_Ext_DeleteApplication(SGD_HANDLE hAppHandle, SGD_CHAR *pcAppName);
SAF_API SGD_UINT32 SAF_Ext_CreateContainer(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName);
SAF_API SGD_UINT32 SAF_Ext_DeleteContainer(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName);
/* Files of the application holding the container; pcFileList null: length query. */
SAF_API SGD_UINT32 SAF_Ext_EnumFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileList,
                                    SGD_UINT32 *puiFileListLen);
SAF_API SGD_UINT32 SAF_Ext_CreateFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                      SGD_UINT32 uiFileSize, SGD_UINT32 uiReadRights, SGD_UINT32 uiWriteRights);
SAF_API SGD_UINT32 SAF_Ext_DeleteFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName);
/* *puiOutDataLen: the buffer's size (at least uiLength) in, bytes read out. */
SAF_API SGD_UINT32 SAF_Ext_ReadFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                    SGD_UINT32 uiOffset, SGD_UINT32 uiLength, SGD_UCHAR *pucOutData,
                                    SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_Ext_WriteFile(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                     SGD_UINT32 uiOffset, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen);
/* Each output may be null. */
SAF_API SGD_UINT32 SAF_Ext_GetFileAttribute(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcFileName,
                                            SGD_UINT32 *puiFileSize, SGD_UINT32 *puiReadRights,
                                            SGD_UINT32 *puiWriteRights);
/* Type 1: the device's authentication token; type 2: 8 random bytes. */
SAF_API SGD_UINT32 SAF_Ext_GetAuthToken(SGD_HANDLE hAppHandle, SGD_UINT32 uiAuthType, SGD_UCHAR *pucToken,
                                        SGD_UINT32 *puiTokenLen);
SAF_API SGD_UINT32 SAF_Ext_CAAuth(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen);
/* Remote unblock (drivers that offer it; others: SAR_ObjErr).  A null or
 * empty container name picks the first device. */
SAF_API SGD_UINT32 SAF_Ext_UnlockPin(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UCHAR *pucUnlockData,
                                     SGD_UINT32 uiUnlockDataLen);
/* The provider kind (1 ... 6) of the container's device. */
SAF_API SGD_UINT32 SAF_Judge_DeviceCA(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                      SGD_UINT32 uiContainerNameLen, SGD_UINT32 *puiProviderType);
/* The recorded devices as JSON, "[{\"type\":N},...]" ("[]" without history),
 * without a terminator.  Null pcOutData: length query; too small a buffer:
 * SAR_NoDeviceErr with the needed length reported. */
SAF_API SGD_UINT32 SAF_Ext_EnumDevice(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_CHAR *pcOutData,
                                      SGD_UINT32 *puiOutDataLen);

/* ---- Key pairs and certificate import ------------------------------------ */
/* Generation and both imports work on the first device's application with
 * the container's name on the device (pcContainerName, terminated); they
 * need the user PIN verified.  A failure imports nothing. */

/* A new signing key pair: uiKeyType 1 RSA of uiKeyBits bits, its public key
 * as a DER RSAPublicKey; 2 SM2, its public key as the 65 bytes 04 || x || y.
 * The buffer must hold the largest key of the kind (65 bytes for SM2, the
 * DER of a uiKeyBits modulus with a 4-byte exponent for RSA: 272 bytes for
 * 2048 bits) before anything is generated; *puiPublicKeyLen: its size in,
 * the key's length out.  Other key types: SAR_NotSupportYetErr. */
SAF_API SGD_UINT32 SAF_Ext_GenKeyPair(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiKeyType,
                                      SGD_UINT32 uiKeyBits, SGD_UCHAR *pucPublicKey, SGD_UINT32 *puiPublicKeyLen);
/* Imports the signing (uiCertType 1) or encryption (any other) certificate
 * after proving it belongs to the container's key pair of that usage (a
 * name holding "RSA" is an RSA container, any other an SM2 one):
 * SAR_KeyPairMatchErr when it does not. */
SAF_API SGD_UINT32 SAF_Ext_ImportCert(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiCertType,
                                      SGD_UCHAR *pucCert, SGD_UINT32 uiCertLen);
/* Imports an encryption key pair a CA delivered in enveloped form, wrapped
 * for the container's present encryption key: uiFormat ',' or '-' (the
 * character's code) is the text format "KEYTYPE,SYMMALG,WRAPPEDKEY,
 * ENCRYPTEDPRIVATEKEY,PUBLICKEY" with that separator; any other value the
 * DER SM2EnvelopedKey (GM/T 0009).  An envelope that does not parse:
 * SAR_IndataErr. */
SAF_API SGD_UINT32 SAF_Ext_ImportKeyPair(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiFormat,
                                         SGD_UCHAR *pucKeyPair, SGD_UINT32 uiKeyPairLen);
/* Creates the users of an XML multi-user configuration ("<Functions>
 * <Function name=\"SKF\"><type>file id</type><size>bytes</size><pin>PIN
 * </pin></Function>...</Functions>") on the device of the caller-visible
 * container name, or of the first device when it is null or empty; each
 * user is a user data file with a PIN of its own.  Needs the administrator
 * PIN verified.  A configuration that does not parse: SAR_IndataErr. */
SAF_API SGD_UINT32 SAF_Ext_CreateMultiUser(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcConfig,
                                           SGD_UINT32 uiConfigLen);

/* ---- Signing and verification ------------------------------------------ */
/* Hash identifiers of the RSA functions: SGD_SHA1 2, SGD_SHA256 4 (and, for
 * SAF_Ext_HashSign only, 64 for MD5).  RSA signatures are PKCS#1 v1.5 over
 * the DigestInfo of the digest; SM2 signatures (SGD_SM2_1, 0x00020200) come
 * out as DER SEQUENCE { r, s } of at most 72 bytes.  Every signing function
 * first checks the container's signing certificate (validity period and
 * revocation) and signs nothing when it fails.  *puiSignatureLen holds the
 * buffer's size on entry; a null signature pointer is a length query. */
#define SGD_SM2_1 0x00020200 /* SM2 signature */
#define SGD_SM2_3 0x00020800 /* SM2 encryption */

/* Hashes pucInData with uiHashAlgoType and signs it (length query: 1024). */
SAF_API SGD_UINT32 SAF_RsaSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen);
/* As SAF_RsaSign over a given digest of 1 ... 32 bytes. */
SAF_API SGD_UINT32 SAF_Ext_RsaSignHash(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType,
                                       SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                       SGD_UINT32 *puiSignatureLen);
/* Signs a 32-byte digest (SM3 with Z, see SAF_Hash) with uiAlgorithmID
 * SGD_SM2_1 (length query: 72). */
SAF_API SGD_UINT32 SAF_EccSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen);
/* RSA over a given digest; uiAsymAlgId 0 for RSA 1024 (128-byte signature),
 * 10 for RSA 2048 (256 bytes). */
SAF_API SGD_UINT32 SAF_Ext_HashSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                    SGD_UINT32 uiAsymAlgId, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData,
                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen);
/* RSA signature over pucInData with the certificate's key; a SHA-256 check
 * that fails is retried with SHA-1.  The certificate itself is not checked. */
SAF_API SGD_UINT32 SAF_VerifySignByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                        SGD_UCHAR *pucSignature, SGD_UINT32 uiSignatureLen);
/* As SAF_VerifySignByCert over a given digest. */
SAF_API SGD_UINT32 SAF_Ext_VerifySignHashByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                                SGD_UINT32 uiSignatureLen);
/* SM2 signature (DER, or 64 bytes r || s) over the digest pucInData with the
 * certificate's key. */
SAF_API SGD_UINT32 SAF_EccVerifySignByCert(SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucCertificate,
                                           SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                           SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen);
/* No longer supported: SAR_NotSupportYetErr. */
SAF_API SGD_UINT32 SAF_RsaSignFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                   SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucFileName, SGD_UCHAR *pucSignature,
                                   SGD_UINT32 *puiSignatureLen);
SAF_API SGD_UINT32 SAF_RsaVerifySignFile(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucPublicKey, SGD_UINT32 uiPublicKeyLen,
                                         SGD_UCHAR *pucFileName, SGD_UCHAR *pucSignature, SGD_UINT32 uiSignatureLen);

/* ---- Asymmetric encryption --------------------------------------------- */
/* PKCS#1 v1.5 encryption to the certificate's RSA key (output as long as
 * the modulus). */
SAF_API SGD_UINT32 SAF_RsaPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                             SGD_UINT32 *puiOutDataLen);
/* SM2 encryption (uiAlgorithmID SGD_SM2_3) to the certificate's key; the
 * ciphertext is 04 || x1 || y1 || C3 || C2, data length + 97 bytes. */
SAF_API SGD_UINT32 SAF_EccPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                             SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* Decryption with the container's key on the device (RSA PKCS#1 v1.5, or
 * SM2 in the raw 04 form or DER); uiUsage is passed to the device.  At most
 * 3000 ciphertext bytes; the output buffer must hold 1024 bytes (the
 * plaintext is at most that long).  Length query: uiEncDataLen + 1024. */
SAF_API SGD_UINT32 SAF_Ext_AsymmDecryptData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiUsage,
                                            SGD_UCHAR *pucEncData, SGD_UINT32 uiEncDataLen, SGD_UCHAR *pucOutData,
                                            SGD_UINT32 *puiOutDataLen);

/* ---- Symmetric keys and ciphers ----------------------------------------- */
/* A symmetric key object names a container, a device algorithm (SM1, SSF33
 * or SM4 in the modes 1 ECB, 2 CBC, 4 CFB, 8 OFB, 0x10 MAC, e.g. SGD_SM4_CBC
 * 0x402; 0x801, 0x802, 0x2001, 0x2002) and, for non-ECB identifiers, an IV
 * of 1 ... 32 bytes.  A key handle holds a session key on that container's
 * device, made by SAF_GenerateKeyWithEPK (exported wrapped under a public
 * key) or SAF_ImportEncedKey (unwrapped by the container's encryption key),
 * and a copy of the object.  The library keeps one current key object and
 * one current key handle; the functions accept only the current one, and
 * one that a newer one replaces is released.  Key handles belong to the
 * hAppHandle they were made under. */
SAF_API SGD_UINT32 SAF_CreateSymmKeyObj(SGD_HANDLE hAppHandle, SGD_HANDLE *phSymmKeyObj, SGD_UCHAR *pucContainerName,
                                        SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                        SGD_UINT32 uiEncOrDec, SGD_UINT32 uiCryptoAlgID);
/* The public key is a device-form RSAPUBLICKEYBLOB (268 bytes) or
 * ECCPUBLICKEYBLOB (132 bytes); the wrapped key is the RSA ciphertext or
 * the DER SM2 ciphertext.  A length query (null pucSymmKey) reports a length
 * that holds the wrapped key of any later call with the same public key and
 * hands out no key handle (*phKeyHandle is set to null). */
SAF_API SGD_UINT32 SAF_GenerateKeyWithEPK(SGD_HANDLE hSymmKeyObj, SGD_UCHAR *pucPublicKey, SGD_UINT32 uiPublicKeyLen,
                                          SGD_UCHAR *pucSymmKey, SGD_UINT32 *puiSymmKeyLen,
                                          SGD_HANDLE *phKeyHandle);
/* RSA containers: the PKCS#1 v1.5 ciphertext; SM2 containers: the DER SM2
 * ciphertext or 04 || x || y || C3 || C2.  At most 3000 bytes. */
SAF_API SGD_UINT32 SAF_ImportEncedKey(SGD_HANDLE hSymmKeyObj, SGD_UCHAR *pucSymmKey, SGD_UINT32 uiSymmKeyLen,
                                      SGD_HANDLE *phKeyHandle);
SAF_API SGD_UINT32 SAF_DestroySymmKeyObj(SGD_HANDLE hSymmKeyObj);
/* Closes the session key on the device. */
SAF_API SGD_UINT32 SAF_DestroyKeyHandle(SGD_HANDLE hKeyHandle);
/* Ciphers with PKCS#5 padding on the device; the output is written by the
 * device within the size passed in *puiOutDataLen.  Length queries: input
 * length + 128 (finals: 128).  The first update after the key handle was
 * made or after a final initialises the device; a final that succeeds ends
 * the stream.  Both finals report their failures as SAR_SymmEncryptErr. */
SAF_API SGD_UINT32 SAF_SymmEncrypt(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                   SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_SymmEncryptUpdate(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                         SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_SymmEncryptFinal(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_SymmDecrypt(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                   SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_SymmDecryptUpdate(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                         SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_SymmDecryptFinal(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* Software ciphers with a key in the clear (16 or 24 bytes; triple DES
 * takes 24): 0x401 / 0x402 SM4 ECB / CBC, 0x4001 / 0x4002 AES-128 ECB /
 * CBC, 0x2001 / 0x2002 triple DES ECB / CBC, PKCS#7 padding.  A CBC IV is
 * used when it has the cipher's length (16, triple DES 8); otherwise the IV
 * is all 0xAA bytes.  The output buffer must hold the input length + 32
 * bytes (else SAR_IndataLenErr); a null pucOutData asks for that length. */
SAF_API SGD_UINT32 SAF_Ext_SymmEncryptData(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen, SGD_UCHAR *pucInData,
                                           SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                           SGD_UINT32 *puiOutDataLen);
SAF_API SGD_UINT32 SAF_Ext_SymmDecryptData(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen, SGD_UCHAR *pucInData,
                                           SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                           SGD_UINT32 *puiOutDataLen);

/* ---- Files -------------------------------------------------------------- */
/* Files are named by a path and its length (at most 8184 bytes, else
 * SAR_IndataLenErr; zero bytes at its end are ignored).  A path whose bytes
 * are UTF-8 is converted to the ANSI code page ($TEVO_ANSI_CODEPAGE) and
 * opened by the converted bytes (SAR_PathEncodingErr when a character has no
 * form there); other paths are opened as given.  A file that does not open
 * or read gives SAR_FileErr.  Files are read in pieces, whatever their size.
 * Hash identifiers: 1 SM3 (with Z: the SM2 public key x || y or 04 || x || y
 * and an ID of 1 ... 16 bytes are required), 2 SHA-1, 4 SHA-256. */
SAF_API SGD_UINT32 SAF_Ext_HashFile(SGD_UINT32 uiAlgoType, SGD_UCHAR *pucPublicKey, SGD_UINT32 ulPublicKeyLen,
                                    SGD_UCHAR *pubID, SGD_UINT32 ulIDLen, SGD_UCHAR *pucInFile,
                                    SGD_UINT32 uiInFileLen, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen);
/* The file's signature with the container's signing key: SM2 containers
 * sign SM3(Z || file) with the container's own key and the ID (required for
 * SM3), as DER; RSA containers sign the SHA-1 or SHA-256 DigestInfo
 * (PKCS#1 v1.5).  A null pucSignData is a length query (1024). */
SAF_API SGD_UINT32 SAF_Ext_SignFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                    SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucID,
                                    SGD_UINT32 ulIDLen, SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen,
                                    SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen);
/* Checks a file signature.  A key of 70 bytes or more is a DER RSAPublicKey
 * (identifier 2 or 4; SAR_HashNotEqualErr when the digest differs,
 * SAR_RsaDecErr when the signature does not open with the key); otherwise it
 * must be the 64 bytes x || y of an SM2 key (identifier 1 with an ID;
 * SAR_CertVerifyErr when the signature, DER or r || s, does not verify). */
SAF_API SGD_UINT32 SAF_Ext_VerifySignFile(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucPublicKey,
                                          SGD_UINT32 uiPublicKeyLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen,
                                          SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen, SGD_UCHAR *pucSignData,
                                          SGD_UINT32 uiSignDataLen);
/* As SAF_Ext_VerifySignFile with the key of a DER certificate (the
 * certificate itself is not checked). */
SAF_API SGD_UINT32 SAF_Ext_VerifySignFileByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen,
                                                SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen,
                                                SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen);
/* A file encrypted or decrypted into another with a clear key, PKCS#7
 * padding: 0x401 / 0x402 SM4 ECB / CBC and 0x4001 / 0x4002 AES-128 ECB / CBC
 * (16-byte key and IV), 0x2001 (or 0) / 0x2002 triple DES ECB / CBC (24-byte
 * key and IV, the first 8 IV bytes used); other lengths SAR_IndataLenErr.
 * No IV means zero bytes.  The input holds 1 ... 0xFFFFFFF0 bytes.  The
 * output appears only when the whole operation succeeded: on failure the
 * output path is left as it was before the call. */
SAF_API SGD_UINT32 SAF_Ext_SymmEncryptFile(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                                           SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath,
                                           SGD_UINT32 uiOutDataFilePathLen);
SAF_API SGD_UINT32 SAF_Ext_SymmDecryptFile(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                                           SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath,
                                           SGD_UINT32 uiOutDataFilePathLen);

/* ---- Enveloped messages and CMS envelopes -------------------------------- */
/* Envelopes carry data encrypted under a fresh symmetric key, that key
 * encrypted for one recipient certificate (built in software) and opened
 * with the encryption key of a container on the device.  Content
 * algorithms: 0x102 SM1 CBC (key made on the device), 0x401 / 0x402 SM4 ECB
 * / CBC (both written as 1.2.156.10197.1.104 with a 16-byte IV), 0x2002
 * triple DES CBC (8-byte IV); others SAR_EnvelopedDataEncodeErr.
 * Encoders: a null output is a length query announcing data length +
 * certificate length + 4096 without encrypting. */
/* PKCS#7 EnvelopedData to an RSA certificate (issuer and serial number);
 * a 1024-bit recipient always gets triple DES CBC. */
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                 SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                                 SGD_UINT32 uiSymmAlgorithm, SGD_UCHAR *pucDerP7EnvelopedData,
                                                 SGD_UINT32 *puiDerP7EnvelopedDataLen);
/* Opens a PKCS#7 envelope with the container's key (the first recipient's
 * key is used; SM1 and triple DES content only).  A null output is a length
 * query announcing the envelope's length. */
SAF_API SGD_UINT32 SAF_Pkcs7_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                                 SGD_UINT32 uiDecContainerNameLen, SGD_UINT32 uiDecKeyUsage,
                                                 SGD_UCHAR *pucDerP7EnvelopedData,
                                                 SGD_UINT32 uiDerP7EnvelopedDataLen, SGD_UCHAR *pucData,
                                                 SGD_UINT32 *puiDataLen);
/* GM/T 0010 enveloped data to an SM2 certificate (outer type
 * 1.2.156.10197.6.1.4.2.3). */
SAF_API SGD_UINT32 SAF_SM2_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                               SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                               SGD_UINT32 uiSymmAlgorithm, SGD_UCHAR *pucDerEnvelopedData,
                                               SGD_UINT32 *puiDerEnvelopedDataLen);
/* Opens a GM envelope with the container's key; the SM4 OID is opened as
 * SM4 ECB.  A null output is a length query announcing the envelope's
 * length. */
SAF_API SGD_UINT32 SAF_SM2_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                               SGD_UINT32 uiDecContainerNameLen, SGD_UINT32 uiDecKeyUsage,
                                               SGD_UCHAR *pucDerEnvelopedData, SGD_UINT32 uiDerEnvelopedDataLen,
                                               SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen);
/* CMS envelope whose recipient is named by its subject key identifier:
 * uiAsymmAlgorithm 0x00010000 (RSA: OpenSSL's CMS, always triple DES CBC)
 * or 0x00020100 (SM2: the GM structure, with uiSymmAlgorithm); another key
 * algorithm gives 0xFFFFFFFF, as does a certificate that does not parse or
 * has no subject key identifier.  A null output is a length query announcing
 * data length + 512. */
SAF_API SGD_UINT32 SAF_Ext_CMS_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                   SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                                   SGD_UINT32 uiAsymmAlgorithm, SGD_UINT32 uiSymmAlgorithm,
                                                   SGD_UCHAR *pucEnvelopedData, SGD_UINT32 *puiEnvelopedDataLen);
/* Opens a CMS envelope (RSA or SM2, recipients by subject key identifier)
 * with the container's key; the first recipient's key is used.  An envelope
 * that does not parse gives 0xFFFFFFC5 (-59).  A null output performs the
 * whole opening and reports the plaintext length. */
SAF_API SGD_UINT32 SAF_Ext_CMS_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                                   SGD_UINT32 uiDecContainerNameLen, SGD_UCHAR *pucEnvelopedData,
                                                   SGD_UINT32 uiEnvelopedDataLen, SGD_UCHAR *pucData,
                                                   SGD_UINT32 *puiDataLen);

/* ---- Enveloped files ---------------------------------------------------- */
/* A file (1 byte to just under 4 GiB) turned into a DER envelope and back,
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
 *
 * Encodes pucInFile for the recipient certificate into pucOutFile, in
 * software (no device, no PIN).  uiSymmAlgorithm other than 0x401 or 0x2002:
 * SAR_IndataErr.  uiReserved is not read. */
SAF_API SGD_UINT32 SAF_Ext_EncodeEnvelopedFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucInFile, SGD_UINT32 ulInFileLen,
                                               SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                               SGD_UINT32 uiSymmAlgorithm, SGD_UINT32 uiReserved,
                                               SGD_UCHAR *pucOutFile, SGD_UINT32 ulOutFileLen);
/* Decodes an enveloped file with the container's encryption key into
 * pucOutFile.  uiSoftFlag 1: the device only unwraps the content key and the
 * content is decrypted in software; any other value: the device decrypts
 * the content too.  uiKeyUsage goes with the key unwrapping in software-flag
 * mode.  The PIN dialog and log-out control steps always run.  A header
 * that does not read, names another algorithm, or whose key does not
 * unwrap gives SAR_EnvelopedDataDecodeErr; content that does not decrypt
 * (wrong key, broken padding) SAR_SymmEncryptErr in software-flag mode,
 * SAR_EnvelopedDataDecodeErr on the device; a file cut short inside the
 * content SAR_FileErr. */
SAF_API SGD_UINT32 SAF_Ext_DecodeEnvelopedFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                               SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiKeyUsage,
                                               SGD_UINT32 uiSoftFlag, SGD_UCHAR *pucInFile, SGD_UINT32 ulInFileLen,
                                               SGD_UCHAR *pucOutFile, SGD_UINT32 ulOutFileLen);

/* ---- Timestamps of the legacy key library ------------------------------ */
/* Each call is handed to the legacy key library's timestamp services (with
 * this library's fixed application code); what the answers hold is that
 * library's business.  An answer is at most 8192 bytes: with a null output
 * buffer every call stores 8192 in the length and returns 0 without calling
 * the library.  Otherwise *pul...Len holds the buffer's size on entry; a
 * buffer smaller than the answer gives SAR_IndataErr with the needed length
 * stored.  Any failure of the legacy library, or its absence, gives
 * SAR_UnknownErr. */
/* The current time as text.  No application handle is involved. */
SAF_API SGD_UINT32 SAF_Ext_TspGetTime(SGD_UCHAR *pucTime, SGD_UINT32 *pulTimeLen);
/* A stamp over the data.  The container must hold a readable signing
 * certificate (its validity is not checked); else SAR_CertNotFoundErr.  The
 * size answer comes before the handle check. */
SAF_API SGD_UINT32 SAF_Ext_TspGetStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                       SGD_UCHAR *pucStampResp, SGD_UINT32 *pulStampRespLen);
/* Verifies a stamp and answers its time information.  The six arguments,
 * none of them zero, are the legacy library's and are passed to it unchanged
 * and in order; the legacy library of this product family takes the stamp
 * and its length, the stamped data and its length, and the signer's
 * certificate and its length.  No application handle is involved. */
SAF_API SGD_UINT32 SAF_Ext_TspVerifyStamp(uintptr_t ulArg1, uintptr_t ulArg2, uintptr_t ulArg3, uintptr_t ulArg4,
                                          uintptr_t ulArg5, uintptr_t ulArg6, SGD_UCHAR *pucTimeInfo,
                                          SGD_UINT32 *pulTimeInfoLen);
/* As SAF_Ext_TspGetStamp over a file: pucFile, uiFileLen is the file
 * argument of the legacy library (with this product family's library, the
 * file's path, not terminated). */
SAF_API SGD_UINT32 SAF_Ext_TspGetFileStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                           SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucFile, SGD_UINT32 uiFileLen,
                                           SGD_UCHAR *pucStampResp, SGD_UINT32 *pulStampRespLen);
/* As SAF_Ext_TspVerifyStamp for a file stamp (with this product family's
 * library the third and fourth arguments are the file's path and its
 * length). */
SAF_API SGD_UINT32 SAF_Ext_TspVerifyFileStamp(uintptr_t ulArg1, uintptr_t ulArg2, uintptr_t ulArg3,
                                              uintptr_t ulArg4, uintptr_t ulArg5, uintptr_t ulArg6,
                                              SGD_UCHAR *pucTimeInfo, SGD_UINT32 *pulTimeInfoLen);

/* ---- Signed messages ---------------------------------------------------- */
/* PKCS#7 SignedData (RSA signers: SHA-1 or SHA-256 with rsaEncryption) and
 * GM/T 0010 SM2 SignedData (SM3 with the SM2 signature 1.2.156.10197.1.301.1,
 * content types 1.2.156.10197.6.1.4.2.2 and .2.1), signed on the device by
 * the container's key over the content itself (no signed attributes).  The
 * signer certificate comes first in the certificates, then the chain in the
 * caller's order.  When RFC 3161 timestamps are on, the signature gets a
 * timestamp token as an unsigned attribute.  The encoders check the
 * container's signing certificate (validity period, revocation) first.
 * A null output buffer with no chain is a length query answered without
 * the device: signer certificate length + data length + 12288. */

/* The chain an extended encoder embeds after the signer certificate: entries
 * 0 ... certCount - 1, each issuer after its subject; certCount at most
 * SAF_MAX_CHAIN_CERTS (more: SAR_SignedDataEncodeErr). */
#define SAF_MAX_CHAIN_CERTS 64
typedef struct CertChainList {
    SGD_UINT32 certCount;
    SGD_UCHAR *certificate[SAF_MAX_CHAIN_CERTS];
    SGD_UINT32 certificateLen[SAF_MAX_CHAIN_CERTS];
} CertChainList;

/* Signing modes of the extended encoders. */
#define SAF_SIGN_MODE_ATTACHED 0       /* the data is the content */
#define SAF_SIGN_MODE_DETACHED 1       /* the data is signed, the content left out */
#define SAF_SIGN_MODE_DETACHED_HASH 2  /* PKCS#7: the data is the digest to sign;
                                          SM2: as mode 1 */

/* Attached PKCS#7 signed data.  uiDigestAlgorithms SGD_SHA1 (2) or
 * SGD_SHA256 (4); a 1024-bit key always signs with SHA-1.  The signer
 * certificate must carry an RSA key (else SAR_CertEncodeErr).
 * uiSignKeyUsage is not used. */
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                              SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                              SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                              SGD_UINT32 uiDigestAlgorithms, SGD_UCHAR *pucData,
                                              SGD_UINT32 uiDataLen, SGD_UCHAR *pucDerP7SignedData,
                                              SGD_UINT32 *puiDerP7SignedDataLen);
/* As SAF_Pkcs7_EncodeSignedData with a chain (or null) and a signing mode. */
SAF_API SGD_UINT32 SAF_Ext_Pkcs7_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                                  SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                                  SGD_UCHAR *pucSignerCertificate,
                                                  SGD_UINT32 uiSignerCertificateLen, SGD_UINT32 uiDigestAlgorithms,
                                                  CertChainList *pCertChainList, SGD_UINT32 uiSignMode,
                                                  SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                  SGD_UCHAR *pucDerP7SignedData, SGD_UINT32 *puiDerP7SignedDataLen);
/* Attached SM2 signed data; uiDigestAlgorithms must be SGD_SM3 (1).  The
 * digest is SM3(Z || data), Z over the signer certificate's key and the ID
 * "1234567812345678". */
SAF_API SGD_UINT32 SAF_SM2_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                            SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                            SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                            SGD_UINT32 uiDigestAlgorithms, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                            SGD_UCHAR *pucDerSignedData, SGD_UINT32 *puiDerSignedDataLen);
/* As SAF_SM2_EncodeSignedData with a chain (or null) and a signing mode.
 * The chain must verify link by link: the signer certificate by entry 0,
 * entry i - 1 by entry i (else SAR_SignedDataEncodeErr). */
SAF_API SGD_UINT32 SAF_Ext_SM2_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                                SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                                SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                                SGD_UINT32 uiDigestAlgorithms, CertChainList *pCertChainList,
                                                SGD_UINT32 uiSignMode, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                SGD_UCHAR *pucDerSignedData, SGD_UINT32 *puiDerSignedDataLen);
/* Reads the first signer of PKCS#7 signed data: its certificate (found in
 * the message by issuer and serial number), digest algorithm (1, 2 or 4),
 * the content (length 0 when detached) and the signature.  The signature is
 * not checked.  Each output with a null buffer only reports its length;
 * when a given buffer is too small nothing is copied, every length is
 * reported and the result is SAR_IndataErr.  hAppHandle is not used. */
SAF_API SGD_UINT32 SAF_Pkcs7_DecodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDerP7SignedData,
                                              SGD_UINT32 uiDerP7SignedDataLen, SGD_UCHAR *pucSignerCertificate,
                                              SGD_UINT32 *puiSignerCertificateLen, SGD_UINT32 *puiDigestAlgorithms,
                                              SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen, SGD_UCHAR *pucSign,
                                              SGD_UINT32 *puiSignLen);
/* As SAF_Pkcs7_DecodeSignedData for SM2 signed data. */
SAF_API SGD_UINT32 SAF_SM2_DecodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDerSignedData,
                                            SGD_UINT32 uiDerSignedDataLen, SGD_UCHAR *pucSignerCertificate,
                                            SGD_UINT32 *puiSignerCertificateLen, SGD_UINT32 *puiDigestAlgorithms,
                                            SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen, SGD_UCHAR *pucSign,
                                            SGD_UINT32 *puiSignLen);
/* The signed attributes of the first signer (PKCS#7 or SM2 signed data).
 * Without any: *puiHaveAttributes 0 and nothing else written.  Otherwise 1,
 * the digest algorithm, the DER SET OF Attribute the signature covers (at
 * most 256 bytes, else SAR_IndataLenErr) and the messageDigest value; a null
 * buffer reports its length only.  hAppHandle is not used. */
SAF_API SGD_UINT32 SAF_Ext_Pkcs7_ReadContentData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDerP7SignedData,
                                                 SGD_UINT32 uiDerP7SignedDataLen, SGD_UINT32 *puiHaveAttributes,
                                                 SGD_UINT32 *puiDigestAlgorithms, SGD_UCHAR *pucAttributes,
                                                 SGD_UINT32 *puiAttributesLen, SGD_UCHAR *pucMessageDigest,
                                                 SGD_UINT32 *puiMessageDigestLen);
/* Rewrites the two content types of signed data: uiDirection 1 to the SM2
 * ones, 0 to the PKCS#7 ones (else SAR_NotSupportYetErr).  Only SignedData
 * with an optional certificates element and no CRLs, in definite-length DER
 * without trailing bytes, is taken (else SAR_IndataErr).  The result is at
 * most 6 bytes longer than the input; *puiOutDataLen holds the buffer's size
 * on entry (too small: SAR_IndataErr, the needed length reported). */
SAF_API SGD_UINT32 SAF_Ext_ReplaceSM2Pkcs7SignedOID(SGD_UINT32 uiDirection, SGD_UCHAR *pucInData,
                                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                                    SGD_UINT32 *puiOutDataLen);
/* Not supported: SAR_NotSupportYetErr. */
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeDigestedData(SGD_HANDLE hAppHandle, SGD_UINT32 uiDigestAlgorithm,
                                                SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                SGD_UCHAR *pucDerP7DigestedData,
                                                SGD_UINT32 *puiDerP7DigestedDataLen);

/* ---- XML signatures ------------------------------------------------------ */
/* Enveloped XML-DSig signatures.  The Signature element is appended as the
 * last child of the document's root element, with one Reference (URI "") to
 * the whole document; the digest and the signed SignedInfo are taken over
 * inclusive Canonical XML 1.0 without comments (the URIs written name
 * exclusive canonicalisation, then the enveloped-signature transform).
 * Documents are parsed without network or file access: a document that
 * declares an external entity is refused (SAR_IndataErr), an external DTD
 * subset is not read, entity expansion is bounded.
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
 * dialog and log-out steps). The two reserved arguments are not used. */
SAF_API SGD_UINT32 SAF_Ext_XMLSign(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved1, SGD_UCHAR *pucContainerName,
                                   SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiReserved2, SGD_UCHAR *pucCertificate,
                                   SGD_UINT32 uiCertificateLen, SGD_UINT32 uiAlgorithmType, SGD_UCHAR *pucXmlData,
                                   SGD_UINT32 uiXmlDataLen, SGD_UCHAR *pucSignedXml, SGD_UINT32 *puiSignedXmlLen);
/* Verifies the Signature of a signed document with the certificate in its
 * KeyInfo (the certificate itself is not validated): the digest of the
 * document without its Signature (SAR_CertVerifyErr when it differs), then
 * the signature over a SignedInfo rebuilt from its SignatureMethod,
 * DigestMethod and DigestValue (RSA: SAR_HashNotEqualErr, SM2:
 * SAR_Sm2VerifyErr when it does not verify).  A missing element SAR_IndataErr,
 * an unknown algorithm URI SAR_AlgoTypeErr.  hAppHandle must be non-null;
 * it is not used. */
SAF_API SGD_UINT32 SAF_Ext_XMLVerify(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UCHAR *pucSignedXml,
                                     SGD_UINT32 uiSignedXmlLen);
/* Splits a signed document into its fields (nothing is verified): the
 * canonical form of the document without its Signature, the DigestValue, SignatureValue
 * and X509Certificate texts as they stand (Base64), and the DigestMethod
 * and SignatureMethod Algorithm URIs; none with a terminating zero.  Each
 * length holds its buffer's size on entry; a null buffer reports the
 * length only.  Every output is handled: when one is too small, the others
 * are still filled, its needed length is reported and the result is
 * SAR_IndataErr.  hAppHandle must be non-null; it is not used. */
SAF_API SGD_UINT32 SAF_Ext_XMLParse(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UCHAR *pucSignedXml,
                                    SGD_UINT32 uiSignedXmlLen, SGD_UCHAR *pucOriginalText,
                                    SGD_UINT32 *puiOriginalTextLen, SGD_UCHAR *pucDigestValue,
                                    SGD_UINT32 *puiDigestValueLen, SGD_UCHAR *pucSignatureValue,
                                    SGD_UINT32 *puiSignatureValueLen, SGD_UCHAR *pucCertificate,
                                    SGD_UINT32 *puiCertificateLen, SGD_UCHAR *pucDigestMethod,
                                    SGD_UINT32 *puiDigestMethodLen, SGD_UCHAR *pucSignatureMethod,
                                    SGD_UINT32 *puiSignatureMethodLen);

/* ---- Seals ------------------------------------------------------------- */
/* Seal providers of SAF_ReadStampData. */
#define SAF_SEAL_PROVIDER_NETCA 2
#define SAF_SEAL_PROVIDER_BJCA  3
#define SAF_SEAL_PROVIDER_SZCA  4
/* The data of one electronic seal, read through the software of the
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
 * SAR_TspRequestErr (0x02000604). */
SAF_API SGD_UINT32 SAF_ReadStampData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                     SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiDeviceProvider,
                                     SGD_UINT32 uiSealIndex, SGD_UCHAR *pucStampData, SGD_UINT32 *puiStampDataLen);
/* The number of seals (at least 1) on the one NETCA key present.  uiReserved
 * is not used.  Any failure (no key, more than one, no seal) gives
 * SAR_TspResponseErr (0x02000603). */
SAF_API SGD_UINT32 SAF_SealGetCount(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UINT32 *puiSealCount);

/* ---- GM timestamp web service ------------------------------------------- */
/* One SOAP call each to the service the configuration names (tsp_endpoint:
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
 * the details are in the log. */
/* The service's current time (its dateTimeString). */
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_GetTime(SGD_HANDLE hAppHandle, SGD_UCHAR *pucTime, SGD_UINT32 *pulTimeLen);
/* A seal timestamp over the data (sent Base64-encoded): uiAlgType 0x00010000
 * (SGD_RSA) or 0x00020100 (SGD_SM2_1); the service's sealData text. */
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_SealTimeStamp(SGD_HANDLE hAppHandle, SGD_UINT32 uiAlgType, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucStampResp,
                                                SGD_UINT32 *pulStampRespLen);
/* The service's check of a seal timestamp (text) over the data, with an
 * optional TSA certificate text (uiTsaCertLen 0: none, the pointer unused;
 * a null pointer with a length is SAR_IndataErr); the time it states
 * (sealStampDate). */
SAF_API SGD_UINT32 SAF_Ext_GM_Tsp_VerifyTimeStamp(SGD_HANDLE hAppHandle, SGD_UCHAR *pucOrgData,
                                                  SGD_UINT32 uiOrgDataLen, SGD_UCHAR *pucSealData,
                                                  SGD_UINT32 uiSealDataLen, SGD_UCHAR *pucTsaCert,
                                                  SGD_UINT32 uiTsaCertLen, SGD_UCHAR *pucTimeInfo,
                                                  SGD_UINT32 *pulTimeInfoLen);

#ifdef __cplusplus
}
#endif

#endif /* TEVO_SAF_H */
