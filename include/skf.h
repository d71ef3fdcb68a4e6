/*
 * GM/T 0016 smart-key (SKF) interface: types, result codes and function
 * declarations, written from the standard.  Shared by the SAF library (as a
 * driver user) and by the software token (as a driver).
 *
 * Platform notes (Linux x86-64):
 *  - ULONG, DWORD, UINT32 and BOOL are 32-bit as the standard defines them;
 *    `unsigned long` is 64-bit here and is never used for these types.
 *  - Handles are pointers.
 *  - Structures use natural alignment; every layout below is pinned by a
 *    static assertion.
 */
#ifndef TEVO_SKF_H
#define TEVO_SKF_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t FLAGS;
typedef char *LPSTR;
typedef void *HANDLE;
typedef HANDLE DEVHANDLE;
typedef HANDLE HAPPLICATION;
typedef HANDLE HCONTAINER;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_RSA_MODULUS_LEN 256
#define MAX_RSA_EXPONENT_LEN 4
#define ECC_MAX_XCOORDINATE_BITS_LEN 512
#define ECC_MAX_YCOORDINATE_BITS_LEN 512
#define ECC_MAX_MODULUS_BITS_LEN 512
#define MAX_IV_LEN 32

typedef struct Struct_Version {
    BYTE major;
    BYTE minor;
} VERSION;

/*
 * Device information.  This is the layout of the 2009 edition of the
 * standard (no MaxECCBufferSize / MaxBufferSize fields) with natural
 * alignment: 288 bytes, the record size the SAF library passes through.
 */
typedef struct Struct_DEVINFO {
    VERSION Version;
    CHAR Manufacturer[64];
    CHAR Issuer[64];
    CHAR Label[32];
    CHAR SerialNumber[32];
    VERSION HWVersion;
    VERSION FirmwareVersion;
    ULONG AlgSymCap;
    ULONG AlgAsymCap;
    ULONG AlgHashCap;
    ULONG DevAuthAlgId;
    ULONG TotalSpace;
    ULONG FreeSpace;
    BYTE Reserved[64];
} DEVINFO, *PDEVINFO;

typedef struct Struct_RSAPUBLICKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;

typedef struct Struct_RSAPRIVATEKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
    BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];
    BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
    BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;

typedef struct Struct_ECCPUBLICKEYBLOB {
    ULONG BitLen;
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;

typedef struct Struct_ECCPRIVATEKEYBLOB {
    ULONG BitLen;
    BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;

/* Variable-size: CipherLen bytes of Cipher follow the header (164 + n). */
typedef struct Struct_ECCCIPHERBLOB {
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE HASH[32];
    ULONG CipherLen;
    BYTE Cipher[1];
} ECCCIPHERBLOB, *PECCCIPHERBLOB;
#define ECCCIPHERBLOB_HEADER_LEN 164u

typedef struct Struct_ECCSIGNATUREBLOB {
    BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;

typedef struct Struct_BLOCKCIPHERPARAM {
    BYTE IV[MAX_IV_LEN];
    ULONG IVLen;
    ULONG PaddingType;
    ULONG FeedBitLen;
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;

/* SM2 key pair protected under a symmetric key (the encrypted private key
 * is the 32-byte scalar right-aligned in 64 bytes, ECB-encrypted). */
typedef struct SKF_ENVELOPEDKEYBLOB {
    ULONG Version;
    ULONG ulSymmAlgID;
    ULONG ulBits;
    BYTE cbEncryptedPriKey[64];
    ECCPUBLICKEYBLOB PubKey;
    ECCCIPHERBLOB ECCCipherBlob;
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;

typedef struct Struct_FILEATTRIBUTE {
    CHAR FileName[32];
    ULONG FileSize;
    ULONG ReadRights;
    ULONG WriteRights;
} FILEATTRIBUTE, *PFILEATTRIBUTE;

#ifdef __cplusplus
static_assert(sizeof(DEVINFO) == 288, "DEVINFO layout");
static_assert(offsetof(DEVINFO, AlgSymCap) == 200, "DEVINFO layout");
static_assert(sizeof(RSAPUBLICKEYBLOB) == 268, "RSAPUBLICKEYBLOB layout");
static_assert(sizeof(RSAPRIVATEKEYBLOB) == 1164, "RSAPRIVATEKEYBLOB layout");
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132, "ECCPUBLICKEYBLOB layout");
static_assert(sizeof(ECCPRIVATEKEYBLOB) == 68, "ECCPRIVATEKEYBLOB layout");
static_assert(offsetof(ECCCIPHERBLOB, CipherLen) == 160, "ECCCIPHERBLOB layout");
static_assert(offsetof(ECCCIPHERBLOB, Cipher) == 164, "ECCCIPHERBLOB layout");
static_assert(sizeof(ECCSIGNATUREBLOB) == 128, "ECCSIGNATUREBLOB layout");
static_assert(sizeof(BLOCKCIPHERPARAM) == 44, "BLOCKCIPHERPARAM layout");
static_assert(sizeof(FILEATTRIBUTE) == 44, "FILEATTRIBUTE layout");
#endif

/* Security states and rights. */
#define SECURE_NEVER_ACCOUNT 0x00000000
#define SECURE_ADM_ACCOUNT 0x00000001
#define SECURE_USER_ACCOUNT 0x00000010
#define SECURE_ANYONE_ACCOUNT 0x000000FF
#define ADMIN_TYPE 0
#define USER_TYPE 1

/* Device states. */
#define DEV_ABSENT_STATE 0x00000000
#define DEV_PRESENT_STATE 0x00000001
#define DEV_UNKNOW_STATE 0x00000002

/* GM/T 0006 algorithm identifiers used on devices. */
#define SGD_SM1_ECB 0x00000101
#define SGD_SM1_CBC 0x00000102
#define SGD_SM1_CFB 0x00000104
#define SGD_SM1_OFB 0x00000108
#define SGD_SM1_MAC 0x00000110
#define SGD_SSF33_ECB 0x00000201
#define SGD_SSF33_CBC 0x00000202
#define SGD_SSF33_CFB 0x00000204
#define SGD_SSF33_OFB 0x00000208
#define SGD_SSF33_MAC 0x00000210
#define SGD_SM4_ECB 0x00000401
#define SGD_SM4_CBC 0x00000402
#define SGD_SM4_CFB 0x00000404
#define SGD_SM4_OFB 0x00000408
#define SGD_SM4_MAC 0x00000410
/* Triple DES (DES-EDE3: a 24-byte key of three independent DES keys, parity
 * bits ignored; 8-byte blocks, so an 8-byte IV in CBC).  GM/T 0006 assigns
 * triple DES no identifier: these two are this project's extension, taken
 * by its software token (softskf) for session keys and handed unchanged to
 * whatever device the library drives, which may not know them. */
#define SKF_EXT_3DES_ECB 0x00002001
#define SKF_EXT_3DES_CBC 0x00002002
#define SGD_RSA 0x00010000
#define SGD_SM2 0x00020100   /* the SM2 algorithm */
#define SGD_SM2_1 0x00020200 /* SM2 signature */
#define SGD_SM2_2 0x00020400 /* SM2 key exchange */
#define SGD_SM2_3 0x00020800 /* SM2 encryption */
#define SGD_SM3 0x00000001
#define SGD_SHA1 0x00000002
#define SGD_SHA256 0x00000004

/* SAR result codes. */
#define SAR_OK 0x00000000
#define SAR_FAIL 0x0A000001
#define SAR_UNKNOWNERR 0x0A000002
#define SAR_NOTSUPPORTYETERR 0x0A000003
#define SAR_FILEERR 0x0A000004
#define SAR_INVALIDHANDLEERR 0x0A000005
#define SAR_INVALIDPARAMERR 0x0A000006
#define SAR_READFILEERR 0x0A000007
#define SAR_WRITEFILEERR 0x0A000008
#define SAR_NAMELENERR 0x0A000009
#define SAR_KEYUSAGEERR 0x0A00000A
#define SAR_MODULUSLENERR 0x0A00000B
#define SAR_NOTINITIALIZEERR 0x0A00000C
#define SAR_OBJERR 0x0A00000D
#define SAR_MEMORYERR 0x0A00000E
#define SAR_TIMEOUTERR 0x0A00000F
#define SAR_INDATALENERR 0x0A000010
#define SAR_INDATAERR 0x0A000011
#define SAR_GENRANDERR 0x0A000012
#define SAR_HASHOBJERR 0x0A000013
#define SAR_HASHERR 0x0A000014
#define SAR_GENRSAKEYERR 0x0A000015
#define SAR_RSAMODULUSLENERR 0x0A000016
#define SAR_CSPIMPRTPUBKEYERR 0x0A000017
#define SAR_RSAENCERR 0x0A000018
#define SAR_RSADECERR 0x0A000019
#define SAR_HASHNOTEQUALERR 0x0A00001A
#define SAR_KEYNOTFOUNTERR 0x0A00001B
#define SAR_CERTNOTFOUNTERR 0x0A00001C
#define SAR_NOTEXPORTERR 0x0A00001D
#define SAR_DECRYPTPADERR 0x0A00001E
#define SAR_MACLENERR 0x0A00001F
#define SAR_BUFFER_TOO_SMALL 0x0A000020
#define SAR_KEYINFOTYPEERR 0x0A000021
#define SAR_NOT_EVENTERR 0x0A000022
#define SAR_DEVICE_REMOVED 0x0A000023
#define SAR_PIN_INCORRECT 0x0A000024
#define SAR_PIN_LOCKED 0x0A000025
#define SAR_PIN_INVALID 0x0A000026
#define SAR_PIN_LEN_RANGE 0x0A000027
#define SAR_USER_ALREADY_LOGGED_IN 0x0A000028
#define SAR_USER_PIN_NOT_INITIALIZED 0x0A000029
#define SAR_USER_TYPE_INVALID 0x0A00002A
#define SAR_APPLICATION_NAME_INVALID 0x0A00002B
#define SAR_APPLICATION_EXISTS 0x0A00002C
#define SAR_USER_NOT_LOGGED_IN 0x0A00002D
#define SAR_APPLICATION_NOT_EXISTS 0x0A00002E
#define SAR_FILE_ALREADY_EXIST 0x0A00002F
#define SAR_NO_ROOM 0x0A000030
#define SAR_FILE_NOT_EXIST 0x0A000031
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032

/* Container types reported by SKF_GetContainerType. */
#define CONTAINER_TYPE_EMPTY 0
#define CONTAINER_TYPE_RSA 1
#define CONTAINER_TYPE_ECC 2

/* Device events reported by SKF_WaitForDevEvent. */
#define DEV_EVENT_INSERTED 1
#define DEV_EVENT_REMOVED 2

/* Padding types of BLOCKCIPHERPARAM. */
#define SKF_NO_PADDING 0
#define SKF_PKCS5_PADDING 1

/* Key usages of the vendor decryption calls (SKF_ECCDecrypt, SKF_RSADecrypt,
 * SKF_RSAEncrypt, SKF_ECCPrvKeyDecryptEx): 2 selects the signing key pair,
 * any other value the encryption key pair. */
#define SKF_KEYUSAGE_ENCRYPT 1
#define SKF_KEYUSAGE_SIGN 2

/*
 * Every function of the standard and the vendor extensions the SAF library
 * binds, as a driver exports them, and a PFN_ type for each for code that
 * resolves them with dlsym.
 *
 * Buffers with a ULONG *pulXxxLen in/out follow the usual SKF protocol: a
 * null buffer asks for the length; a buffer shorter than needed gives
 * SAR_BUFFER_TOO_SMALL with the needed length stored.
 *
 * An ECCCIPHERBLOB that a function fills (SKF_ExtECCEncrypt,
 * SKF_ECCExportSessionKey) needs room for ECCCIPHERBLOB_HEADER_LEN + n bytes
 * (n the plaintext length, 16 for a session key).  When the caller sets
 * CipherLen to a non-zero value it is taken as the room of Cipher, and too
 * little room gives SAR_BUFFER_TOO_SMALL with CipherLen set to n.
 *
 * A driver defines SKF_API (for instance as a visibility attribute) before
 * including this header to export the functions.
 */
#ifndef SKF_API
#define SKF_API
#endif

/* Functions of GM/T 0016. */
SKF_API ULONG SKF_WaitForDevEvent(LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent);
SKF_API ULONG SKF_CancelWaitForDevEvent(void);
SKF_API ULONG SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG *pulSize);
SKF_API ULONG SKF_ConnectDev(LPSTR szName, DEVHANDLE *phDev);
SKF_API ULONG SKF_DisConnectDev(DEVHANDLE hDev);
SKF_API ULONG SKF_GetDevState(LPSTR szDevName, ULONG *pulDevState);
SKF_API ULONG SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel);
SKF_API ULONG SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO *pDevInfo);
SKF_API ULONG SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut);
SKF_API ULONG SKF_UnlockDev(DEVHANDLE hDev);
SKF_API ULONG SKF_Transmit(DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen, BYTE *pbData,
                           ULONG *pulDataLen);
SKF_API ULONG SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen);
SKF_API ULONG SKF_DevAuth(DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen);
SKF_API ULONG SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                            LPSTR szNewPin, ULONG *pulRetryCount);
SKF_API ULONG SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG *pulMaxRetryCount,
                             ULONG *pulRemainRetryCount, BOOL *pbDefaultPin);
SKF_API ULONG SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                            ULONG *pulRetryCount);
SKF_API ULONG SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                             ULONG *pulRetryCount);
SKF_API ULONG SKF_ClearSecureState(HAPPLICATION hApplication);
SKF_API ULONG SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                    DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                    DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                    HAPPLICATION *phApplication);
SKF_API ULONG SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize);
SKF_API ULONG SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName);
SKF_API ULONG SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION *phApplication);
SKF_API ULONG SKF_CloseApplication(HAPPLICATION hApplication);
SKF_API ULONG SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                             ULONG ulReadRights, ULONG ulWriteRights);
SKF_API ULONG SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName);
SKF_API ULONG SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize);
SKF_API ULONG SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                              FILEATTRIBUTE *pFileInfo);
SKF_API ULONG SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                           ULONG ulSize, BYTE *pbOutData, ULONG *pulOutLen);
SKF_API ULONG SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                            BYTE *pbData, ULONG ulSize);
SKF_API ULONG SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                  HCONTAINER *phContainer);
SKF_API ULONG SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName);
SKF_API ULONG SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                HCONTAINER *phContainer);
SKF_API ULONG SKF_CloseContainer(HCONTAINER hContainer);
SKF_API ULONG SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG *pulSize);
SKF_API ULONG SKF_GetContainerType(HCONTAINER hContainer, ULONG *pulContainerType);
SKF_API ULONG SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                    ULONG ulCertLen);
SKF_API ULONG SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                    ULONG *pulCertLen);
SKF_API ULONG SKF_GenRandom(DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen);
SKF_API ULONG SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB *pBlob);
SKF_API ULONG SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB *pBlob);
SKF_API ULONG SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE *pbWrappedKey,
                                   ULONG ulWrappedKeyLen, BYTE *pbEncryptedData,
                                   ULONG ulEncryptedDataLen);
SKF_API ULONG SKF_RSASignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                              BYTE *pbSignature, ULONG *pulSignLen);
SKF_API ULONG SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbData,
                            ULONG ulDataLen, BYTE *pbSignature, ULONG ulSignLen);
SKF_API ULONG SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                      RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData, ULONG *pulDataLen,
                                      HANDLE *phSessionKey);
SKF_API ULONG SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                        BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                        ULONG *pulOutputLen);
SKF_API ULONG SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB *pRSAPriKeyBlob,
                                        BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                        ULONG *pulOutputLen);
SKF_API ULONG SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pBlob);
SKF_API ULONG SKF_ImportECCKeyPair(HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob);
SKF_API ULONG SKF_ECCSignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                              PECCSIGNATUREBLOB pSignature);
SKF_API ULONG SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                            ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
SKF_API ULONG SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                      ECCPUBLICKEYBLOB *pPubKey, PECCCIPHERBLOB pData,
                                      HANDLE *phSessionKey);
SKF_API ULONG SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbPlainText,
                                ULONG ulPlainTextLen, PECCCIPHERBLOB pCipherText);
SKF_API ULONG SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob,
                                PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                ULONG *pulPlainTextLen);
SKF_API ULONG SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, BYTE *pbData,
                             ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
SKF_API ULONG SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                               ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
SKF_API ULONG SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                               ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                               ULONG ulIDLen, HANDLE *phAgreementHandle);
SKF_API ULONG SKF_GenerateAgreementDataAndKeyWithECC(HANDLE hContainer, ULONG ulAlgId,
                                                     ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob,
                                                     ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob,
                                                     ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                     BYTE *pbID, ULONG ulIDLen, BYTE *pbSponsorID,
                                                     ULONG ulSponsorIDLen, HANDLE *phKeyHandle);
SKF_API ULONG SKF_GenerateKeyWithECC(HANDLE hAgreementHandle, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                     ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                     ULONG ulIDLen, HANDLE *phKeyHandle);
SKF_API ULONG SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob,
                                  ULONG *pulBlobLen);
SKF_API ULONG SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE *pbWrapedData,
                                   ULONG ulWrapedLen, HANDLE *phKey);
SKF_API ULONG SKF_SetSymmKey(DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID, HANDLE *phKey);
SKF_API ULONG SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
SKF_API ULONG SKF_Encrypt(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                          ULONG *pulEncryptedLen);
SKF_API ULONG SKF_EncryptUpdate(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                                ULONG *pulEncryptedLen);
SKF_API ULONG SKF_EncryptFinal(HANDLE hKey, BYTE *pbEncryptedData, ULONG *pulEncryptedDataLen);
SKF_API ULONG SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam);
SKF_API ULONG SKF_Decrypt(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen, BYTE *pbData,
                          ULONG *pulDataLen);
SKF_API ULONG SKF_DecryptUpdate(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                                BYTE *pbData, ULONG *pulDataLen);
SKF_API ULONG SKF_DecryptFinal(HANDLE hKey, BYTE *pbDecryptedData, ULONG *pulDecryptedDataLen);
SKF_API ULONG SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey, BYTE *pucID,
                             ULONG ulIDLen, HANDLE *phHash);
SKF_API ULONG SKF_Digest(HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData,
                         ULONG *pulHashLen);
SKF_API ULONG SKF_DigestUpdate(HANDLE hHash, BYTE *pbData, ULONG ulDataLen);
SKF_API ULONG SKF_DigestFinal(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen);
SKF_API ULONG SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac);
SKF_API ULONG SKF_Mac(HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData,
                      ULONG *pulMacLen);
SKF_API ULONG SKF_MacUpdate(HANDLE hMac, BYTE *pbData, ULONG ulDataLen);
SKF_API ULONG SKF_MacFinal(HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen);
SKF_API ULONG SKF_CloseHandle(HANDLE hHandle);

/*
 * Vendor extensions.  The standard gives them no signature; these are the
 * argument lists the SAF library calls them with.
 *
 * SKF_ExtRSAEncrypt      PKCS#1 v1.5 (type 2) encryption under an external
 *                        public key; output as long as the modulus.
 * SKF_RSAEncrypt         PKCS#1 v1.5 encryption under a container's public key
 *                        (ulKeyUsage: SKF_KEYUSAGE_SIGN or _ENCRYPT).
 * SKF_RSADecrypt         PKCS#1 v1.5 decryption with a container's private key;
 *                        *pulOutLen is the capacity in, the plaintext length out.
 *                        Needs the user PIN.
 * SKF_ECCDecrypt         SM2 decryption with a container's private key of a
 *                        device-form ECCCIPHERBLOB; *pulPlainTextLen in/out.
 *                        Needs the user PIN.
 * SKF_ECCPrvKeyDecryptEx same as SKF_ECCDecrypt.
 * SKF_MultiVerifyPIN     ulPINType's low byte: 0 admin PIN, 1 user PIN, 2 the PIN
 *                        of user data file (ulPINType >> 8) when one was set by
 *                        SKF_Ext_CreateMultiUser, else the user PIN.  Retry
 *                        counting as SKF_VerifyPIN.
 * SKF_ReadUsrDataFile    reads exactly ulSize bytes at ulOffset of user data file
 *                        ulFileId, which is the application file named
 *                        "0x%04X" (so SKF_ReadFile reaches the same data);
 *                        fewer bytes available: SAR_READFILEERR.  ulFileType
 *                        is reserved (not interpreted).  The file's read rights apply.
 * SKF_WriteUsrDataFile   writes ulSize bytes at ulOffset of that file; allowed
 *                        when the file's write rights allow it, or its own PIN
 *                        (type 2 above) is verified, or - for a file without a
 *                        PIN of its own - the user PIN is verified.
 * SKF_GetSecureState     ulStateKind 1: 1 when the user PIN is verified, else 0.
 *                        ulStateKind 2: 1 user verified, 2 only the admin PIN
 *                        verified, 0 neither.  Other kinds: SAR_INVALIDPARAMERR.
 * SKF_ClearSecureState_Ext  same as SKF_ClearSecureState.
 * SKF_Ext_GetProviderType   the device's provider type (a device setting,
 *                        default 1).
 * SKF_Ext_ImportECCKeyPair, SKF_ImportExtECCKeyPair
 *                        import a plaintext SM2 key pair (device form) as the
 *                        container's encryption key pair.  Needs the user PIN.
 * SKF_Ext_ImportRSAKeyPair, SKF_ImportExtRSAKeyPair
 *                        import a plaintext RSAPRIVATEKEYBLOB as the
 *                        container's encryption key pair.  Needs the user PIN.
 * SKF_Ext_RemoteUnblockPIN, SKF_RemoteUnblockPIN
 *                        pbData = admin PIN, NUL, new user PIN (NUL optional):
 *                        the same effect as SKF_UnblockPIN.
 * SKF_Ext_GetAuthToken   an 8-byte challenge, remembered by the device handle
 *                        for one SKF_Ext_CAAuth.
 * SKF_Ext_CAAuth         ulType 1: pbData is the SM4-ECB encryption under the
 *                        device authentication key of the challenge padded
 *                        with zeros to 16 bytes (as SKF_DevAuth); success
 *                        authenticates the device handle.
 * SKF_Ext_CreateMultiUser  creates user data file ulFileId ("0x%04X", ulSize
 *                        bytes, read by anyone, written under its PIN) with
 *                        its own PIN szPIN (retry count 6).  Needs the admin PIN.
 * SKF_GetApplicationInfoEx  the application's PIN counters, file-creation rights
 *                        and container count; every out-pointer may be null.
 */
SKF_API ULONG SKF_ExtRSAEncrypt(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbInput,
                                ULONG ulInputLen, BYTE *pbOutput, ULONG *pulOutputLen);
SKF_API ULONG SKF_RSAEncrypt(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                             ULONG *pulOutputLen, ULONG ulKeyUsage);
SKF_API ULONG SKF_RSADecrypt(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                             ULONG *pulOutputLen, ULONG ulKeyUsage);
SKF_API ULONG SKF_ECCDecrypt(HCONTAINER hContainer, ULONG ulKeyUsage, PECCCIPHERBLOB pCipherText,
                             BYTE *pbPlainText, ULONG *pulPlainTextLen);
SKF_API ULONG SKF_ECCPrvKeyDecryptEx(HCONTAINER hContainer, ULONG ulKeyUsage,
                                     PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                     ULONG *pulPlainTextLen);
SKF_API ULONG SKF_MultiVerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                 ULONG *pulRetryCount);
SKF_API ULONG SKF_ReadUsrDataFile(HAPPLICATION hApplication, ULONG ulFileId, ULONG ulFileType,
                                  ULONG ulOffset, ULONG ulSize, BYTE *pbOutData);
SKF_API ULONG SKF_WriteUsrDataFile(HAPPLICATION hApplication, ULONG ulFileId, ULONG ulFileType,
                                   ULONG ulOffset, ULONG ulSize, BYTE *pbData);
SKF_API ULONG SKF_GetSecureState(HAPPLICATION hApplication, ULONG ulStateKind, ULONG *pulState);
SKF_API ULONG SKF_ClearSecureState_Ext(HAPPLICATION hApplication);
SKF_API ULONG SKF_Ext_GetProviderType(DEVHANDLE hDev, ULONG *pulProviderType);
SKF_API ULONG SKF_Ext_ImportECCKeyPair(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                                       ECCPRIVATEKEYBLOB *pPriKey);
SKF_API ULONG SKF_ImportExtECCKeyPair(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                                      ECCPRIVATEKEYBLOB *pPriKey);
SKF_API ULONG SKF_Ext_ImportRSAKeyPair(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey);
SKF_API ULONG SKF_ImportExtRSAKeyPair(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey);
SKF_API ULONG SKF_Ext_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen);
SKF_API ULONG SKF_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen);
SKF_API ULONG SKF_Ext_GetAuthToken(DEVHANDLE hDev, BYTE *pbToken, ULONG *pulTokenLen);
SKF_API ULONG SKF_Ext_CAAuth(DEVHANDLE hDev, ULONG ulType, BYTE *pbData, ULONG ulLen);
SKF_API ULONG SKF_Ext_CreateMultiUser(HAPPLICATION hApplication, ULONG ulFileId, ULONG ulSize,
                                      LPSTR szPIN);
SKF_API ULONG SKF_GetApplicationInfoEx(HAPPLICATION hApplication, ULONG *pulAdminMaxRetry,
                                       ULONG *pulAdminRemainRetry, ULONG *pulUserMaxRetry,
                                       ULONG *pulUserRemainRetry, ULONG *pulCreateFileRights,
                                       ULONG *pulContainerCount);

/* Function-pointer types. */
typedef ULONG (*PFN_SKF_WaitForDevEvent)(LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent);
typedef ULONG (*PFN_SKF_CancelWaitForDevEvent)(void);
typedef ULONG (*PFN_SKF_EnumDev)(BOOL bPresent, LPSTR szNameList, ULONG *pulSize);
typedef ULONG (*PFN_SKF_ConnectDev)(LPSTR szName, DEVHANDLE *phDev);
typedef ULONG (*PFN_SKF_DisConnectDev)(DEVHANDLE hDev);
typedef ULONG (*PFN_SKF_GetDevState)(LPSTR szDevName, ULONG *pulDevState);
typedef ULONG (*PFN_SKF_SetLabel)(DEVHANDLE hDev, LPSTR szLabel);
typedef ULONG (*PFN_SKF_GetDevInfo)(DEVHANDLE hDev, DEVINFO *pDevInfo);
typedef ULONG (*PFN_SKF_LockDev)(DEVHANDLE hDev, ULONG ulTimeOut);
typedef ULONG (*PFN_SKF_UnlockDev)(DEVHANDLE hDev);
typedef ULONG (*PFN_SKF_Transmit)(DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen, BYTE *pbData,
                                  ULONG *pulDataLen);
typedef ULONG (*PFN_SKF_ChangeDevAuthKey)(DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen);
typedef ULONG (*PFN_SKF_DevAuth)(DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen);
typedef ULONG (*PFN_SKF_ChangePIN)(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                                   LPSTR szNewPin, ULONG *pulRetryCount);
typedef ULONG (*PFN_SKF_GetPINInfo)(HAPPLICATION hApplication, ULONG ulPINType,
                                    ULONG *pulMaxRetryCount, ULONG *pulRemainRetryCount,
                                    BOOL *pbDefaultPin);
typedef ULONG (*PFN_SKF_VerifyPIN)(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                   ULONG *pulRetryCount);
typedef ULONG (*PFN_SKF_UnblockPIN)(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                                    ULONG *pulRetryCount);
typedef ULONG (*PFN_SKF_ClearSecureState)(HAPPLICATION hApplication);
typedef ULONG (*PFN_SKF_CreateApplication)(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                           DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                           DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                           HAPPLICATION *phApplication);
typedef ULONG (*PFN_SKF_EnumApplication)(DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize);
typedef ULONG (*PFN_SKF_DeleteApplication)(DEVHANDLE hDev, LPSTR szAppName);
typedef ULONG (*PFN_SKF_OpenApplication)(DEVHANDLE hDev, LPSTR szAppName,
                                         HAPPLICATION *phApplication);
typedef ULONG (*PFN_SKF_CloseApplication)(HAPPLICATION hApplication);
typedef ULONG (*PFN_SKF_CreateFile)(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                                    ULONG ulReadRights, ULONG ulWriteRights);
typedef ULONG (*PFN_SKF_DeleteFile)(HAPPLICATION hApplication, LPSTR szFileName);
typedef ULONG (*PFN_SKF_EnumFiles)(HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize);
typedef ULONG (*PFN_SKF_GetFileInfo)(HAPPLICATION hApplication, LPSTR szFileName,
                                     FILEATTRIBUTE *pFileInfo);
typedef ULONG (*PFN_SKF_ReadFile)(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                  ULONG ulSize, BYTE *pbOutData, ULONG *pulOutLen);
typedef ULONG (*PFN_SKF_WriteFile)(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                   BYTE *pbData, ULONG ulSize);
typedef ULONG (*PFN_SKF_CreateContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                         HCONTAINER *phContainer);
typedef ULONG (*PFN_SKF_DeleteContainer)(HAPPLICATION hApplication, LPSTR szContainerName);
typedef ULONG (*PFN_SKF_OpenContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                       HCONTAINER *phContainer);
typedef ULONG (*PFN_SKF_CloseContainer)(HCONTAINER hContainer);
typedef ULONG (*PFN_SKF_EnumContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                       ULONG *pulSize);
typedef ULONG (*PFN_SKF_GetContainerType)(HCONTAINER hContainer, ULONG *pulContainerType);
typedef ULONG (*PFN_SKF_ImportCertificate)(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                           ULONG ulCertLen);
typedef ULONG (*PFN_SKF_ExportCertificate)(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                           ULONG *pulCertLen);
typedef ULONG (*PFN_SKF_GenRandom)(DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen);
typedef ULONG (*PFN_SKF_GenExtRSAKey)(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB *pBlob);
typedef ULONG (*PFN_SKF_GenRSAKeyPair)(HCONTAINER hContainer, ULONG ulBitsLen,
                                       RSAPUBLICKEYBLOB *pBlob);
typedef ULONG (*PFN_SKF_ImportRSAKeyPair)(HCONTAINER hContainer, ULONG ulSymAlgId,
                                          BYTE *pbWrappedKey, ULONG ulWrappedKeyLen,
                                          BYTE *pbEncryptedData, ULONG ulEncryptedDataLen);
typedef ULONG (*PFN_SKF_RSASignData)(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                                     BYTE *pbSignature, ULONG *pulSignLen);
typedef ULONG (*PFN_SKF_RSAVerify)(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbData,
                                   ULONG ulDataLen, BYTE *pbSignature, ULONG ulSignLen);
typedef ULONG (*PFN_SKF_RSAExportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId,
                                             RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData,
                                             ULONG *pulDataLen, HANDLE *phSessionKey);
typedef ULONG (*PFN_SKF_ExtRSAPubKeyOperation)(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                               BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                               ULONG *pulOutputLen);
typedef ULONG (*PFN_SKF_ExtRSAPriKeyOperation)(DEVHANDLE hDev, RSAPRIVATEKEYBLOB *pRSAPriKeyBlob,
                                               BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                               ULONG *pulOutputLen);
typedef ULONG (*PFN_SKF_GenECCKeyPair)(HCONTAINER hContainer, ULONG ulAlgId,
                                       ECCPUBLICKEYBLOB *pBlob);
typedef ULONG (*PFN_SKF_ImportECCKeyPair)(HCONTAINER hContainer,
                                          PENVELOPEDKEYBLOB pEnvelopedKeyBlob);
typedef ULONG (*PFN_SKF_ECCSignData)(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                                     PECCSIGNATUREBLOB pSignature);
typedef ULONG (*PFN_SKF_ECCVerify)(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                                   ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
typedef ULONG (*PFN_SKF_ECCExportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId,
                                             ECCPUBLICKEYBLOB *pPubKey, PECCCIPHERBLOB pData,
                                             HANDLE *phSessionKey);
typedef ULONG (*PFN_SKF_ExtECCEncrypt)(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                       BYTE *pbPlainText, ULONG ulPlainTextLen,
                                       PECCCIPHERBLOB pCipherText);
typedef ULONG (*PFN_SKF_ExtECCDecrypt)(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob,
                                       PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                       ULONG *pulPlainTextLen);
typedef ULONG (*PFN_SKF_ExtECCSign)(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, BYTE *pbData,
                                    ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
typedef ULONG (*PFN_SKF_ExtECCVerify)(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                      BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
typedef ULONG (*PFN_SKF_GenerateAgreementDataWithECC)(HCONTAINER hContainer, ULONG ulAlgId,
                                                      ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                      BYTE *pbID, ULONG ulIDLen,
                                                      HANDLE *phAgreementHandle);
typedef ULONG (*PFN_SKF_GenerateAgreementDataAndKeyWithECC)(HANDLE hContainer, ULONG ulAlgId,
                                                            ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob,
                                                            ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob,
                                                            ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                            BYTE *pbID, ULONG ulIDLen,
                                                            BYTE *pbSponsorID, ULONG ulSponsorIDLen,
                                                            HANDLE *phKeyHandle);
typedef ULONG (*PFN_SKF_GenerateKeyWithECC)(HANDLE hAgreementHandle,
                                            ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                            ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                            ULONG ulIDLen, HANDLE *phKeyHandle);
typedef ULONG (*PFN_SKF_ExportPublicKey)(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob,
                                         ULONG *pulBlobLen);
typedef ULONG (*PFN_SKF_ImportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId, BYTE *pbWrapedData,
                                          ULONG ulWrapedLen, HANDLE *phKey);
typedef ULONG (*PFN_SKF_SetSymmKey)(DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID, HANDLE *phKey);
typedef ULONG (*PFN_SKF_EncryptInit)(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
typedef ULONG (*PFN_SKF_Encrypt)(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                                 ULONG *pulEncryptedLen);
typedef ULONG (*PFN_SKF_EncryptUpdate)(HANDLE hKey, BYTE *pbData, ULONG ulDataLen,
                                       BYTE *pbEncryptedData, ULONG *pulEncryptedLen);
typedef ULONG (*PFN_SKF_EncryptFinal)(HANDLE hKey, BYTE *pbEncryptedData,
                                      ULONG *pulEncryptedDataLen);
typedef ULONG (*PFN_SKF_DecryptInit)(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam);
typedef ULONG (*PFN_SKF_Decrypt)(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                                 BYTE *pbData, ULONG *pulDataLen);
typedef ULONG (*PFN_SKF_DecryptUpdate)(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                                       BYTE *pbData, ULONG *pulDataLen);
typedef ULONG (*PFN_SKF_DecryptFinal)(HANDLE hKey, BYTE *pbDecryptedData,
                                      ULONG *pulDecryptedDataLen);
typedef ULONG (*PFN_SKF_DigestInit)(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey,
                                    BYTE *pucID, ULONG ulIDLen, HANDLE *phHash);
typedef ULONG (*PFN_SKF_Digest)(HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData,
                                ULONG *pulHashLen);
typedef ULONG (*PFN_SKF_DigestUpdate)(HANDLE hHash, BYTE *pbData, ULONG ulDataLen);
typedef ULONG (*PFN_SKF_DigestFinal)(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen);
typedef ULONG (*PFN_SKF_MacInit)(HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac);
typedef ULONG (*PFN_SKF_Mac)(HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData,
                             ULONG *pulMacLen);
typedef ULONG (*PFN_SKF_MacUpdate)(HANDLE hMac, BYTE *pbData, ULONG ulDataLen);
typedef ULONG (*PFN_SKF_MacFinal)(HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen);
typedef ULONG (*PFN_SKF_CloseHandle)(HANDLE hHandle);
typedef ULONG (*PFN_SKF_ExtRSAEncrypt)(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                       BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                       ULONG *pulOutputLen);
typedef ULONG (*PFN_SKF_RSAEncrypt)(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen,
                                    BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulKeyUsage);
typedef ULONG (*PFN_SKF_RSADecrypt)(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen,
                                    BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulKeyUsage);
typedef ULONG (*PFN_SKF_ECCDecrypt)(HCONTAINER hContainer, ULONG ulKeyUsage,
                                    PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                    ULONG *pulPlainTextLen);
typedef ULONG (*PFN_SKF_ECCPrvKeyDecryptEx)(HCONTAINER hContainer, ULONG ulKeyUsage,
                                            PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                            ULONG *pulPlainTextLen);
typedef ULONG (*PFN_SKF_MultiVerifyPIN)(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                        ULONG *pulRetryCount);
typedef ULONG (*PFN_SKF_ReadUsrDataFile)(HAPPLICATION hApplication, ULONG ulFileId,
                                         ULONG ulFileType, ULONG ulOffset, ULONG ulSize,
                                         BYTE *pbOutData);
typedef ULONG (*PFN_SKF_WriteUsrDataFile)(HAPPLICATION hApplication, ULONG ulFileId,
                                          ULONG ulFileType, ULONG ulOffset, ULONG ulSize,
                                          BYTE *pbData);
typedef ULONG (*PFN_SKF_GetSecureState)(HAPPLICATION hApplication, ULONG ulStateKind,
                                        ULONG *pulState);
typedef ULONG (*PFN_SKF_ClearSecureState_Ext)(HAPPLICATION hApplication);
typedef ULONG (*PFN_SKF_Ext_GetProviderType)(DEVHANDLE hDev, ULONG *pulProviderType);
typedef ULONG (*PFN_SKF_Ext_ImportECCKeyPair)(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                                              ECCPRIVATEKEYBLOB *pPriKey);
typedef ULONG (*PFN_SKF_ImportExtECCKeyPair)(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                                             ECCPRIVATEKEYBLOB *pPriKey);
typedef ULONG (*PFN_SKF_Ext_ImportRSAKeyPair)(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey);
typedef ULONG (*PFN_SKF_ImportExtRSAKeyPair)(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey);
typedef ULONG (*PFN_SKF_Ext_RemoteUnblockPIN)(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen);
typedef ULONG (*PFN_SKF_RemoteUnblockPIN)(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen);
typedef ULONG (*PFN_SKF_Ext_GetAuthToken)(DEVHANDLE hDev, BYTE *pbToken, ULONG *pulTokenLen);
typedef ULONG (*PFN_SKF_Ext_CAAuth)(DEVHANDLE hDev, ULONG ulType, BYTE *pbData, ULONG ulLen);
typedef ULONG (*PFN_SKF_Ext_CreateMultiUser)(HAPPLICATION hApplication, ULONG ulFileId,
                                             ULONG ulSize, LPSTR szPIN);
typedef ULONG (*PFN_SKF_GetApplicationInfoEx)(HAPPLICATION hApplication, ULONG *pulAdminMaxRetry,
                                              ULONG *pulAdminRemainRetry, ULONG *pulUserMaxRetry,
                                              ULONG *pulUserRemainRetry, ULONG *pulCreateFileRights,
                                              ULONG *pulContainerCount);

/* The names, for tables of entry points: X(SKF_EnumDev) ... */
#define SKF_STANDARD_FUNCTION_NAMES(X) \
    X(SKF_WaitForDevEvent) \
    X(SKF_CancelWaitForDevEvent) \
    X(SKF_EnumDev) \
    X(SKF_ConnectDev) \
    X(SKF_DisConnectDev) \
    X(SKF_GetDevState) \
    X(SKF_SetLabel) \
    X(SKF_GetDevInfo) \
    X(SKF_LockDev) \
    X(SKF_UnlockDev) \
    X(SKF_Transmit) \
    X(SKF_ChangeDevAuthKey) \
    X(SKF_DevAuth) \
    X(SKF_ChangePIN) \
    X(SKF_GetPINInfo) \
    X(SKF_VerifyPIN) \
    X(SKF_UnblockPIN) \
    X(SKF_ClearSecureState) \
    X(SKF_CreateApplication) \
    X(SKF_EnumApplication) \
    X(SKF_DeleteApplication) \
    X(SKF_OpenApplication) \
    X(SKF_CloseApplication) \
    X(SKF_CreateFile) \
    X(SKF_DeleteFile) \
    X(SKF_EnumFiles) \
    X(SKF_GetFileInfo) \
    X(SKF_ReadFile) \
    X(SKF_WriteFile) \
    X(SKF_CreateContainer) \
    X(SKF_DeleteContainer) \
    X(SKF_OpenContainer) \
    X(SKF_CloseContainer) \
    X(SKF_EnumContainer) \
    X(SKF_GetContainerType) \
    X(SKF_ImportCertificate) \
    X(SKF_ExportCertificate) \
    X(SKF_GenRandom) \
    X(SKF_GenExtRSAKey) \
    X(SKF_GenRSAKeyPair) \
    X(SKF_ImportRSAKeyPair) \
    X(SKF_RSASignData) \
    X(SKF_RSAVerify) \
    X(SKF_RSAExportSessionKey) \
    X(SKF_ExtRSAPubKeyOperation) \
    X(SKF_ExtRSAPriKeyOperation) \
    X(SKF_GenECCKeyPair) \
    X(SKF_ImportECCKeyPair) \
    X(SKF_ECCSignData) \
    X(SKF_ECCVerify) \
    X(SKF_ECCExportSessionKey) \
    X(SKF_ExtECCEncrypt) \
    X(SKF_ExtECCDecrypt) \
    X(SKF_ExtECCSign) \
    X(SKF_ExtECCVerify) \
    X(SKF_GenerateAgreementDataWithECC) \
    X(SKF_GenerateAgreementDataAndKeyWithECC) \
    X(SKF_GenerateKeyWithECC) \
    X(SKF_ExportPublicKey) \
    X(SKF_ImportSessionKey) \
    X(SKF_SetSymmKey) \
    X(SKF_EncryptInit) \
    X(SKF_Encrypt) \
    X(SKF_EncryptUpdate) \
    X(SKF_EncryptFinal) \
    X(SKF_DecryptInit) \
    X(SKF_Decrypt) \
    X(SKF_DecryptUpdate) \
    X(SKF_DecryptFinal) \
    X(SKF_DigestInit) \
    X(SKF_Digest) \
    X(SKF_DigestUpdate) \
    X(SKF_DigestFinal) \
    X(SKF_MacInit) \
    X(SKF_Mac) \
    X(SKF_MacUpdate) \
    X(SKF_MacFinal) \
    X(SKF_CloseHandle)

#define SKF_VENDOR_FUNCTION_NAMES(X) \
    X(SKF_ExtRSAEncrypt) \
    X(SKF_RSAEncrypt) \
    X(SKF_RSADecrypt) \
    X(SKF_ECCDecrypt) \
    X(SKF_ECCPrvKeyDecryptEx) \
    X(SKF_MultiVerifyPIN) \
    X(SKF_ReadUsrDataFile) \
    X(SKF_WriteUsrDataFile) \
    X(SKF_GetSecureState) \
    X(SKF_ClearSecureState_Ext) \
    X(SKF_Ext_GetProviderType) \
    X(SKF_Ext_ImportECCKeyPair) \
    X(SKF_ImportExtECCKeyPair) \
    X(SKF_Ext_ImportRSAKeyPair) \
    X(SKF_ImportExtRSAKeyPair) \
    X(SKF_Ext_RemoteUnblockPIN) \
    X(SKF_RemoteUnblockPIN) \
    X(SKF_Ext_GetAuthToken) \
    X(SKF_Ext_CAAuth) \
    X(SKF_Ext_CreateMultiUser) \
    X(SKF_GetApplicationInfoEx)

#define SKF_FUNCTION_NAMES(X) SKF_STANDARD_FUNCTION_NAMES(X) SKF_VENDOR_FUNCTION_NAMES(X)


#ifdef __cplusplus
}
#endif

#endif /* TEVO_SKF_H */
