/**
 * \file skf.h
 * \brief GM/T 0016 smart-key (SKF) interface: types, records, result codes
 *        and the SKF_ functions, written from the standard.
 *
 * Shared by the SAF library, which loads GM/T 0016 drivers at run time and
 * calls them through the PFN_ types (see \ref skf_pfn), and by the software
 * token softskf, which implements them as a driver.  Each function is
 * described as the standard defines it; where the standard leaves a choice
 * to the driver (result codes, limits, the vendor extensions) the software
 * token's behaviour is given, and other drivers may behave differently.
 *
 * \section skf_platform Platform notes (Linux x86-64, 32-bit Windows)
 *  - ULONG, DWORD, UINT32 and BOOL are 32-bit as the standard defines them;
 *    `unsigned long` is 64-bit on Linux and is never used for these types.
 *  - Handles are pointers.
 *  - Structures use natural alignment; every layout below is pinned by a
 *    static assertion, and the layouts are the same on both platforms (no
 *    member is pointer-sized).
 *  - Functions use DEVAPI, the calling convention of drivers: __stdcall on
 *    Windows (where a driver exports them undecorated, "SKF_EnumDev", not
 *    "_SKF_EnumDev@12"), the platform's default elsewhere.  Every function
 *    declaration and every PFN_ type below carries it.
 *
 * \section skf_output_protocol Output buffers and length queries
 * A function that returns a result of variable length takes a buffer and a
 * ULONG length pointer (pulXxxLen), which is [in,out]: on entry the size of
 * the buffer in bytes, on return the length of the result.
 *  - A null buffer asks for the length: the needed length is stored and the
 *    call returns #SAR_OK.  The software token changes nothing in a length
 *    query (no session key or challenge is made, no cipher, hash or MAC
 *    state moves), with one exception: SKF_Transmit() runs its command.
 *    SKF_RSADecrypt() decrypts to learn the length, so its length query
 *    needs the user PIN.
 *  - A buffer shorter than needed gives #SAR_BUFFER_TOO_SMALL with the
 *    needed length stored; nothing is written and no state changes.
 *  - Otherwise the result is written and its length stored.
 *
 * Name lists (SKF_EnumDev(), SKF_EnumApplication(), SKF_EnumFiles(),
 * SKF_EnumContainer()) follow the same protocol; a list is every name with
 * its terminating NUL, followed by one more NUL ("a\0b\0\0"), and an
 * empty list is a single NUL (length 1).
 *
 * An ::ECCCIPHERBLOB that a function fills (SKF_ExtECCEncrypt(),
 * SKF_ECCExportSessionKey()) needs room for #ECCCIPHERBLOB_HEADER_LEN + n
 * bytes (n the plaintext length, 16 for an SM4 session key).  When the
 * caller sets CipherLen to a non-zero value it is taken as the room of
 * Cipher, and too little room gives #SAR_BUFFER_TOO_SMALL with CipherLen
 * set to n; a CipherLen of 0 means the caller made room for the whole
 * result.
 *
 * Fixed-size outputs (the records, SM2 signatures, random bytes) have no
 * length query.
 *
 * \section skf_common_results Common results
 * Unless a function says otherwise, the software token answers:
 * #SAR_INVALIDHANDLEERR for a handle that is not open or is of another
 * kind; #SAR_DEVICE_REMOVED when the device was removed since the handle
 * was opened (such a handle stays unusable, also after the device is
 * plugged again); #SAR_INVALIDPARAMERR for a required pointer that is null
 * or a name that is empty or too long; #SAR_USER_NOT_LOGGED_IN when the PIN
 * or the device authentication the function needs is missing;
 * #SAR_MEMORYERR when memory runs out; #SAR_FAIL for any other internal
 * failure (also when its store cannot be opened).  The codes each function
 * lists come on top of these.  Strings (LPSTR) are NUL-terminated.
 */
#ifndef TEVO_SKF_H
#define TEVO_SKF_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
 * \defgroup skf_types SKF integer and handle types
 * \brief The GM/T 0016 base types (32-bit integers as the standard defines
 *        them on every platform), the handles and the calling convention.
 * \{
 */
typedef int8_t INT8; /**< Signed 8-bit integer. */
typedef int16_t INT16; /**< Signed 16-bit integer. */
typedef int32_t INT32; /**< Signed 32-bit integer. */
typedef uint8_t UINT8; /**< Unsigned 8-bit integer. */
typedef uint16_t UINT16; /**< Unsigned 16-bit integer. */
typedef uint32_t UINT32; /**< Unsigned 32-bit integer. */
typedef int32_t BOOL; /**< Boolean (32-bit): #FALSE (0) or #TRUE; any non-zero value is true. */
typedef uint8_t BYTE; /**< A byte of binary data. */
typedef char CHAR; /**< A character of a text. */
typedef int16_t SHORT; /**< Signed 16-bit integer. */
typedef uint16_t USHORT; /**< Unsigned 16-bit integer. */
typedef int32_t LONG; /**< Signed 32-bit integer (never the 64-bit long of Linux). */
typedef uint32_t ULONG; /**< Unsigned 32-bit integer: lengths, identifiers, flags and every result (never the 64-bit unsigned long of Linux). */
typedef uint32_t UINT; /**< Unsigned 32-bit integer. */
typedef uint16_t WORD; /**< Unsigned 16-bit integer. */
typedef uint32_t DWORD; /**< Unsigned 32-bit integer. */
typedef uint32_t FLAGS; /**< A 32-bit set of flags. */
typedef char *LPSTR; /**< Pointer to a NUL-terminated string, or to a name list (see \ref skf_output_protocol). */
typedef void *HANDLE; /**< Opaque handle of a driver object: session key, hash, MAC or key agreement. */
typedef HANDLE DEVHANDLE; /**< Handle of a connected device (SKF_ConnectDev()). */
typedef HANDLE HAPPLICATION; /**< Handle of an open application (SKF_OpenApplication(), SKF_CreateApplication()). */
typedef HANDLE HCONTAINER; /**< Handle of an open container (SKF_OpenContainer(), SKF_CreateContainer()). */

/**
 * \brief The calling convention of every SKF_ function and PFN_ type.
 *
 * GM/T 0016 drivers for 32-bit Windows export their functions with the
 * __stdcall convention (the callee removes the arguments), undecorated:
 * "SKF_EnumDev", not "_SKF_EnumDev@12".  DEVAPI is __stdcall there and empty
 * on every other platform, whose one C calling convention drivers use.
 * Every declaration and every PFN_ type of this header carries it, so that
 * a function pointer resolved from a driver is called the way the driver
 * expects (a mismatch would corrupt the stack on 32-bit Windows), and a
 * driver's own definitions carry it as well.  An includer may define DEVAPI
 * before including this header to choose another convention.
 */
#ifndef DEVAPI
#if defined(_WIN32)
#define DEVAPI __stdcall
#else
#define DEVAPI
#endif
#endif

/** \brief The ::BOOL value true. */
#ifndef TRUE
#define TRUE 1
#endif
/** \brief The ::BOOL value false. */
#ifndef FALSE
#define FALSE 0
#endif

/** \} */

/**
 * \defgroup skf_records Records
 * \brief The GM/T 0016 structures, their field sizes and their layouts.
 *
 * Big integers and coordinates are big-endian.  The software token writes a
 * value shorter than its field right-aligned (leading zero bytes): an SM2
 * coordinate, scalar or signature half is 32 zero bytes followed by the
 * 32-byte value, and it reads fields the same way.  Every layout is pinned
 * by a static assertion and is the same on Linux x86-64 and 32-bit Windows.
 * \{
 */
#define MAX_RSA_MODULUS_LEN 256 /**< Bytes of the RSA modulus fields (moduli up to 2048 bits). */
#define MAX_RSA_EXPONENT_LEN 4 /**< Bytes of the RSA public exponent field. */
#define ECC_MAX_XCOORDINATE_BITS_LEN 512 /**< Bits of the ECC x-coordinate fields (64 bytes). */
#define ECC_MAX_YCOORDINATE_BITS_LEN 512 /**< Bits of the ECC y-coordinate fields (64 bytes). */
#define ECC_MAX_MODULUS_BITS_LEN 512 /**< Bits of the ECC private-key field (64 bytes). */
#define MAX_IV_LEN 32 /**< Bytes of the IV field of ::BLOCKCIPHERPARAM. */

/** \brief A version number: major.minor. */
typedef struct Struct_Version {
    BYTE major; /**< The major version. */
    BYTE minor; /**< The minor version. */
} VERSION;

/**
 * \brief Device information, filled by SKF_GetDevInfo().
 *
 * This is the layout of the 2009 edition of the standard (no
 * MaxECCBufferSize / MaxBufferSize fields) with natural alignment: 288
 * bytes, the record size the SAF library passes through.  The texts are
 * NUL-terminated within their fields.
 */
typedef struct Struct_DEVINFO {
    VERSION Version;         /**< Version of the record (1.0). */
    CHAR Manufacturer[64];   /**< The device maker's name. */
    CHAR Issuer[64];         /**< The issuer's name. */
    CHAR Label[32];          /**< The device label (SKF_SetLabel()). */
    CHAR SerialNumber[32];   /**< The serial number. */
    VERSION HWVersion;       /**< The hardware version. */
    VERSION FirmwareVersion; /**< The firmware version. */
    ULONG AlgSymCap;         /**< The symmetric algorithms supported: an OR of their \ref skf_algorithms "identifiers". */
    ULONG AlgAsymCap;        /**< The asymmetric algorithms supported (#SGD_RSA, #SGD_SM2_1 ...). */
    ULONG AlgHashCap;        /**< The digest algorithms supported (#SGD_SM3, #SGD_SHA1, #SGD_SHA256). */
    ULONG DevAuthAlgId;      /**< The symmetric algorithm of device authentication (SKF_DevAuth()), e.g. #SGD_SM4_ECB. */
    ULONG TotalSpace;        /**< The storage space in bytes. */
    ULONG FreeSpace;         /**< The storage space left in bytes. */
    BYTE Reserved[64];       /**< Reserved, zero. */
} DEVINFO, *PDEVINFO;
/** \typedef DEVINFO *PDEVINFO
 * \brief Pointer to a ::DEVINFO. */

/** \brief An RSA public key. */
typedef struct Struct_RSAPUBLICKEYBLOB {
    ULONG AlgID;                               /**< #SGD_RSA. */
    ULONG BitLen;                              /**< The modulus length in bits (1024 or 2048 on the software token). */
    BYTE Modulus[MAX_RSA_MODULUS_LEN];         /**< The modulus n, in the last BitLen / 8 bytes. */
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN]; /**< The public exponent e (00 01 00 01 for 65537). */
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;
/** \typedef RSAPUBLICKEYBLOB *PRSAPUBLICKEYBLOB
 * \brief Pointer to a ::RSAPUBLICKEYBLOB. */

/**
 * \brief An RSA key pair in plain form (the CRT form of the private key).
 *
 * The modulus and the private exponent take the last BitLen / 8 bytes of
 * their fields, the five CRT values the last BitLen / 16 bytes of theirs.
 */
typedef struct Struct_RSAPRIVATEKEYBLOB {
    ULONG AlgID;                                  /**< #SGD_RSA. */
    ULONG BitLen;                                 /**< The modulus length in bits. */
    BYTE Modulus[MAX_RSA_MODULUS_LEN];            /**< The modulus n. */
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];    /**< The public exponent e. */
    BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];    /**< The private exponent d. */
    BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];         /**< The prime p. */
    BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];         /**< The prime q. */
    BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2]; /**< d mod (p - 1). */
    BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2]; /**< d mod (q - 1). */
    BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];    /**< q<sup>-1</sup> mod p. */
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;
/** \typedef RSAPRIVATEKEYBLOB *PRSAPRIVATEKEYBLOB
 * \brief Pointer to a ::RSAPRIVATEKEYBLOB. */

/** \brief An ECC (SM2) public key: the point (x, y), device form. */
typedef struct Struct_ECCPUBLICKEYBLOB {
    ULONG BitLen;                                       /**< The key length in bits (256 for SM2). */
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8]; /**< x, right-aligned. */
    BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8]; /**< y, right-aligned. */
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;
/** \typedef ECCPUBLICKEYBLOB *PECCPUBLICKEYBLOB
 * \brief Pointer to a ::ECCPUBLICKEYBLOB. */

/** \brief An ECC (SM2) private key: the scalar d, device form. */
typedef struct Struct_ECCPRIVATEKEYBLOB {
    ULONG BitLen;                                  /**< The key length in bits (256 for SM2). */
    BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8]; /**< d, right-aligned. */
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;
/** \typedef ECCPRIVATEKEYBLOB *PECCPRIVATEKEYBLOB
 * \brief Pointer to a ::ECCPRIVATEKEYBLOB. */

/**
 * \brief An SM2 ciphertext C1 ‖ C3 ‖ C2, device form.
 *
 * Variable-size: CipherLen bytes of Cipher follow the header
 * (#ECCCIPHERBLOB_HEADER_LEN + CipherLen bytes in all); the structure
 * declares one byte of it.  See \ref skf_output_protocol for the room a
 * function that fills one needs.
 */
typedef struct Struct_ECCCIPHERBLOB {
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8]; /**< x of the point C1, right-aligned. */
    BYTE YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8]; /**< y of the point C1, right-aligned. */
    BYTE HASH[32];                                      /**< C3 = SM3(x2 ‖ M ‖ y2). */
    ULONG CipherLen;                                    /**< The length of C2 (= the plaintext length). */
    BYTE Cipher[1];                                     /**< C2, CipherLen bytes from here on. */
} ECCCIPHERBLOB, *PECCCIPHERBLOB;
/** \typedef ECCCIPHERBLOB *PECCCIPHERBLOB
 * \brief Pointer to a ::ECCCIPHERBLOB. */
/** \brief The bytes of ::ECCCIPHERBLOB before Cipher (the offset of C2). */
#define ECCCIPHERBLOB_HEADER_LEN 164u

/** \brief An SM2 signature (r, s), device form. */
typedef struct Struct_ECCSIGNATUREBLOB {
    BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8]; /**< r, right-aligned. */
    BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8]; /**< s, right-aligned. */
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;
/** \typedef ECCSIGNATUREBLOB *PECCSIGNATUREBLOB
 * \brief Pointer to a ::ECCSIGNATUREBLOB. */

/** \brief Parameters of a symmetric cipher or MAC (SKF_EncryptInit(), SKF_DecryptInit(), SKF_MacInit()). */
typedef struct Struct_BLOCKCIPHERPARAM {
    BYTE IV[MAX_IV_LEN]; /**< The IV, in the first IVLen bytes. */
    ULONG IVLen;         /**< The IV length: the block length (16 for SM4, 8 for triple DES) in the CBC, CFB and OFB modes, not used in ECB; 0 (a zero IV) or 16 for the MAC. */
    ULONG PaddingType;   /**< #SKF_NO_PADDING or #SKF_PKCS5_PADDING (ECB, CBC and MAC only). */
    ULONG FeedBitLen;    /**< The feedback bits of CFB and OFB (the software token: 0 or 128). */
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;
/** \typedef BLOCKCIPHERPARAM *PBLOCKCIPHERPARAM
 * \brief Pointer to a ::BLOCKCIPHERPARAM. */

/**
 * \brief An SM2 key pair protected under a symmetric key, for
 *        SKF_ImportECCKeyPair().
 *
 * The encrypted private key is the 32-byte scalar right-aligned in 64 bytes,
 * ECB-encrypted under a symmetric key, which is itself SM2-encrypted to the
 * signing public key of the receiving container.
 */
typedef struct SKF_ENVELOPEDKEYBLOB {
    ULONG Version;               /**< The record version (1). */
    ULONG ulSymmAlgID;           /**< The symmetric algorithm of cbEncryptedPriKey (the software token: #SGD_SM4_ECB). */
    ULONG ulBits;                /**< The key pair's length in bits (256). */
    BYTE cbEncryptedPriKey[64];  /**< The encrypted private key. */
    ECCPUBLICKEYBLOB PubKey;     /**< The key pair's public key. */
    ECCCIPHERBLOB ECCCipherBlob; /**< The symmetric key, SM2-encrypted to the container's signing key (CipherLen 16). */
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;
/** \typedef ENVELOPEDKEYBLOB *PENVELOPEDKEYBLOB
 * \brief Pointer to a ::ENVELOPEDKEYBLOB. */

/** \brief The attributes of a file of an application (SKF_GetFileInfo()). */
typedef struct Struct_FILEATTRIBUTE {
    CHAR FileName[32]; /**< The file name, NUL-terminated within the field. */
    ULONG FileSize;    /**< The file size in bytes, fixed when the file is made. */
    ULONG ReadRights;  /**< Who may read: a \ref skf_rights "SECURE_" value. */
    ULONG WriteRights; /**< Who may write: a \ref skf_rights "SECURE_" value. */
} FILEATTRIBUTE, *PFILEATTRIBUTE;
/** \typedef FILEATTRIBUTE *PFILEATTRIBUTE
 * \brief Pointer to a ::FILEATTRIBUTE. */

/* The sizes and layouts the standard gives, pinned for C++ and C11 alike;
 * they hold on Linux x86-64 and on 32-bit Windows. */
/**
 * \brief A compile-time check of the layouts below: static_assert in C++,
 *        _Static_assert in C11, nothing in older C.
 */
#if defined(__cplusplus)
#define SKF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SKF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define SKF_STATIC_ASSERT(cond, msg)
#endif
SKF_STATIC_ASSERT(sizeof(ULONG) == 4 && sizeof(DWORD) == 4 && sizeof(UINT32) == 4 && sizeof(UINT) == 4,
                  "32-bit unsigned integers");
SKF_STATIC_ASSERT(sizeof(BOOL) == 4 && sizeof(LONG) == 4 && sizeof(FLAGS) == 4, "32-bit integers");
SKF_STATIC_ASSERT(sizeof(HANDLE) == sizeof(void *) && sizeof(DEVHANDLE) == sizeof(void *) &&
                      sizeof(HAPPLICATION) == sizeof(void *) && sizeof(HCONTAINER) == sizeof(void *),
                  "handles are pointers");
SKF_STATIC_ASSERT(sizeof(VERSION) == 2, "VERSION layout");
SKF_STATIC_ASSERT(offsetof(DEVINFO, Manufacturer) == 2 && offsetof(DEVINFO, Issuer) == 66 &&
                      offsetof(DEVINFO, Label) == 130 && offsetof(DEVINFO, SerialNumber) == 162 &&
                      offsetof(DEVINFO, HWVersion) == 194 && offsetof(DEVINFO, FirmwareVersion) == 196,
                  "DEVINFO layout");
SKF_STATIC_ASSERT(offsetof(DEVINFO, AlgSymCap) == 200 && offsetof(DEVINFO, AlgAsymCap) == 204 &&
                      offsetof(DEVINFO, AlgHashCap) == 208 && offsetof(DEVINFO, DevAuthAlgId) == 212 &&
                      offsetof(DEVINFO, TotalSpace) == 216 && offsetof(DEVINFO, FreeSpace) == 220 &&
                      offsetof(DEVINFO, Reserved) == 224,
                  "DEVINFO layout");
SKF_STATIC_ASSERT(sizeof(DEVINFO) == 288, "DEVINFO layout");
SKF_STATIC_ASSERT(offsetof(RSAPUBLICKEYBLOB, BitLen) == 4 && offsetof(RSAPUBLICKEYBLOB, Modulus) == 8 &&
                      offsetof(RSAPUBLICKEYBLOB, PublicExponent) == 264,
                  "RSAPUBLICKEYBLOB layout");
SKF_STATIC_ASSERT(sizeof(RSAPUBLICKEYBLOB) == 268, "RSAPUBLICKEYBLOB layout");
SKF_STATIC_ASSERT(offsetof(RSAPRIVATEKEYBLOB, Modulus) == 8 && offsetof(RSAPRIVATEKEYBLOB, PublicExponent) == 264 &&
                      offsetof(RSAPRIVATEKEYBLOB, PrivateExponent) == 268 &&
                      offsetof(RSAPRIVATEKEYBLOB, Prime1) == 524 && offsetof(RSAPRIVATEKEYBLOB, Prime2) == 652 &&
                      offsetof(RSAPRIVATEKEYBLOB, Prime1Exponent) == 780 &&
                      offsetof(RSAPRIVATEKEYBLOB, Prime2Exponent) == 908 &&
                      offsetof(RSAPRIVATEKEYBLOB, Coefficient) == 1036,
                  "RSAPRIVATEKEYBLOB layout");
SKF_STATIC_ASSERT(sizeof(RSAPRIVATEKEYBLOB) == 1164, "RSAPRIVATEKEYBLOB layout");
SKF_STATIC_ASSERT(offsetof(ECCPUBLICKEYBLOB, XCoordinate) == 4 && offsetof(ECCPUBLICKEYBLOB, YCoordinate) == 68,
                  "ECCPUBLICKEYBLOB layout");
SKF_STATIC_ASSERT(sizeof(ECCPUBLICKEYBLOB) == 132, "ECCPUBLICKEYBLOB layout");
SKF_STATIC_ASSERT(offsetof(ECCPRIVATEKEYBLOB, PrivateKey) == 4, "ECCPRIVATEKEYBLOB layout");
SKF_STATIC_ASSERT(sizeof(ECCPRIVATEKEYBLOB) == 68, "ECCPRIVATEKEYBLOB layout");
SKF_STATIC_ASSERT(offsetof(ECCCIPHERBLOB, YCoordinate) == 64 && offsetof(ECCCIPHERBLOB, HASH) == 128 &&
                      offsetof(ECCCIPHERBLOB, CipherLen) == 160 && offsetof(ECCCIPHERBLOB, Cipher) == 164,
                  "ECCCIPHERBLOB layout");
SKF_STATIC_ASSERT(offsetof(ECCCIPHERBLOB, Cipher) == ECCCIPHERBLOB_HEADER_LEN, "ECCCIPHERBLOB layout");
SKF_STATIC_ASSERT(sizeof(ECCCIPHERBLOB) == 168, "ECCCIPHERBLOB layout");
SKF_STATIC_ASSERT(offsetof(ECCSIGNATUREBLOB, s) == 64 && sizeof(ECCSIGNATUREBLOB) == 128, "ECCSIGNATUREBLOB layout");
SKF_STATIC_ASSERT(offsetof(BLOCKCIPHERPARAM, IVLen) == 32 && offsetof(BLOCKCIPHERPARAM, PaddingType) == 36 &&
                      offsetof(BLOCKCIPHERPARAM, FeedBitLen) == 40 && sizeof(BLOCKCIPHERPARAM) == 44,
                  "BLOCKCIPHERPARAM layout");
SKF_STATIC_ASSERT(offsetof(ENVELOPEDKEYBLOB, ulSymmAlgID) == 4 && offsetof(ENVELOPEDKEYBLOB, ulBits) == 8 &&
                      offsetof(ENVELOPEDKEYBLOB, cbEncryptedPriKey) == 12 && offsetof(ENVELOPEDKEYBLOB, PubKey) == 76 &&
                      offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) == 208 && sizeof(ENVELOPEDKEYBLOB) == 376,
                  "ENVELOPEDKEYBLOB layout");
SKF_STATIC_ASSERT(offsetof(FILEATTRIBUTE, FileSize) == 32 && offsetof(FILEATTRIBUTE, ReadRights) == 36 &&
                      offsetof(FILEATTRIBUTE, WriteRights) == 40 && sizeof(FILEATTRIBUTE) == 44,
                  "FILEATTRIBUTE layout");

/** \} */

/**
 * \defgroup skf_rights Access rights and PIN types
 * \brief Who may read or write a file or create files in an application
 *        (an OR of the SECURE_ values), and the PIN types.
 *
 * A right is granted when the PIN it names is verified in the application:
 * SECURE_USER_ACCOUNT by the user PIN, SECURE_ADM_ACCOUNT by the
 * administrator PIN, SECURE_ANYONE_ACCOUNT always, SECURE_NEVER_ACCOUNT
 * never.
 * \{
 */
#define SECURE_NEVER_ACCOUNT 0x00000000 /**< Nobody. */
#define SECURE_ADM_ACCOUNT 0x00000001 /**< The administrator (administrator PIN verified). */
#define SECURE_USER_ACCOUNT 0x00000010 /**< The user (user PIN verified). */
#define SECURE_ANYONE_ACCOUNT 0x000000FF /**< Anyone. */
#define ADMIN_TYPE 0 /**< PIN type: the administrator PIN (also called SO PIN). */
#define USER_TYPE 1 /**< PIN type: the user PIN. */

/** \} */

/**
 * \defgroup skf_dev_states Device states and events
 * \brief The states SKF_GetDevState() reports and the events of
 *        SKF_WaitForDevEvent().
 * \{
 */
#define DEV_ABSENT_STATE 0x00000000 /**< The device is known but not present (unplugged). */
#define DEV_PRESENT_STATE 0x00000001 /**< The device is present. */
#define DEV_UNKNOW_STATE 0x00000002 /**< The driver does not know the device. */

/** \} */

/**
 * \defgroup skf_algorithms Algorithm identifiers
 * \brief The GM/T 0006 identifiers devices take, and two identifiers of
 *        this project for triple DES.
 *
 * The software token's session keys take the SM4 identifiers and the two
 * triple DES ones; SM1 and SSF33 give #SAR_NOTSUPPORTYETERR.  SGD_SM3,
 * SGD_SHA1 and SGD_SHA256 have the values saf.h gives them, so that both
 * headers can be included.
 * \{
 */
#define SGD_SM1_ECB 0x00000101 /**< SM1 in ECB mode. */
#define SGD_SM1_CBC 0x00000102 /**< SM1 in CBC mode. */
#define SGD_SM1_CFB 0x00000104 /**< SM1 in CFB mode. */
#define SGD_SM1_OFB 0x00000108 /**< SM1 in OFB mode. */
#define SGD_SM1_MAC 0x00000110 /**< SM1 CBC-MAC. */
#define SGD_SSF33_ECB 0x00000201 /**< SSF33 in ECB mode. */
#define SGD_SSF33_CBC 0x00000202 /**< SSF33 in CBC mode. */
#define SGD_SSF33_CFB 0x00000204 /**< SSF33 in CFB mode. */
#define SGD_SSF33_OFB 0x00000208 /**< SSF33 in OFB mode. */
#define SGD_SSF33_MAC 0x00000210 /**< SSF33 CBC-MAC. */
#define SGD_SM4_ECB 0x00000401 /**< SM4 in ECB mode (16-byte key and blocks). */
#define SGD_SM4_CBC 0x00000402 /**< SM4 in CBC mode. */
#define SGD_SM4_CFB 0x00000404 /**< SM4 in CFB mode. */
#define SGD_SM4_OFB 0x00000408 /**< SM4 in OFB mode. */
#define SGD_SM4_MAC 0x00000410 /**< SM4 CBC-MAC. */
/* Triple DES (DES-EDE3: a 24-byte key of three independent DES keys, parity
 * bits ignored; 8-byte blocks, so an 8-byte IV in CBC).  GM/T 0006 assigns
 * triple DES no identifier: these two are this project's extension, taken
 * by its software token (softskf) for session keys and handed unchanged to
 * whatever device the library drives, which may not know them. */
#define SKF_EXT_3DES_ECB 0x00002001 /**< Triple DES (24-byte key, 8-byte blocks) in ECB mode: this project's identifier, which other devices may not know. */
#define SKF_EXT_3DES_CBC 0x00002002 /**< Triple DES in CBC mode (8-byte IV): this project's identifier, which other devices may not know. */
#define SGD_RSA 0x00010000 /**< RSA. */
#define SGD_SM2 0x00020100   /**< The SM2 algorithm. */
#define SGD_SM2_1 0x00020200 /**< SM2 signature. */
#define SGD_SM2_2 0x00020400 /**< SM2 key exchange. */
#define SGD_SM2_3 0x00020800 /**< SM2 encryption. */
#define SGD_SM3 0x00000001 /**< SM3 (32-byte digest). */
#define SGD_SHA1 0x00000002 /**< SHA-1 (20-byte digest). */
#define SGD_SHA256 0x00000004 /**< SHA-256 (32-byte digest). */

/** \} */

/**
 * \defgroup skf_results Result codes
 * \brief The ULONG every SKF_ function returns: #SAR_OK or one of these
 *        GM/T 0016 codes (0x0A000001 on).
 *
 * The SAF library translates some of them into its own codes (see saf.h).
 * See \ref skf_common_results for the codes every function may give.
 * \{
 */
#define SAR_OK 0x00000000 /**< Success. */
#define SAR_FAIL 0x0A000001 /**< Failure (also: a signature does not verify, a device authentication is wrong). */
#define SAR_UNKNOWNERR 0x0A000002 /**< Unknown error. */
#define SAR_NOTSUPPORTYETERR 0x0A000003 /**< Function, algorithm or mode not supported. */
#define SAR_FILEERR 0x0A000004 /**< File operation error. */
#define SAR_INVALIDHANDLEERR 0x0A000005 /**< Invalid handle. */
#define SAR_INVALIDPARAMERR 0x0A000006 /**< Invalid parameter. */
#define SAR_READFILEERR 0x0A000007 /**< File read error. */
#define SAR_WRITEFILEERR 0x0A000008 /**< File write error. */
#define SAR_NAMELENERR 0x0A000009 /**< Name too long. */
#define SAR_KEYUSAGEERR 0x0A00000A /**< Wrong key usage. */
#define SAR_MODULUSLENERR 0x0A00000B /**< Modulus length not supported. */
#define SAR_NOTINITIALIZEERR 0x0A00000C /**< Not initialised (a cipher, hash or MAC not started, or the driver being unloaded). */
#define SAR_OBJERR 0x0A00000D /**< Object error. */
#define SAR_MEMORYERR 0x0A00000E /**< Out of memory. */
#define SAR_TIMEOUTERR 0x0A00000F /**< Time-out (SKF_LockDev()). */
#define SAR_INDATALENERR 0x0A000010 /**< Input data length wrong. */
#define SAR_INDATAERR 0x0A000011 /**< Input data wrong. */
#define SAR_GENRANDERR 0x0A000012 /**< Random generation failed. */
#define SAR_HASHOBJERR 0x0A000013 /**< Hash object error. */
#define SAR_HASHERR 0x0A000014 /**< Digest failed. */
#define SAR_GENRSAKEYERR 0x0A000015 /**< RSA key generation failed. */
#define SAR_RSAMODULUSLENERR 0x0A000016 /**< RSA modulus length wrong. */
#define SAR_CSPIMPRTPUBKEYERR 0x0A000017 /**< Public key import failed. */
#define SAR_RSAENCERR 0x0A000018 /**< RSA encryption failed. */
#define SAR_RSADECERR 0x0A000019 /**< RSA decryption failed. */
#define SAR_HASHNOTEQUALERR 0x0A00001A /**< Digests differ. */
#define SAR_KEYNOTFOUNTERR 0x0A00001B /**< Key not found. */
#define SAR_CERTNOTFOUNTERR 0x0A00001C /**< Certificate not found. */
#define SAR_NOTEXPORTERR 0x0A00001D /**< Object not exportable. */
#define SAR_DECRYPTPADERR 0x0A00001E /**< Padding wrong after decryption. */
#define SAR_MACLENERR 0x0A00001F /**< MAC length wrong. */
#define SAR_BUFFER_TOO_SMALL 0x0A000020 /**< Output buffer too small (the needed length is stored). */
#define SAR_KEYINFOTYPEERR 0x0A000021 /**< Key of the wrong type (e.g. an RSA operation on an ECC container). */
#define SAR_NOT_EVENTERR 0x0A000022 /**< No event (a device-event wait was cancelled). */
#define SAR_DEVICE_REMOVED 0x0A000023 /**< The device was removed. */
#define SAR_PIN_INCORRECT 0x0A000024 /**< PIN wrong (the tries left are stored). */
#define SAR_PIN_LOCKED 0x0A000025 /**< PIN locked (no try left). */
#define SAR_PIN_INVALID 0x0A000026 /**< PIN invalid. */
#define SAR_PIN_LEN_RANGE 0x0A000027 /**< PIN length out of range. */
#define SAR_USER_ALREADY_LOGGED_IN 0x0A000028 /**< User already logged in. */
#define SAR_USER_PIN_NOT_INITIALIZED 0x0A000029 /**< PIN not initialised. */
#define SAR_USER_TYPE_INVALID 0x0A00002A /**< PIN type invalid. */
#define SAR_APPLICATION_NAME_INVALID 0x0A00002B /**< Application name invalid. */
#define SAR_APPLICATION_EXISTS 0x0A00002C /**< Application exists already. */
#define SAR_USER_NOT_LOGGED_IN 0x0A00002D /**< PIN (or device authentication) needed and not verified. */
#define SAR_APPLICATION_NOT_EXISTS 0x0A00002E /**< Application does not exist. */
#define SAR_FILE_ALREADY_EXIST 0x0A00002F /**< File (or container) exists already. */
#define SAR_NO_ROOM 0x0A000030 /**< No storage space left. */
#define SAR_FILE_NOT_EXIST 0x0A000031 /**< File (or container) does not exist. */
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032 /**< The application holds the most containers it may. */

/** \} */

/**
 * \defgroup skf_key_constants Container types, padding and key usages
 * \brief The container types of SKF_GetContainerType(), the padding types
 *        of ::BLOCKCIPHERPARAM and the key usages of the vendor calls.
 * \{
 */
#define CONTAINER_TYPE_EMPTY 0 /**< The container holds no key pair. */
#define CONTAINER_TYPE_RSA 1 /**< The container holds RSA key pairs. */
#define CONTAINER_TYPE_ECC 2 /**< The container holds ECC (SM2) key pairs. */

/** \} */

/** \addtogroup skf_dev_states
 * \{
 */
#define DEV_EVENT_INSERTED 1 /**< A device was inserted (plugged). */
#define DEV_EVENT_REMOVED 2 /**< A device was removed (unplugged or deleted). */

/** \} */

/** \addtogroup skf_key_constants
 * \{
 */
#define SKF_NO_PADDING 0 /**< No padding: the data must be whole blocks. */
#define SKF_PKCS5_PADDING 1 /**< PKCS#5 padding (1 to a block of bytes, each holding the count). */

/* Key usages of the vendor decryption calls (SKF_ECCDecrypt, SKF_RSADecrypt,
 * SKF_RSAEncrypt, SKF_ECCPrvKeyDecryptEx): 2 selects the signing key pair,
 * any other value the encryption key pair. */
#define SKF_KEYUSAGE_ENCRYPT 1 /**< The encryption key pair (as any value but #SKF_KEYUSAGE_SIGN). */
#define SKF_KEYUSAGE_SIGN 2 /**< The signing key pair. */

/** \} */

/**
 * \defgroup skf_functions Functions of GM/T 0016
 * \brief Every function of the standard, as a driver exports it.
 *
 * The SAF library binds these and the \ref skf_vendor by name from each
 * driver it loads (\ref skf_pfn); a driver may lack some of them.  Output
 * buffers follow \ref skf_output_protocol, and \ref skf_common_results
 * lists the codes every function may give.
 * \{
 */

/**
 * \brief Marks the SKF_ declarations for export; empty unless the includer
 *        defines it.
 *
 * A driver defines SKF_API (for instance as a visibility attribute, or the
 * dllexport attribute on Windows) before including this header to export
 * the functions; its definitions carry #DEVAPI as the declarations do.  A
 * driver user leaves it undefined and resolves the functions at run time.
 */
#ifndef SKF_API
#define SKF_API
#endif

/* Functions of GM/T 0016. */
/**
 * \defgroup skf_fn_device Device management
 * \ingroup skf_functions
 * \brief Device events, connecting, device state, information and locking, and raw commands.
 * \{
 */
/**
 * \brief Waits until a device is inserted or removed.
 *
 * Blocks the calling thread until a device of the driver is inserted or
 * removed, then reports the device's name and the event.  The software token
 * compares the device states with those the previous event left (the first
 * wait takes the present states as its starting point) every 50 ms; a device
 * that is removed and plugged again reports its removal first.  The wait ends
 * with #SAR_NOT_EVENTERR when SKF_CancelWaitForDevEvent() is called.  There
 * is no length query: the name buffer is required.
 *
 * \param[out]    szDevName      Receives the device's name, NUL-terminated.
 * \param[in,out] pulDevNameLen  In: the size of szDevName; out: the name's
 *                               length with its NUL.
 * \param[out]    pulEvent       Receives #DEV_EVENT_INSERTED or
 *                               #DEV_EVENT_REMOVED.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL with the needed length stored
 *         (the software token has then consumed the event);
 *         #SAR_NOT_EVENTERR when the wait is cancelled;
 *         #SAR_NOTINITIALIZEERR when the driver is unloaded meanwhile.
 */
SKF_API ULONG DEVAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent);
/**
 * \brief Ends the waits of SKF_WaitForDevEvent() in progress.
 *
 * Every thread waiting in SKF_WaitForDevEvent() returns #SAR_NOT_EVENTERR;
 * without a waiter the call does nothing.
 *
 * \return #SAR_OK.
 */
SKF_API ULONG DEVAPI SKF_CancelWaitForDevEvent(void);
/**
 * \brief Lists the driver's devices.
 *
 * \param[in]     bPresent    #TRUE: only the devices present; #FALSE: every
 *                            device the driver knows.
 * \param[out]    szNameList  Receives the name list (see
 *                            \ref skf_output_protocol), or null to ask for its
 *                            length.
 * \param[in,out] pulSize     In: the size of szNameList; out: the list's
 *                            length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL.
 */
SKF_API ULONG DEVAPI SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG *pulSize);
/**
 * \brief Connects a device by its name and opens a device handle.
 *
 * \param[in]  szName  The device's name, as SKF_EnumDev() lists it.
 * \param[out] phDev   Receives the device handle.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR also for an unknown name;
 *         #SAR_DEVICE_REMOVED when the device is not present.
 */
SKF_API ULONG DEVAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE *phDev);
/**
 * \brief Disconnects a device handle.
 *
 * Releases the device lock the handle holds and closes the handle with every
 * application, container, key, hash and MAC handle opened under it.  Login
 * states are kept (see SKF_ClearSecureState()).
 *
 * \param[in] hDev  The device handle.
 * \return #SAR_OK; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_DisConnectDev(DEVHANDLE hDev);
/**
 * \brief The state of a device, by its name.
 *
 * \param[in]  szDevName    The device's name.
 * \param[out] pulDevState  Receives #DEV_PRESENT_STATE, #DEV_ABSENT_STATE or,
 *                          for a name the driver does not know,
 *                          #DEV_UNKNOW_STATE.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR.
 */
SKF_API ULONG DEVAPI SKF_GetDevState(LPSTR szDevName, ULONG *pulDevState);
/**
 * \brief Sets the device label (::DEVINFO Label).
 *
 * \param[in] hDev     The device handle.
 * \param[in] szLabel  The new label, at most 31 bytes.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for a null or too long label.
 */
SKF_API ULONG DEVAPI SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel);
/**
 * \brief Reads the device information record.
 *
 * \param[in]  hDev      The device handle.
 * \param[out] pDevInfo  Receives the ::DEVINFO record.
 * \return #SAR_OK.
 */
SKF_API ULONG DEVAPI SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO *pDevInfo);
/**
 * \brief Takes the device for this handle alone.
 *
 * While a handle holds the lock, other handles, threads and processes
 * calling SKF_LockDev() on the device wait.  Locking again with the handle
 * that holds the lock, from the same thread, succeeds at once (locks do not
 * nest: one SKF_UnlockDev() releases).
 *
 * \param[in] hDev       The device handle.
 * \param[in] ulTimeOut  The longest wait in milliseconds; 0xFFFFFFFF waits
 *                       without limit.
 * \return #SAR_OK; #SAR_TIMEOUTERR when the device is still held after
 *         ulTimeOut.
 */
SKF_API ULONG DEVAPI SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut);
/**
 * \brief Releases the device lock of SKF_LockDev().
 *
 * \param[in] hDev  The device handle.
 * \return #SAR_OK, also when the handle holds no lock; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_UnlockDev(DEVHANDLE hDev);
/**
 * \brief Sends a command APDU to the device and returns its response.
 *
 * The software token understands only GET CHALLENGE (00 84 00 00 Le, Le 0
 * meaning 256), which answers Le random bytes followed by 90 00 and makes
 * their first 8 bytes the challenge of SKF_DevAuth(); every other command is
 * answered with the status word 6D 00.  A length query runs the command too.
 *
 * \param[in]     hDev          The device handle.
 * \param[in]     pbCommand     The command APDU.
 * \param[in]     ulCommandLen  Its length, at least 4.
 * \param[out]    pbData        Receives the response with its status word,
 *                              or null to ask for its length.
 * \param[in,out] pulDataLen    In: the size of pbData; out: the response's
 *                              length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INVALIDPARAMERR for a command
 *         shorter than 4 bytes.
 */
SKF_API ULONG DEVAPI SKF_Transmit(DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen, BYTE *pbData,
                                  ULONG *pulDataLen);
/** \} */

/**
 * \defgroup skf_fn_access Access control
 * \ingroup skf_functions
 * \brief Device authentication, PINs and login states.
 * \{
 */
/**
 * \brief Replaces the device authentication key.
 *
 * Needs device authentication (SKF_DevAuth()) on the handle.
 *
 * \param[in] hDev        The device handle.
 * \param[in] pbKeyValue  The new key.
 * \param[in] ulKeyLen    Its length: 16 (an SM4 key).
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for another length;
 *         #SAR_USER_NOT_LOGGED_IN without device authentication.
 */
SKF_API ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen);
/**
 * \brief Device authentication: proves knowledge of the device
 *        authentication key.
 *
 * The caller takes a challenge with SKF_GenRandom() (its first 8 bytes) or
 * SKF_Transmit() (GET CHALLENGE), pads it with zero bytes to 16 and encrypts
 * it under the device authentication key with the algorithm of ::DEVINFO
 * DevAuthAlgId (SM4-ECB on the software token).  Success authenticates the
 * device handle, which SKF_CreateApplication(), SKF_DeleteApplication() and
 * SKF_ChangeDevAuthKey() need; a challenge serves one attempt.
 *
 * \param[in] hDev        The device handle.
 * \param[in] pbAuthData  The encrypted challenge.
 * \param[in] ulLen       Its length: 16.
 * \return #SAR_OK; #SAR_FAIL for a wrong value or when no challenge was
 *         taken; #SAR_INVALIDPARAMERR for another length.
 */
SKF_API ULONG DEVAPI SKF_DevAuth(DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen);
/**
 * \brief Changes a PIN of the application.
 *
 * The old PIN is verified first, with the retry counting of SKF_VerifyPIN().
 *
 * \param[in]  hApplication   The application handle.
 * \param[in]  ulPINType      #ADMIN_TYPE or #USER_TYPE.
 * \param[in]  szOldPin       The present PIN.
 * \param[in]  szNewPin       The new PIN (4 to 64 characters on the software
 *                            token).
 * \param[out] pulRetryCount  Receives the tries left (may be null on the
 *                            software token).
 * \return #SAR_OK; #SAR_PIN_INCORRECT; #SAR_PIN_LOCKED; #SAR_PIN_LEN_RANGE;
 *         #SAR_USER_TYPE_INVALID.
 */
SKF_API ULONG DEVAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                                   LPSTR szNewPin, ULONG *pulRetryCount);
/**
 * \brief The retry counters of a PIN.
 *
 * \param[in]  hApplication         The application handle.
 * \param[in]  ulPINType            #ADMIN_TYPE or #USER_TYPE.
 * \param[out] pulMaxRetryCount     Receives the tries a PIN has.
 * \param[out] pulRemainRetryCount  Receives the tries left (0: locked).
 * \param[out] pbDefaultPin         Receives #TRUE while the PIN is the one
 *                                  the application was made with.
 * \return #SAR_OK; #SAR_USER_TYPE_INVALID; #SAR_USER_PIN_NOT_INITIALIZED.
 */
SKF_API ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType,
                                    ULONG *pulMaxRetryCount, ULONG *pulRemainRetryCount,
                                    BOOL *pbDefaultPin);
/**
 * \brief Verifies a PIN, logging the application in.
 *
 * A right PIN resets its counter and grants the rights of its type in the
 * application (see \ref skf_rights); a wrong one takes a try.  On the software
 * token login states belong to the process and last until
 * SKF_ClearSecureState() (closing the application handle does not end them);
 * PINs have 4 to 64 characters and a PIN of another length is refused without
 * taking a try.
 *
 * \param[in]  hApplication   The application handle.
 * \param[in]  ulPINType      #ADMIN_TYPE or #USER_TYPE.
 * \param[in]  szPIN          The PIN.
 * \param[out] pulRetryCount  Receives the tries left (may be null on the
 *                            software token).
 * \return #SAR_OK; #SAR_PIN_INCORRECT; #SAR_PIN_LOCKED when no try is left;
 *         #SAR_PIN_LEN_RANGE; #SAR_USER_TYPE_INVALID.
 */
SKF_API ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                   ULONG *pulRetryCount);
/**
 * \brief Sets a new user PIN with the administrator PIN (also when the user
 *        PIN is locked).
 *
 * \param[in]  hApplication   The application handle.
 * \param[in]  szAdminPIN     The administrator PIN.
 * \param[in]  szNewUserPIN   The new user PIN.
 * \param[out] pulRetryCount  Receives the administrator PIN's tries left
 *                            (may be null on the software token).
 * \return #SAR_OK; #SAR_PIN_INCORRECT and #SAR_PIN_LOCKED for the
 *         administrator PIN; #SAR_PIN_LEN_RANGE.
 */
SKF_API ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                                    ULONG *pulRetryCount);
/**
 * \brief Logs the application out: ends its administrator and user login
 *        states.
 *
 * \param[in] hApplication  The application handle.
 * \return #SAR_OK; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION hApplication);
/** \} */

/**
 * \defgroup skf_fn_application Applications
 * \ingroup skf_functions
 * \brief Creating, listing, deleting, opening and closing applications.
 * \{
 */
/**
 * \brief Creates an application on the device, with its two PINs, and opens
 *        it.
 *
 * Needs device authentication (SKF_DevAuth()) on the handle, unless the
 * software token's device was made without it.
 *
 * \param[in]  hDev                  The device handle.
 * \param[in]  szAppName             The application's name, 1 to 32 bytes.
 * \param[in]  szAdminPin            The administrator PIN.
 * \param[in]  dwAdminPinRetryCount  Its tries, 1 to 255.
 * \param[in]  szUserPin             The user PIN.
 * \param[in]  dwUserPinRetryCount   Its tries, 1 to 255.
 * \param[in]  dwCreateFileRights    Who may create files: a
 *                                   \ref skf_rights "SECURE_" value.
 * \param[out] phApplication         Receives the application handle.
 * \return #SAR_OK; #SAR_APPLICATION_EXISTS; #SAR_APPLICATION_NAME_INVALID;
 *         #SAR_PIN_LEN_RANGE; #SAR_INVALIDPARAMERR also for a try count out
 *         of range; #SAR_USER_NOT_LOGGED_IN without device authentication.
 */
SKF_API ULONG DEVAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                           DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                           DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                           HAPPLICATION *phApplication);
/**
 * \brief Lists the applications of the device.
 *
 * \param[in]     hDev       The device handle.
 * \param[out]    szAppName  Receives the name list (see
 *                           \ref skf_output_protocol), or null to ask for its
 *                           length.
 * \param[in,out] pulSize    In: the size of szAppName; out: the list's
 *                           length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL.
 */
SKF_API ULONG DEVAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize);
/**
 * \brief Deletes an application with its files, containers and keys.
 *
 * Needs device authentication as SKF_CreateApplication() does.  Handles
 * opened on the application are closed and its login states end.
 *
 * \param[in] hDev       The device handle.
 * \param[in] szAppName  The application's name.
 * \return #SAR_OK; #SAR_APPLICATION_NOT_EXISTS; #SAR_USER_NOT_LOGGED_IN
 *         without device authentication.
 */
SKF_API ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName);
/**
 * \brief Opens an application by its name.
 *
 * \param[in]  hDev           The device handle.
 * \param[in]  szAppName      The application's name.
 * \param[out] phApplication  Receives the application handle.
 * \return #SAR_OK; #SAR_APPLICATION_NOT_EXISTS.
 */
SKF_API ULONG DEVAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName,
                                         HAPPLICATION *phApplication);
/**
 * \brief Closes an application handle with the container, key, hash and MAC
 *        handles opened under it (login states stay).
 *
 * \param[in] hApplication  The application handle.
 * \return #SAR_OK; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_CloseApplication(HAPPLICATION hApplication);
/** \} */

/**
 * \defgroup skf_fn_files Files
 * \ingroup skf_functions
 * \brief The files of an application.
 * \{
 */
/**
 * \brief Creates a file of a fixed size in the application.
 *
 * Needs the application's file-creation rights (see
 * SKF_CreateApplication()).  The file starts filled with zeros.
 *
 * \param[in] hApplication   The application handle.
 * \param[in] szFileName     The file's name, 1 to 32 bytes.
 * \param[in] ulFileSize     Its size in bytes (up to 16 MiB on the software
 *                           token).
 * \param[in] ulReadRights   Who may read it: a \ref skf_rights "SECURE_"
 *                           value.
 * \param[in] ulWriteRights  Who may write or delete it: a
 *                           \ref skf_rights "SECURE_" value.
 * \return #SAR_OK; #SAR_FILE_ALREADY_EXIST; #SAR_NAMELENERR; #SAR_NO_ROOM;
 *         #SAR_USER_NOT_LOGGED_IN without the rights.
 */
SKF_API ULONG DEVAPI SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                                    ULONG ulReadRights, ULONG ulWriteRights);
/**
 * \brief Deletes a file of the application (needs its write rights).
 *
 * \param[in] hApplication  The application handle.
 * \param[in] szFileName    The file's name.
 * \return #SAR_OK; #SAR_FILE_NOT_EXIST; #SAR_USER_NOT_LOGGED_IN without the
 *         rights.
 */
SKF_API ULONG DEVAPI SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName);
/**
 * \brief Lists the files of the application.
 *
 * \param[in]     hApplication  The application handle.
 * \param[out]    szFileList    Receives the name list (see
 *                              \ref skf_output_protocol), or null to ask for
 *                              its length.
 * \param[in,out] pulSize       In: the size of szFileList; out: the list's
 *                              length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL.
 */
SKF_API ULONG DEVAPI SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize);
/**
 * \brief The attributes of a file.
 *
 * \param[in]  hApplication  The application handle.
 * \param[in]  szFileName    The file's name.
 * \param[out] pFileInfo     Receives its ::FILEATTRIBUTE record.
 * \return #SAR_OK; #SAR_FILE_NOT_EXIST.
 */
SKF_API ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                                     FILEATTRIBUTE *pFileInfo);
/**
 * \brief Reads part of a file (needs its read rights).
 *
 * Reads ulSize bytes from ulOffset, or fewer when the file ends first.
 *
 * \param[in]     hApplication  The application handle.
 * \param[in]     szFileName    The file's name.
 * \param[in]     ulOffset      The first byte to read, at most the file size.
 * \param[in]     ulSize        The most bytes to read.
 * \param[out]    pbOutData     Receives the bytes, or null to ask for their
 *                              number.
 * \param[in,out] pulOutLen     In: the size of pbOutData; out: the bytes
 *                              read.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_FILE_NOT_EXIST;
 *         #SAR_INDATALENERR for an offset past the end;
 *         #SAR_USER_NOT_LOGGED_IN without the rights.
 */
SKF_API ULONG DEVAPI SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                  ULONG ulSize, BYTE *pbOutData, ULONG *pulOutLen);
/**
 * \brief Writes part of a file (needs its write rights).
 *
 * The file keeps its size: the bytes must lie within it.
 *
 * \param[in] hApplication  The application handle.
 * \param[in] szFileName    The file's name.
 * \param[in] ulOffset      The first byte to write.
 * \param[in] pbData        The bytes (may be null when ulSize is 0).
 * \param[in] ulSize        Their number.
 * \return #SAR_OK; #SAR_FILE_NOT_EXIST; #SAR_INDATALENERR when the bytes do
 *         not fit in the file; #SAR_USER_NOT_LOGGED_IN without the rights.
 */
SKF_API ULONG DEVAPI SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                   BYTE *pbData, ULONG ulSize);
/** \} */

/**
 * \defgroup skf_fn_containers Containers and certificates
 * \ingroup skf_functions
 * \brief The containers of an application and their certificates.
 * \{
 */
/**
 * \brief Creates an empty container in the application and opens it (needs
 *        the user PIN).
 *
 * \param[in]  hApplication     The application handle.
 * \param[in]  szContainerName  The container's name, 1 to 64 bytes.
 * \param[out] phContainer      Receives the container handle.
 * \return #SAR_OK; #SAR_FILE_ALREADY_EXIST; #SAR_NAMELENERR;
 *         #SAR_REACH_MAX_CONTAINER_COUNT; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                         HCONTAINER *phContainer);
/**
 * \brief Deletes a container with its keys and certificates (needs the user
 *        PIN).  Its open handles are closed.
 *
 * \param[in] hApplication     The application handle.
 * \param[in] szContainerName  The container's name.
 * \return #SAR_OK; #SAR_FILE_NOT_EXIST; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName);
/**
 * \brief Opens a container by its name.
 *
 * \param[in]  hApplication     The application handle.
 * \param[in]  szContainerName  The container's name.
 * \param[out] phContainer      Receives the container handle.
 * \return #SAR_OK; #SAR_FILE_NOT_EXIST for an unknown name.
 */
SKF_API ULONG DEVAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                       HCONTAINER *phContainer);
/**
 * \brief Closes a container handle.
 *
 * \param[in] hContainer  The container handle.
 * \return #SAR_OK; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_CloseContainer(HCONTAINER hContainer);
/**
 * \brief Lists the containers of the application.
 *
 * \param[in]     hApplication     The application handle.
 * \param[out]    szContainerName  Receives the name list (see
 *                                 \ref skf_output_protocol), or null to ask
 *                                 for its length.
 * \param[in,out] pulSize          In: the size of szContainerName; out: the
 *                                 list's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL.
 */
SKF_API ULONG DEVAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                       ULONG *pulSize);
/**
 * \brief The kind of key pairs a container holds.
 *
 * A container holds key pairs of one algorithm: its first key pair (generated
 * or imported) sets the type.
 *
 * \param[in]  hContainer        The container handle.
 * \param[out] pulContainerType  Receives #CONTAINER_TYPE_EMPTY,
 *                               #CONTAINER_TYPE_RSA or #CONTAINER_TYPE_ECC.
 * \return #SAR_OK.
 */
SKF_API ULONG DEVAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG *pulContainerType);
/**
 * \brief Stores a certificate in a container (needs the user PIN).
 *
 * Replaces the container's certificate of that usage.
 *
 * \param[in] hContainer  The container handle.
 * \param[in] bSignFlag   #TRUE: the signing certificate; #FALSE: the
 *                        encryption certificate.
 * \param[in] pbCert      The DER certificate.
 * \param[in] ulCertLen   Its length (up to 64 KiB on the software token).
 * \return #SAR_OK; #SAR_INDATAERR when the bytes are not one DER certificate;
 *         #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                           ULONG ulCertLen);
/**
 * \brief Reads a certificate of a container.
 *
 * \param[in]     hContainer  The container handle.
 * \param[in]     bSignFlag   #TRUE: the signing certificate; #FALSE: the
 *                            encryption certificate.
 * \param[out]    pbCert      Receives the DER certificate, or null to ask for
 *                            its length.
 * \param[in,out] pulCertLen  In: the size of pbCert; out: the certificate's
 *                            length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_CERTNOTFOUNTERR when the
 *         container has no such certificate.
 */
SKF_API ULONG DEVAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                           ULONG *pulCertLen);
/** \} */

/**
 * \defgroup skf_fn_rsa Random numbers and RSA
 * \ingroup skf_functions
 * \brief Random numbers, RSA key pairs, signatures, raw operations and session-key export.
 * \{
 */
/**
 * \brief Random bytes from the device.
 *
 * On the software token the first 8 bytes (when ulRandomLen is at least 8)
 * also become the challenge of the next SKF_DevAuth() on the handle.
 *
 * \param[in]  hDev         The device handle.
 * \param[out] pbRandom     Receives ulRandomLen random bytes.
 * \param[in]  ulRandomLen  Their number, at least 1.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for a length of 0.
 */
SKF_API ULONG DEVAPI SKF_GenRandom(DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen);
/**
 * \brief Generates an RSA key pair outside every container and returns it in
 *        plain form.
 *
 * \param[in]  hDev       The device handle.
 * \param[in]  ulBitsLen  The modulus length: 1024 or 2048.
 * \param[out] pBlob      Receives the key pair.
 * \return #SAR_OK; #SAR_MODULUSLENERR for another length;
 *         #SAR_GENRSAKEYERR.
 */
SKF_API ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB *pBlob);
/**
 * \brief Generates the signing RSA key pair of a container (needs the user
 *        PIN).
 *
 * The private key never leaves the device; an earlier signing key pair is
 * replaced.
 *
 * \param[in]  hContainer  The container handle.
 * \param[in]  ulBitsLen   The modulus length: 1024 or 2048.
 * \param[out] pBlob       Receives the public key.
 * \return #SAR_OK; #SAR_MODULUSLENERR; #SAR_KEYINFOTYPEERR for a container
 *         that holds ECC keys; #SAR_GENRSAKEYERR; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen,
                                       RSAPUBLICKEYBLOB *pBlob);
/**
 * \brief Imports a wrapped RSA key pair as the encryption key pair of a
 *        container (needs the user PIN).
 *
 * The key pair (a DER RSAPrivateKey, padded to whole blocks) is encrypted
 * under a symmetric key, which is RSA-encrypted (PKCS#1 v1.5) to the
 * container's signing public key.
 *
 * \param[in] hContainer          The container handle; it must hold an RSA
 *                                signing key pair.
 * \param[in] ulSymAlgId          The symmetric algorithm of pbEncryptedData
 *                                (the software token: #SGD_SM4_ECB).
 * \param[in] pbWrappedKey        The wrapped symmetric key.
 * \param[in] ulWrappedKeyLen     Its length (the modulus length).
 * \param[in] pbEncryptedData     The encrypted key pair.
 * \param[in] ulEncryptedDataLen  Its length, a multiple of the block length.
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another algorithm;
 *         #SAR_INDATALENERR; #SAR_INDATAERR when the data does not decrypt to
 *         a key pair; #SAR_MODULUSLENERR for a key of another size than 1024
 *         or 2048 bits; #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an
 *         RSA signing key pair; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId,
                                          BYTE *pbWrappedKey, ULONG ulWrappedKeyLen,
                                          BYTE *pbEncryptedData, ULONG ulEncryptedDataLen);
/**
 * \brief Signs data with the signing RSA key of a container (PKCS#1 v1.5,
 *        block type 1; needs the user PIN).
 *
 * The data is padded and signed as given: for a standard signature it is the
 * DER DigestInfo of the digest.
 *
 * \param[in]     hContainer   The container handle.
 * \param[in]     pbData       The data to sign.
 * \param[in]     ulDataLen    Its length, at most the modulus length - 11.
 * \param[out]    pbSignature  Receives the signature (the modulus length), or
 *                             null to ask for its length (no PIN needed).
 * \param[in,out] pulSignLen   In: the size of pbSignature; out: the
 *                             signature's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for too long
 *         data; #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an RSA
 *         signing key; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_RSASignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                                     BYTE *pbSignature, ULONG *pulSignLen);
/**
 * \brief Verifies a PKCS#1 v1.5 RSA signature with a given public key.
 *
 * \param[in] hDev            The device handle.
 * \param[in] pRSAPubKeyBlob  The public key.
 * \param[in] pbData          The data that was signed (as SKF_RSASignData()
 *                            took it).
 * \param[in] ulDataLen       Its length.
 * \param[in] pbSignature     The signature.
 * \param[in] ulSignLen       Its length (the modulus length).
 * \return #SAR_OK when the signature verifies; #SAR_FAIL when it does not;
 *         #SAR_INVALIDPARAMERR for an unusable key.
 */
SKF_API ULONG DEVAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbData,
                                   ULONG ulDataLen, BYTE *pbSignature, ULONG ulSignLen);
/**
 * \brief Generates a session key and returns it encrypted to an RSA public
 *        key (PKCS#1 v1.5), with a handle to use it.
 *
 * \param[in]     hContainer    The container handle (the key belongs to its
 *                              application).
 * \param[in]     ulAlgId       The session key's algorithm (see
 *                              \ref skf_algorithms).
 * \param[in]     pPubKey       The public key to encrypt to.
 * \param[out]    pbData        Receives the encrypted key (the modulus
 *                              length), or null to ask for its length (no key
 *                              is made).
 * \param[in,out] pulDataLen    In: the size of pbData; out: its length.
 * \param[out]    phSessionKey  Receives the session key handle (close it with
 *                              SKF_CloseHandle()).
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_NOTSUPPORTYETERR for another
 *         algorithm; #SAR_INVALIDPARAMERR for an unusable key;
 *         #SAR_RSAENCERR.
 */
SKF_API ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                             RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData,
                                             ULONG *pulDataLen, HANDLE *phSessionKey);
/**
 * \brief The raw RSA public-key operation (m<sup>e</sup> mod n, no padding)
 *        with a given public key.
 *
 * \param[in]     hDev            The device handle.
 * \param[in]     pRSAPubKeyBlob  The public key.
 * \param[in]     pbInput         The input, as long as the modulus.
 * \param[in]     ulInputLen      Its length.
 * \param[out]    pbOutput        Receives the result (the modulus length), or
 *                                null to ask for its length.
 * \param[in,out] pulOutputLen    In: the size of pbOutput; out: its length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for another
 *         input length; #SAR_INVALIDPARAMERR for an unusable key;
 *         #SAR_RSAENCERR for an input not below the modulus.
 */
SKF_API ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                               BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                               ULONG *pulOutputLen);
/**
 * \brief The raw RSA private-key operation (c<sup>d</sup> mod n, no padding)
 *        with a given key pair in plain form.
 *
 * \param[in]     hDev            The device handle.
 * \param[in]     pRSAPriKeyBlob  The key pair; an inconsistent one is refused.
 * \param[in]     pbInput         The input, as long as the modulus.
 * \param[in]     ulInputLen      Its length.
 * \param[out]    pbOutput        Receives the result (the modulus length), or
 *                                null to ask for its length.
 * \param[in,out] pulOutputLen    In: the size of pbOutput; out: its length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for another
 *         input length; #SAR_INVALIDPARAMERR for an unusable key;
 *         #SAR_RSADECERR.
 */
SKF_API ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB *pRSAPriKeyBlob,
                                               BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                               ULONG *pulOutputLen);
/** \} */

/**
 * \defgroup skf_fn_ecc SM2
 * \ingroup skf_functions
 * \brief SM2 key pairs, signatures, encryption, session-key export and key exchange.
 * \{
 */
/**
 * \brief Generates the signing SM2 key pair of a container (needs the user
 *        PIN).
 *
 * The private key never leaves the device; an earlier signing key pair is
 * replaced.
 *
 * \param[in]  hContainer  The container handle.
 * \param[in]  ulAlgId     #SGD_SM2_1 (the software token also takes
 *                         #SGD_SM2).
 * \param[out] pBlob       Receives the public key.
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another algorithm;
 *         #SAR_KEYINFOTYPEERR for a container that holds RSA keys;
 *         #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId,
                                       ECCPUBLICKEYBLOB *pBlob);
/**
 * \brief Imports an enveloped SM2 key pair as the encryption key pair of a
 *        container (needs the user PIN).
 *
 * The symmetric key of the envelope is decrypted with the container's signing
 * private key, the private key with the symmetric key; the public key must
 * belong to the private key.
 *
 * \param[in] hContainer         The container handle; it must hold an SM2
 *                               signing key pair.
 * \param[in] pEnvelopedKeyBlob  The enveloped key pair.
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another symmetric algorithm than
 *         #SGD_SM4_ECB; #SAR_INVALIDPARAMERR for other ulBits or CipherLen
 *         values; #SAR_INDATAERR when the envelope does not open or the keys
 *         do not match; #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an
 *         SM2 signing key pair; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER hContainer,
                                          PENVELOPEDKEYBLOB pEnvelopedKeyBlob);
/**
 * \brief Signs a digest with the signing SM2 key of a container (needs the
 *        user PIN).
 *
 * The input is the 32-byte digest e = SM3(Z ‖ M) of the message with the
 * signer's Z value (SKF_DigestInit() with the public key and the signer's ID
 * computes it).
 *
 * \param[in]  hContainer  The container handle.
 * \param[in]  pbData      The digest.
 * \param[in]  ulDataLen   Its length: 32.
 * \param[out] pSignature  Receives the signature.
 * \return #SAR_OK; #SAR_INDATALENERR for another length;
 *         #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an SM2 signing
 *         key; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                                     PECCSIGNATUREBLOB pSignature);
/**
 * \brief Verifies an SM2 signature of a digest with a given public key.
 *
 * \param[in] hDev            The device handle.
 * \param[in] pECCPubKeyBlob  The public key.
 * \param[in] pbData          The 32-byte digest e (as SKF_ECCSignData() took
 *                            it).
 * \param[in] ulDataLen       Its length: 32.
 * \param[in] pSignature      The signature.
 * \return #SAR_OK when the signature verifies; #SAR_FAIL when it does not;
 *         #SAR_INDATALENERR for another length; #SAR_INVALIDPARAMERR for a
 *         key that is not a point of the curve.
 */
SKF_API ULONG DEVAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                                   ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
/**
 * \brief Generates a session key and returns it SM2-encrypted to a public
 *        key, with a handle to use it.
 *
 * \param[in]     hContainer    The container handle (the key belongs to its
 *                              application).
 * \param[in]     ulAlgId       The session key's algorithm (see
 *                              \ref skf_algorithms).
 * \param[in]     pPubKey       The public key to encrypt to.
 * \param[in,out] pData         Receives the encrypted key; room and CipherLen
 *                              as \ref skf_output_protocol says (16 bytes of
 *                              Cipher for SM4, 24 for triple DES).
 * \param[out]    phSessionKey  Receives the session key handle (close it with
 *                              SKF_CloseHandle()).
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL (no key is made);
 *         #SAR_NOTSUPPORTYETERR for another algorithm; #SAR_INVALIDPARAMERR
 *         for an unusable key.
 */
SKF_API ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                             ECCPUBLICKEYBLOB *pPubKey, PECCCIPHERBLOB pData,
                                             HANDLE *phSessionKey);
/**
 * \brief SM2 encryption with a given public key.
 *
 * \param[in]     hDev            The device handle.
 * \param[in]     pECCPubKeyBlob  The public key.
 * \param[in]     pbPlainText     The plaintext.
 * \param[in]     ulPlainTextLen  Its length, at least 1.
 * \param[in,out] pCipherText     Receives the ciphertext; room and CipherLen
 *                                as \ref skf_output_protocol says.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INVALIDPARAMERR for an
 *         unusable key or an empty plaintext.
 */
SKF_API ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                       BYTE *pbPlainText, ULONG ulPlainTextLen,
                                       PECCCIPHERBLOB pCipherText);
/**
 * \brief SM2 decryption with a given private key.
 *
 * \param[in]     hDev             The device handle.
 * \param[in]     pECCPriKeyBlob   The private key.
 * \param[in]     pCipherText      The ciphertext (#ECCCIPHERBLOB_HEADER_LEN +
 *                                 CipherLen bytes).
 * \param[out]    pbPlainText      Receives the plaintext (CipherLen bytes), or
 *                                 null to ask for its length.
 * \param[in,out] pulPlainTextLen  In: the size of pbPlainText; out: the
 *                                 plaintext's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATAERR when the ciphertext
 *         is malformed or does not decrypt (C3 differs);
 *         #SAR_INVALIDPARAMERR for an unusable key.
 */
SKF_API ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob,
                                       PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                       ULONG *pulPlainTextLen);
/**
 * \brief Signs a 32-byte digest with a given SM2 private key.
 *
 * \param[in]  hDev            The device handle.
 * \param[in]  pECCPriKeyBlob  The private key.
 * \param[in]  pbData          The digest e (see SKF_ECCSignData()).
 * \param[in]  ulDataLen       Its length: 32.
 * \param[out] pSignature      Receives the signature.
 * \return #SAR_OK; #SAR_INDATALENERR for another length;
 *         #SAR_INVALIDPARAMERR for an unusable key.
 */
SKF_API ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, BYTE *pbData,
                                    ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
/**
 * \brief Verifies an SM2 signature with a given public key; the same check
 *        as SKF_ECCVerify().
 *
 * \param[in] hDev            The device handle.
 * \param[in] pECCPubKeyBlob  The public key.
 * \param[in] pbData          The 32-byte digest e.
 * \param[in] ulDataLen       Its length: 32.
 * \param[in] pSignature      The signature.
 * \return #SAR_OK when the signature verifies; #SAR_FAIL when it does not;
 *         #SAR_INDATALENERR; #SAR_INVALIDPARAMERR.
 */
SKF_API ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                      BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
/**
 * \brief SM2 key exchange, initiator's first step: makes the initiator's
 *        temporary key pair.
 *
 * Uses the container's encryption key pair (needs the user PIN).  The
 * temporary public key goes to the responder, whose answer
 * SKF_GenerateKeyWithECC() completes on the agreement handle.
 *
 * \param[in]  hContainer          The initiator's container handle.
 * \param[in]  ulAlgId             The algorithm of the session key to agree
 *                                 (see \ref skf_algorithms).
 * \param[out] pTempECCPubKeyBlob  Receives the temporary public key.
 * \param[in]  pbID                The initiator's ID.
 * \param[in]  ulIDLen             Its length, 1 to 128.
 * \param[out] phAgreementHandle   Receives the agreement handle (close it
 *                                 with SKF_CloseHandle()).
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another algorithm;
 *         #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an SM2 encryption
 *         key pair; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                                      ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                      BYTE *pbID, ULONG ulIDLen,
                                                      HANDLE *phAgreementHandle);
/**
 * \brief SM2 key exchange, responder's step: makes the responder's temporary
 *        key pair and the agreed session key.
 *
 * Uses the container's encryption key pair (needs the user PIN).
 *
 * \param[in]  hContainer                 The responder's container handle.
 * \param[in]  ulAlgId                    The session key's algorithm.
 * \param[in]  pSponsorECCPubKeyBlob      The initiator's encryption public
 *                                        key.
 * \param[in]  pSponsorTempECCPubKeyBlob  The initiator's temporary public key.
 * \param[out] pTempECCPubKeyBlob         Receives the responder's temporary
 *                                        public key, for the initiator.
 * \param[in]  pbID                       The responder's ID.
 * \param[in]  ulIDLen                    Its length, 1 to 128.
 * \param[in]  pbSponsorID                The initiator's ID.
 * \param[in]  ulSponsorIDLen             Its length, 1 to 128.
 * \param[out] phKeyHandle                Receives the session key handle.
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR; #SAR_INVALIDPARAMERR for an
 *         unusable key; #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an
 *         SM2 encryption key pair; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_GenerateAgreementDataAndKeyWithECC(HANDLE hContainer, ULONG ulAlgId,
                                                            ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob,
                                                            ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob,
                                                            ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                            BYTE *pbID, ULONG ulIDLen,
                                                            BYTE *pbSponsorID, ULONG ulSponsorIDLen,
                                                            HANDLE *phKeyHandle);
/**
 * \brief SM2 key exchange, initiator's last step: the agreed session key.
 *
 * Needs the user PIN of the initiator's application.  The agreement handle
 * stays open until SKF_CloseHandle().
 *
 * \param[in]  hAgreementHandle    The handle of
 *                                 SKF_GenerateAgreementDataWithECC().
 * \param[in]  pECCPubKeyBlob      The responder's encryption public key.
 * \param[in]  pTempECCPubKeyBlob  The responder's temporary public key.
 * \param[in]  pbID                The responder's ID.
 * \param[in]  ulIDLen             Its length, 1 to 128.
 * \param[out] phKeyHandle         Receives the session key handle.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for an unusable key;
 *         #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_GenerateKeyWithECC(HANDLE hAgreementHandle,
                                            ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                            ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                            ULONG ulIDLen, HANDLE *phKeyHandle);
/** \} */

/**
 * \defgroup skf_fn_symmetric Public keys, session keys and ciphers
 * \ingroup skf_functions
 * \brief Reading public keys, importing and setting session keys, symmetric encryption and decryption.
 * \{
 */
/**
 * \brief Reads a public key of a container.
 *
 * The result is an ::RSAPUBLICKEYBLOB or an ::ECCPUBLICKEYBLOB, as the
 * container's type says.
 *
 * \param[in]     hContainer  The container handle.
 * \param[in]     bSignFlag   #TRUE: the signing key; #FALSE: the encryption
 *                            key.
 * \param[out]    pbBlob      Receives the record, or null to ask for its
 *                            length.
 * \param[in,out] pulBlobLen  In: the size of pbBlob; out: the record's length
 *                            (268 or 132).
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_KEYNOTFOUNTERR when the
 *         container has no such key.
 */
SKF_API ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob,
                                         ULONG *pulBlobLen);
/**
 * \brief Imports a session key encrypted to the container's encryption key
 *        (needs the user PIN).
 *
 * For an RSA container the wrapped key is a PKCS#1 v1.5 ciphertext; for an
 * ECC container it is an ::ECCCIPHERBLOB (#ECCCIPHERBLOB_HEADER_LEN +
 * CipherLen bytes, no alignment needed).  The decrypted key must have the
 * algorithm's key length.
 *
 * \param[in]  hContainer    The container handle.
 * \param[in]  ulAlgId       The session key's algorithm (see
 *                           \ref skf_algorithms).
 * \param[in]  pbWrapedData  The wrapped key.
 * \param[in]  ulWrapedLen   Its length.
 * \param[out] phKey         Receives the session key handle.
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another algorithm;
 *         #SAR_INDATALENERR, #SAR_INDATAERR, #SAR_RSADECERR when the key does
 *         not unwrap; #SAR_KEYNOTFOUNTERR for an empty container;
 *         #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE *pbWrapedData,
                                          ULONG ulWrapedLen, HANDLE *phKey);
/**
 * \brief Makes a session key handle from a plain key.
 *
 * \param[in]  hDev     The device handle.
 * \param[in]  pbKey    The key: as many bytes as the algorithm's key takes
 *                      (16 for SM4, 24 for triple DES).
 * \param[in]  ulAlgID  The algorithm (see \ref skf_algorithms).
 * \param[out] phKey    Receives the session key handle.
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another algorithm.
 */
SKF_API ULONG DEVAPI SKF_SetSymmKey(DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID, HANDLE *phKey);
/**
 * \brief Starts an encryption with a session key.
 *
 * Starts again when an operation of the key is in progress.  The software
 * token takes the SM4 modes (CFB and OFB with 128-bit feedback) and triple
 * DES ECB and CBC.
 *
 * \param[in] hKey          The session key handle.
 * \param[in] EncryptParam  The IV, padding and feedback (::BLOCKCIPHERPARAM,
 *                          passed by value).
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for a wrong IV length or padding
 *         type; #SAR_NOTSUPPORTYETERR for another feedback length or a MAC
 *         identifier.
 */
SKF_API ULONG DEVAPI SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
/**
 * \brief Encrypts data in one step and ends the encryption.
 *
 * Without padding in ECB and CBC the data must be whole blocks.  A length
 * query or too small a buffer leaves the encryption as it was.
 *
 * \param[in]     hKey             The session key handle.
 * \param[in]     pbData           The plaintext.
 * \param[in]     ulDataLen        Its length.
 * \param[out]    pbEncryptedData  Receives the ciphertext, or null to ask for
 *                                 its length.
 * \param[in,out] pulEncryptedLen  In: the size of pbEncryptedData; out: the
 *                                 ciphertext's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for data that
 *         is not whole blocks; #SAR_NOTINITIALIZEERR when no encryption was
 *         started.
 */
SKF_API ULONG DEVAPI SKF_Encrypt(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                                 ULONG *pulEncryptedLen);
/**
 * \brief Encrypts a part of the data.
 *
 * Returns the ciphertext of the whole blocks so far (exactly; the rest waits
 * for the next part or SKF_EncryptFinal()).
 *
 * \param[in]     hKey             The session key handle.
 * \param[in]     pbData           The next part of the plaintext.
 * \param[in]     ulDataLen        Its length.
 * \param[out]    pbEncryptedData  Receives the ciphertext, or null to ask for
 *                                 its length.
 * \param[in,out] pulEncryptedLen  In: the size of pbEncryptedData; out: the
 *                                 ciphertext's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_NOTINITIALIZEERR.
 */
SKF_API ULONG DEVAPI SKF_EncryptUpdate(HANDLE hKey, BYTE *pbData, ULONG ulDataLen,
                                       BYTE *pbEncryptedData, ULONG *pulEncryptedLen);
/**
 * \brief Ends a multi-part encryption: the last block, with the padding.
 *
 * \param[in]     hKey                 The session key handle.
 * \param[out]    pbEncryptedData      Receives the rest of the ciphertext, or
 *                                     null to ask for its length.
 * \param[in,out] pulEncryptedDataLen  In: the size of pbEncryptedData; out:
 *                                     its length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR when, without
 *         padding, the data was not whole blocks; #SAR_NOTINITIALIZEERR.
 */
SKF_API ULONG DEVAPI SKF_EncryptFinal(HANDLE hKey, BYTE *pbEncryptedData,
                                      ULONG *pulEncryptedDataLen);
/**
 * \brief Starts a decryption with a session key (as SKF_EncryptInit()).
 *
 * \param[in] hKey          The session key handle.
 * \param[in] DecryptParam  The IV, padding and feedback (::BLOCKCIPHERPARAM,
 *                          passed by value).
 * \return #SAR_OK; #SAR_INVALIDPARAMERR; #SAR_NOTSUPPORTYETERR.
 */
SKF_API ULONG DEVAPI SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam);
/**
 * \brief Decrypts data in one step and ends the decryption.
 *
 * A length query or too small a buffer leaves the decryption as it was.
 *
 * \param[in]     hKey            The session key handle.
 * \param[in]     pbEncryptedData The ciphertext.
 * \param[in]     ulEncryptedLen  Its length.
 * \param[out]    pbData          Receives the plaintext, or null to ask for
 *                                its length.
 * \param[in,out] pulDataLen      In: the size of pbData; out: the
 *                                plaintext's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for a ciphertext
 *         that is not whole blocks; #SAR_DECRYPTPADERR for wrong padding;
 *         #SAR_NOTINITIALIZEERR when no decryption was started.
 */
SKF_API ULONG DEVAPI SKF_Decrypt(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                                 BYTE *pbData, ULONG *pulDataLen);
/**
 * \brief Decrypts a part of the ciphertext.
 *
 * With padding the last whole block is held back until the next part or
 * SKF_DecryptFinal().
 *
 * \param[in]     hKey            The session key handle.
 * \param[in]     pbEncryptedData The next part of the ciphertext.
 * \param[in]     ulEncryptedLen  Its length.
 * \param[out]    pbData          Receives the plaintext, or null to ask for
 *                                its length.
 * \param[in,out] pulDataLen      In: the size of pbData; out: the
 *                                plaintext's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_NOTINITIALIZEERR.
 */
SKF_API ULONG DEVAPI SKF_DecryptUpdate(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                                       BYTE *pbData, ULONG *pulDataLen);
/**
 * \brief Ends a multi-part decryption: the rest of the plaintext, the padding
 *        checked and removed.
 *
 * \param[in]     hKey                 The session key handle.
 * \param[out]    pbDecryptedData      Receives the rest of the plaintext, or
 *                                     null to ask for its length.
 * \param[in,out] pulDecryptedDataLen  In: the size of pbDecryptedData; out:
 *                                     its length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_DECRYPTPADERR;
 *         #SAR_INDATALENERR; #SAR_NOTINITIALIZEERR.
 */
SKF_API ULONG DEVAPI SKF_DecryptFinal(HANDLE hKey, BYTE *pbDecryptedData,
                                      ULONG *pulDecryptedDataLen);
/** \} */

/**
 * \defgroup skf_fn_digest Digests, MACs and handles
 * \ingroup skf_functions
 * \brief Digests, CBC-MACs and closing the handles of keys, hashes, MACs and key agreements.
 * \{
 */
/**
 * \brief Starts a digest.
 *
 * With #SGD_SM3 and a public key, the signer's Z value (from the public key
 * and the ID) is digested first, so that the result is the e that
 * SKF_ECCSignData() and SKF_ECCVerify() take.
 *
 * \param[in]  hDev     The device handle.
 * \param[in]  ulAlgID  #SGD_SM3, #SGD_SHA1 or #SGD_SHA256.
 * \param[in]  pPubKey  The signer's SM2 public key, or null for a plain
 *                      digest.
 * \param[in]  pucID    The signer's ID (with pPubKey; e.g.
 *                      "1234567812345678").
 * \param[in]  ulIDLen  Its length (at least 1 with pPubKey).
 * \param[out] phHash   Receives the hash handle (close it with
 *                      SKF_CloseHandle()).
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for another algorithm;
 *         #SAR_INVALIDPARAMERR for a missing ID or an unusable key.
 */
SKF_API ULONG DEVAPI SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey,
                                    BYTE *pucID, ULONG ulIDLen, HANDLE *phHash);
/**
 * \brief Digests data in one step and ends the digest.
 *
 * \param[in]     hHash       The hash handle.
 * \param[in]     pbData      The data (may be null when ulDataLen is 0).
 * \param[in]     ulDataLen   Its length.
 * \param[out]    pbHashData  Receives the digest, or null to ask for its
 *                            length (the data is not digested then).
 * \param[in,out] pulHashLen  In: the size of pbHashData; out: the digest's
 *                            length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_NOTINITIALIZEERR for a digest
 *         that has ended.
 */
SKF_API ULONG DEVAPI SKF_Digest(HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData,
                                ULONG *pulHashLen);
/**
 * \brief Digests a part of the data.
 *
 * \param[in] hHash      The hash handle.
 * \param[in] pbData     The next part (may be null when ulDataLen is 0).
 * \param[in] ulDataLen  Its length.
 * \return #SAR_OK; #SAR_NOTINITIALIZEERR for a digest that has ended.
 */
SKF_API ULONG DEVAPI SKF_DigestUpdate(HANDLE hHash, BYTE *pbData, ULONG ulDataLen);
/**
 * \brief Ends a multi-part digest and returns the digest.
 *
 * \param[in]     hHash       The hash handle.
 * \param[out]    pHashData   Receives the digest, or null to ask for its
 *                            length.
 * \param[in,out] pulHashLen  In: the size of pHashData; out: the digest's
 *                            length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_NOTINITIALIZEERR for a digest
 *         that has ended.
 */
SKF_API ULONG DEVAPI SKF_DigestFinal(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen);
/**
 * \brief Starts a CBC-MAC with a session key.
 *
 * The MAC is the last block of the CBC encryption of the data (16 bytes for
 * SM4; the software token takes SM4 keys only).
 *
 * \param[in]  hKey       The session key handle.
 * \param[in]  pMacParam  The IV (IVLen 0 for a zero IV, or 16) and the
 *                        padding type.
 * \param[out] phMac      Receives the MAC handle (close it with
 *                        SKF_CloseHandle()).
 * \return #SAR_OK; #SAR_NOTSUPPORTYETERR for a triple DES key;
 *         #SAR_INVALIDPARAMERR.
 */
SKF_API ULONG DEVAPI SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac);
/**
 * \brief Computes the MAC of data in one step and ends the MAC.
 *
 * \param[in]     hMac       The MAC handle.
 * \param[in]     pbData     The data: without padding, whole blocks and not
 *                           empty.
 * \param[in]     ulDataLen  Its length.
 * \param[out]    pbMacData  Receives the MAC, or null to ask for its length.
 * \param[in,out] pulMacLen  In: the size of pbMacData; out: the MAC's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR;
 *         #SAR_NOTINITIALIZEERR for a MAC that has ended.
 */
SKF_API ULONG DEVAPI SKF_Mac(HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData,
                             ULONG *pulMacLen);
/**
 * \brief Adds a part of the data to a MAC.
 *
 * \param[in] hMac       The MAC handle.
 * \param[in] pbData     The next part.
 * \param[in] ulDataLen  Its length.
 * \return #SAR_OK; #SAR_NOTINITIALIZEERR for a MAC that has ended.
 */
SKF_API ULONG DEVAPI SKF_MacUpdate(HANDLE hMac, BYTE *pbData, ULONG ulDataLen);
/**
 * \brief Ends a multi-part MAC and returns the MAC.
 *
 * \param[in]     hMac           The MAC handle.
 * \param[out]    pbMacData      Receives the MAC, or null to ask for its
 *                               length.
 * \param[in,out] pulMacDataLen  In: the size of pbMacData; out: the MAC's
 *                               length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR when, without
 *         padding, the data was empty or not whole blocks;
 *         #SAR_NOTINITIALIZEERR.
 */
SKF_API ULONG DEVAPI SKF_MacFinal(HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen);
/**
 * \brief Closes a session key, hash, MAC or key agreement handle.
 *
 * Device, application and container handles have their own close functions.
 *
 * \param[in] hHandle  The handle.
 * \return #SAR_OK; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_CloseHandle(HANDLE hHandle);

/** \} */
/** \} */

/**
 * \defgroup skf_vendor Vendor extensions
 * \brief Functions some drivers export beside the standard's.
 *
 * The standard gives them no signature; these are the argument lists the
 * SAF library calls them with and the software token implements.  Which
 * driver families the library binds each one for is decided by the
 * driver's configured flag.
 * \{
 */
/**
 * \brief PKCS#1 v1.5 (block type 2) encryption with a given RSA public key.
 *
 * \param[in]     hDev            The device handle.
 * \param[in]     pRSAPubKeyBlob  The public key.
 * \param[in]     pbInput         The plaintext.
 * \param[in]     ulInputLen      Its length, 1 to the modulus length - 11.
 * \param[out]    pbOutput        Receives the ciphertext (the modulus length),
 *                                or null to ask for its length.
 * \param[in,out] pulOutputLen    In: the size of pbOutput; out: its length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for too long a
 *         plaintext; #SAR_INVALIDPARAMERR for an unusable key;
 *         #SAR_RSAENCERR.
 */
SKF_API ULONG DEVAPI SKF_ExtRSAEncrypt(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                       BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                       ULONG *pulOutputLen);
/**
 * \brief PKCS#1 v1.5 encryption with a public key of a container.
 *
 * \param[in]     hContainer    The container handle.
 * \param[in]     pbInput       The plaintext.
 * \param[in]     ulInputLen    Its length, 1 to the modulus length - 11.
 * \param[out]    pbOutput      Receives the ciphertext (the modulus length),
 *                              or null to ask for its length.
 * \param[in,out] pulOutputLen  In: the size of pbOutput; out: its length.
 * \param[in]     ulKeyUsage    #SKF_KEYUSAGE_SIGN: the signing key; any other
 *                              value: the encryption key.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATALENERR for too long a
 *         plaintext; #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without an RSA
 *         key of that usage.
 */
SKF_API ULONG DEVAPI SKF_RSAEncrypt(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen,
                                    BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulKeyUsage);
/**
 * \brief PKCS#1 v1.5 decryption with a private key of a container (needs the
 *        user PIN).
 *
 * \param[in]     hContainer    The container handle.
 * \param[in]     pbInput       The ciphertext.
 * \param[in]     ulInputLen    Its length.
 * \param[out]    pbOutput      Receives the plaintext, or null to ask for its
 *                              length (the decryption is done then too, and
 *                              needs the PIN).
 * \param[in,out] pulOutputLen  In: the size of pbOutput; out: the plaintext's
 *                              length.
 * \param[in]     ulKeyUsage    #SKF_KEYUSAGE_SIGN: the signing key; any other
 *                              value: the encryption key.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_RSADECERR when the ciphertext
 *         does not decrypt; #SAR_KEYNOTFOUNTERR, #SAR_KEYINFOTYPEERR without
 *         an RSA key of that usage; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_RSADecrypt(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen,
                                    BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulKeyUsage);
/**
 * \brief SM2 decryption with a private key of a container (needs the user
 *        PIN, except for a length query).
 *
 * \param[in]     hContainer       The container handle.
 * \param[in]     ulKeyUsage       #SKF_KEYUSAGE_SIGN: the signing key; any
 *                                 other value: the encryption key.
 * \param[in]     pCipherText      The ciphertext, device form
 *                                 (#ECCCIPHERBLOB_HEADER_LEN + CipherLen
 *                                 bytes).
 * \param[out]    pbPlainText      Receives the plaintext (CipherLen bytes), or
 *                                 null to ask for its length.
 * \param[in,out] pulPlainTextLen  In: the size of pbPlainText; out: the
 *                                 plaintext's length.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL; #SAR_INDATAERR when the ciphertext
 *         is malformed or does not decrypt; #SAR_KEYNOTFOUNTERR,
 *         #SAR_KEYINFOTYPEERR without an SM2 key of that usage;
 *         #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_ECCDecrypt(HCONTAINER hContainer, ULONG ulKeyUsage,
                                    PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                    ULONG *pulPlainTextLen);
/**
 * \brief The same as SKF_ECCDecrypt(), under the name some drivers export.
 *
 * \param[in]     hContainer       The container handle.
 * \param[in]     ulKeyUsage       #SKF_KEYUSAGE_SIGN or another value, as for
 *                                 SKF_ECCDecrypt().
 * \param[in]     pCipherText      The ciphertext, device form.
 * \param[out]    pbPlainText      Receives the plaintext, or null to ask for
 *                                 its length.
 * \param[in,out] pulPlainTextLen  In: the size of pbPlainText; out: the
 *                                 plaintext's length.
 * \return As SKF_ECCDecrypt().
 */
SKF_API ULONG DEVAPI SKF_ECCPrvKeyDecryptEx(HCONTAINER hContainer, ULONG ulKeyUsage,
                                            PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                            ULONG *pulPlainTextLen);
/**
 * \brief Verifies a PIN, also the own PIN of a user data file.
 *
 * The low byte of ulPINType selects the PIN: 0 the administrator PIN, 1 the
 * user PIN, 2 the PIN of user data file (ulPINType >> 8) when
 * SKF_Ext_CreateMultiUser() gave the file one, else the user PIN.  Retry
 * counting as SKF_VerifyPIN().
 *
 * \param[in]  hApplication   The application handle.
 * \param[in]  ulPINType      The PIN, as above.
 * \param[in]  szPIN          The PIN.
 * \param[out] pulRetryCount  Receives the tries left (may be null on the
 *                            software token).
 * \return As SKF_VerifyPIN(); #SAR_USER_TYPE_INVALID for another low byte.
 */
SKF_API ULONG DEVAPI SKF_MultiVerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                        ULONG *pulRetryCount);
/**
 * \brief Reads part of a user data file.
 *
 * User data file ulFileId is the application file named "0x" and the four
 * upper-case hexadecimal digits of the id ("0x0001"), so SKF_ReadFile()
 * reaches the same data; the file's read rights apply.  Exactly ulSize bytes
 * are read (no length query).
 *
 * \param[in]  hApplication  The application handle.
 * \param[in]  ulFileId      The file's id.
 * \param[in]  ulFileType    Reserved (not interpreted).
 * \param[in]  ulOffset      The first byte to read.
 * \param[in]  ulSize        The number of bytes.
 * \param[out] pbOutData     Receives ulSize bytes.
 * \return #SAR_OK; #SAR_READFILEERR when fewer bytes are available;
 *         #SAR_INDATALENERR for an offset past the end; #SAR_FILE_NOT_EXIST;
 *         #SAR_USER_NOT_LOGGED_IN without the rights.
 */
SKF_API ULONG DEVAPI SKF_ReadUsrDataFile(HAPPLICATION hApplication, ULONG ulFileId,
                                         ULONG ulFileType, ULONG ulOffset, ULONG ulSize,
                                         BYTE *pbOutData);
/**
 * \brief Writes part of a user data file.
 *
 * Allowed when the file's write rights allow it, or its own PIN (ulPINType 2
 * of SKF_MultiVerifyPIN()) is verified, or, for a file without a PIN of its
 * own, the user PIN is verified.
 *
 * \param[in] hApplication  The application handle.
 * \param[in] ulFileId      The file's id (see SKF_ReadUsrDataFile()).
 * \param[in] ulFileType    Reserved (not interpreted).
 * \param[in] ulOffset      The first byte to write.
 * \param[in] ulSize        The number of bytes; they must lie within the
 *                          file.
 * \param[in] pbData        The bytes.
 * \return #SAR_OK; #SAR_INDATALENERR when the bytes do not fit;
 *         #SAR_FILE_NOT_EXIST; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_WriteUsrDataFile(HAPPLICATION hApplication, ULONG ulFileId,
                                          ULONG ulFileType, ULONG ulOffset, ULONG ulSize,
                                          BYTE *pbData);
/**
 * \brief The login state of the application.
 *
 * \param[in]  hApplication  The application handle.
 * \param[in]  ulStateKind   1: whether the user PIN is verified; 2: which PIN
 *                           is verified.
 * \param[out] pulState      Kind 1: 1 when the user PIN is verified, else 0.
 *                           Kind 2: 1 the user PIN verified, 2 only the
 *                           administrator PIN verified, 0 neither.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for another kind.
 */
SKF_API ULONG DEVAPI SKF_GetSecureState(HAPPLICATION hApplication, ULONG ulStateKind,
                                        ULONG *pulState);
/**
 * \brief The same as SKF_ClearSecureState(), under the name some drivers
 *        export.
 *
 * \param[in] hApplication  The application handle.
 * \return #SAR_OK; #SAR_INVALIDHANDLEERR.
 */
SKF_API ULONG DEVAPI SKF_ClearSecureState_Ext(HAPPLICATION hApplication);
/**
 * \brief The device's provider type (a device setting of the software token,
 *        1 by default).
 *
 * \param[in]  hDev             The device handle.
 * \param[out] pulProviderType  Receives the provider type.
 * \return #SAR_OK.
 */
SKF_API ULONG DEVAPI SKF_Ext_GetProviderType(DEVHANDLE hDev, ULONG *pulProviderType);
/**
 * \brief Imports a plain SM2 key pair as the encryption key pair of a
 *        container (needs the user PIN).
 *
 * \param[in] hContainer  The container handle.
 * \param[in] pPubKey     The public key; it must belong to the private key.
 * \param[in] pPriKey     The private key.
 * \return #SAR_OK; #SAR_INVALIDPARAMERR for an unusable key; #SAR_INDATAERR
 *         when the keys do not match; #SAR_KEYINFOTYPEERR for a container
 *         that holds RSA keys; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_Ext_ImportECCKeyPair(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                                              ECCPRIVATEKEYBLOB *pPriKey);
/**
 * \brief The same as SKF_Ext_ImportECCKeyPair(), under the name some drivers
 *        export.
 *
 * \param[in] hContainer  The container handle.
 * \param[in] pPubKey     The public key.
 * \param[in] pPriKey     The private key.
 * \return As SKF_Ext_ImportECCKeyPair().
 */
SKF_API ULONG DEVAPI SKF_ImportExtECCKeyPair(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                                             ECCPRIVATEKEYBLOB *pPriKey);
/**
 * \brief Imports a plain RSA key pair as the encryption key pair of a
 *        container (needs the user PIN).
 *
 * \param[in] hContainer  The container handle.
 * \param[in] pPriKey     The key pair (1024 or 2048 bits); an inconsistent one
 *                        is refused.
 * \return #SAR_OK; #SAR_INDATAERR for an unusable key pair;
 *         #SAR_MODULUSLENERR; #SAR_KEYINFOTYPEERR for a container that holds
 *         ECC keys; #SAR_USER_NOT_LOGGED_IN.
 */
SKF_API ULONG DEVAPI SKF_Ext_ImportRSAKeyPair(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey);
/**
 * \brief The same as SKF_Ext_ImportRSAKeyPair(), under the name some drivers
 *        export.
 *
 * \param[in] hContainer  The container handle.
 * \param[in] pPriKey     The key pair.
 * \return As SKF_Ext_ImportRSAKeyPair().
 */
SKF_API ULONG DEVAPI SKF_ImportExtRSAKeyPair(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey);
/**
 * \brief Sets a new user PIN with the administrator PIN, both in one buffer:
 *        the same effect as SKF_UnblockPIN().
 *
 * \param[in] hApplication  The application handle.
 * \param[in] pbData        The administrator PIN, a NUL, the new user PIN (a
 *                          final NUL is optional).
 * \param[in] ulLen         The length of pbData, 3 to 130.
 * \return As SKF_UnblockPIN(); #SAR_INDATAERR for data of another form.
 */
SKF_API ULONG DEVAPI SKF_Ext_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen);
/**
 * \brief The same as SKF_Ext_RemoteUnblockPIN(), under the name some drivers
 *        export.
 *
 * \param[in] hApplication  The application handle.
 * \param[in] pbData        The administrator PIN, a NUL, the new user PIN.
 * \param[in] ulLen         The length of pbData.
 * \return As SKF_Ext_RemoteUnblockPIN().
 */
SKF_API ULONG DEVAPI SKF_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *pbData, ULONG ulLen);
/**
 * \brief An 8-byte challenge for SKF_Ext_CAAuth(), remembered by the device
 *        handle for one attempt.
 *
 * \param[in]     hDev         The device handle.
 * \param[out]    pbToken      Receives the challenge, or null to ask for its
 *                             length (no challenge is made).
 * \param[in,out] pulTokenLen  In: the size of pbToken; out: 8.
 * \return #SAR_OK; #SAR_BUFFER_TOO_SMALL.
 */
SKF_API ULONG DEVAPI SKF_Ext_GetAuthToken(DEVHANDLE hDev, BYTE *pbToken, ULONG *pulTokenLen);
/**
 * \brief Device authentication with the challenge of SKF_Ext_GetAuthToken().
 *
 * The answer is computed as for SKF_DevAuth(); success authenticates the
 * device handle.
 *
 * \param[in] hDev    The device handle.
 * \param[in] ulType  1 (the only type).
 * \param[in] pbData  The challenge padded with zeros to 16 bytes, encrypted
 *                    with SM4-ECB under the device authentication key.
 * \param[in] ulLen   Its length: 16.
 * \return #SAR_OK; #SAR_FAIL for a wrong answer or without a challenge;
 *         #SAR_INVALIDPARAMERR for another type or length.
 */
SKF_API ULONG DEVAPI SKF_Ext_CAAuth(DEVHANDLE hDev, ULONG ulType, BYTE *pbData, ULONG ulLen);
/**
 * \brief Creates a user data file with a PIN of its own (needs the
 *        administrator PIN).
 *
 * The file (named as SKF_ReadUsrDataFile() says) may be read by anyone and
 * written under its own PIN, which has 6 tries.
 *
 * \param[in] hApplication  The application handle.
 * \param[in] ulFileId      The file's id, up to 0xFFFF.
 * \param[in] ulSize        Its size in bytes, at least 1.
 * \param[in] szPIN         The file's PIN.
 * \return #SAR_OK; #SAR_FILE_ALREADY_EXIST; #SAR_PIN_LEN_RANGE;
 *         #SAR_USER_NOT_LOGGED_IN without the administrator PIN.
 */
SKF_API ULONG DEVAPI SKF_Ext_CreateMultiUser(HAPPLICATION hApplication, ULONG ulFileId,
                                             ULONG ulSize, LPSTR szPIN);
/**
 * \brief The PIN counters, file-creation rights and container count of an
 *        application; every output pointer may be null.
 *
 * \param[in]  hApplication         The application handle.
 * \param[out] pulAdminMaxRetry     Receives the administrator PIN's tries.
 * \param[out] pulAdminRemainRetry  Receives its tries left.
 * \param[out] pulUserMaxRetry      Receives the user PIN's tries.
 * \param[out] pulUserRemainRetry   Receives its tries left.
 * \param[out] pulCreateFileRights  Receives the file-creation rights.
 * \param[out] pulContainerCount    Receives the number of containers.
 * \return #SAR_OK; #SAR_APPLICATION_NOT_EXISTS.
 */
SKF_API ULONG DEVAPI SKF_GetApplicationInfoEx(HAPPLICATION hApplication, ULONG *pulAdminMaxRetry,
                                              ULONG *pulAdminRemainRetry, ULONG *pulUserMaxRetry,
                                              ULONG *pulUserRemainRetry, ULONG *pulCreateFileRights,
                                              ULONG *pulContainerCount);

/** \} */

/**
 * \defgroup skf_pfn Function-pointer types and name lists
 * \brief A PFN_ type for every function, for code that resolves a driver's
 *        exports at run time (dlsym, GetProcAddress), and X-macro lists of
 *        their names.
 *
 * Each type has the signature and the #DEVAPI convention of the function of
 * the same name without the PFN_ prefix.
 * \{
 */
/** \brief Pointer to SKF_WaitForDevEvent(). */
typedef ULONG (DEVAPI *PFN_SKF_WaitForDevEvent)(LPSTR szDevName, ULONG *pulDevNameLen,
                                                ULONG *pulEvent);
/** \brief Pointer to SKF_CancelWaitForDevEvent(). */
typedef ULONG (DEVAPI *PFN_SKF_CancelWaitForDevEvent)(void);
/** \brief Pointer to SKF_EnumDev(). */
typedef ULONG (DEVAPI *PFN_SKF_EnumDev)(BOOL bPresent, LPSTR szNameList, ULONG *pulSize);
/** \brief Pointer to SKF_ConnectDev(). */
typedef ULONG (DEVAPI *PFN_SKF_ConnectDev)(LPSTR szName, DEVHANDLE *phDev);
/** \brief Pointer to SKF_DisConnectDev(). */
typedef ULONG (DEVAPI *PFN_SKF_DisConnectDev)(DEVHANDLE hDev);
/** \brief Pointer to SKF_GetDevState(). */
typedef ULONG (DEVAPI *PFN_SKF_GetDevState)(LPSTR szDevName, ULONG *pulDevState);
/** \brief Pointer to SKF_SetLabel(). */
typedef ULONG (DEVAPI *PFN_SKF_SetLabel)(DEVHANDLE hDev, LPSTR szLabel);
/** \brief Pointer to SKF_GetDevInfo(). */
typedef ULONG (DEVAPI *PFN_SKF_GetDevInfo)(DEVHANDLE hDev, DEVINFO *pDevInfo);
/** \brief Pointer to SKF_LockDev(). */
typedef ULONG (DEVAPI *PFN_SKF_LockDev)(DEVHANDLE hDev, ULONG ulTimeOut);
/** \brief Pointer to SKF_UnlockDev(). */
typedef ULONG (DEVAPI *PFN_SKF_UnlockDev)(DEVHANDLE hDev);
/** \brief Pointer to SKF_Transmit(). */
typedef ULONG (DEVAPI *PFN_SKF_Transmit)(DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen,
                                         BYTE *pbData, ULONG *pulDataLen);
/** \brief Pointer to SKF_ChangeDevAuthKey(). */
typedef ULONG (DEVAPI *PFN_SKF_ChangeDevAuthKey)(DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen);
/** \brief Pointer to SKF_DevAuth(). */
typedef ULONG (DEVAPI *PFN_SKF_DevAuth)(DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen);
/** \brief Pointer to SKF_ChangePIN(). */
typedef ULONG (DEVAPI *PFN_SKF_ChangePIN)(HAPPLICATION hApplication, ULONG ulPINType,
                                          LPSTR szOldPin, LPSTR szNewPin, ULONG *pulRetryCount);
/** \brief Pointer to SKF_GetPINInfo(). */
typedef ULONG (DEVAPI *PFN_SKF_GetPINInfo)(HAPPLICATION hApplication, ULONG ulPINType,
                                           ULONG *pulMaxRetryCount, ULONG *pulRemainRetryCount,
                                           BOOL *pbDefaultPin);
/** \brief Pointer to SKF_VerifyPIN(). */
typedef ULONG (DEVAPI *PFN_SKF_VerifyPIN)(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                          ULONG *pulRetryCount);
/** \brief Pointer to SKF_UnblockPIN(). */
typedef ULONG (DEVAPI *PFN_SKF_UnblockPIN)(HAPPLICATION hApplication, LPSTR szAdminPIN,
                                           LPSTR szNewUserPIN, ULONG *pulRetryCount);
/** \brief Pointer to SKF_ClearSecureState(). */
typedef ULONG (DEVAPI *PFN_SKF_ClearSecureState)(HAPPLICATION hApplication);
/** \brief Pointer to SKF_CreateApplication(). */
typedef ULONG (DEVAPI *PFN_SKF_CreateApplication)(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                                  DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                                  DWORD dwUserPinRetryCount,
                                                  DWORD dwCreateFileRights,
                                                  HAPPLICATION *phApplication);
/** \brief Pointer to SKF_EnumApplication(). */
typedef ULONG (DEVAPI *PFN_SKF_EnumApplication)(DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize);
/** \brief Pointer to SKF_DeleteApplication(). */
typedef ULONG (DEVAPI *PFN_SKF_DeleteApplication)(DEVHANDLE hDev, LPSTR szAppName);
/** \brief Pointer to SKF_OpenApplication(). */
typedef ULONG (DEVAPI *PFN_SKF_OpenApplication)(DEVHANDLE hDev, LPSTR szAppName,
                                                HAPPLICATION *phApplication);
/** \brief Pointer to SKF_CloseApplication(). */
typedef ULONG (DEVAPI *PFN_SKF_CloseApplication)(HAPPLICATION hApplication);
/** \brief Pointer to SKF_CreateFile(). */
typedef ULONG (DEVAPI *PFN_SKF_CreateFile)(HAPPLICATION hApplication, LPSTR szFileName,
                                           ULONG ulFileSize, ULONG ulReadRights,
                                           ULONG ulWriteRights);
/** \brief Pointer to SKF_DeleteFile(). */
typedef ULONG (DEVAPI *PFN_SKF_DeleteFile)(HAPPLICATION hApplication, LPSTR szFileName);
/** \brief Pointer to SKF_EnumFiles(). */
typedef ULONG (DEVAPI *PFN_SKF_EnumFiles)(HAPPLICATION hApplication, LPSTR szFileList,
                                          ULONG *pulSize);
/** \brief Pointer to SKF_GetFileInfo(). */
typedef ULONG (DEVAPI *PFN_SKF_GetFileInfo)(HAPPLICATION hApplication, LPSTR szFileName,
                                            FILEATTRIBUTE *pFileInfo);
/** \brief Pointer to SKF_ReadFile(). */
typedef ULONG (DEVAPI *PFN_SKF_ReadFile)(HAPPLICATION hApplication, LPSTR szFileName,
                                         ULONG ulOffset, ULONG ulSize, BYTE *pbOutData,
                                         ULONG *pulOutLen);
/** \brief Pointer to SKF_WriteFile(). */
typedef ULONG (DEVAPI *PFN_SKF_WriteFile)(HAPPLICATION hApplication, LPSTR szFileName,
                                          ULONG ulOffset, BYTE *pbData, ULONG ulSize);
/** \brief Pointer to SKF_CreateContainer(). */
typedef ULONG (DEVAPI *PFN_SKF_CreateContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                                HCONTAINER *phContainer);
/** \brief Pointer to SKF_DeleteContainer(). */
typedef ULONG (DEVAPI *PFN_SKF_DeleteContainer)(HAPPLICATION hApplication, LPSTR szContainerName);
/** \brief Pointer to SKF_OpenContainer(). */
typedef ULONG (DEVAPI *PFN_SKF_OpenContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                              HCONTAINER *phContainer);
/** \brief Pointer to SKF_CloseContainer(). */
typedef ULONG (DEVAPI *PFN_SKF_CloseContainer)(HCONTAINER hContainer);
/** \brief Pointer to SKF_EnumContainer(). */
typedef ULONG (DEVAPI *PFN_SKF_EnumContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                              ULONG *pulSize);
/** \brief Pointer to SKF_GetContainerType(). */
typedef ULONG (DEVAPI *PFN_SKF_GetContainerType)(HCONTAINER hContainer, ULONG *pulContainerType);
/** \brief Pointer to SKF_ImportCertificate(). */
typedef ULONG (DEVAPI *PFN_SKF_ImportCertificate)(HCONTAINER hContainer, BOOL bSignFlag,
                                                  BYTE *pbCert, ULONG ulCertLen);
/** \brief Pointer to SKF_ExportCertificate(). */
typedef ULONG (DEVAPI *PFN_SKF_ExportCertificate)(HCONTAINER hContainer, BOOL bSignFlag,
                                                  BYTE *pbCert, ULONG *pulCertLen);
/** \brief Pointer to SKF_GenRandom(). */
typedef ULONG (DEVAPI *PFN_SKF_GenRandom)(DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen);
/** \brief Pointer to SKF_GenExtRSAKey(). */
typedef ULONG (DEVAPI *PFN_SKF_GenExtRSAKey)(DEVHANDLE hDev, ULONG ulBitsLen,
                                             RSAPRIVATEKEYBLOB *pBlob);
/** \brief Pointer to SKF_GenRSAKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_GenRSAKeyPair)(HCONTAINER hContainer, ULONG ulBitsLen,
                                              RSAPUBLICKEYBLOB *pBlob);
/** \brief Pointer to SKF_ImportRSAKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_ImportRSAKeyPair)(HCONTAINER hContainer, ULONG ulSymAlgId,
                                                 BYTE *pbWrappedKey, ULONG ulWrappedKeyLen,
                                                 BYTE *pbEncryptedData, ULONG ulEncryptedDataLen);
/** \brief Pointer to SKF_RSASignData(). */
typedef ULONG (DEVAPI *PFN_SKF_RSASignData)(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                                            BYTE *pbSignature, ULONG *pulSignLen);
/** \brief Pointer to SKF_RSAVerify(). */
typedef ULONG (DEVAPI *PFN_SKF_RSAVerify)(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                          BYTE *pbData, ULONG ulDataLen, BYTE *pbSignature,
                                          ULONG ulSignLen);
/** \brief Pointer to SKF_RSAExportSessionKey(). */
typedef ULONG (DEVAPI *PFN_SKF_RSAExportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId,
                                                    RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData,
                                                    ULONG *pulDataLen, HANDLE *phSessionKey);
/** \brief Pointer to SKF_ExtRSAPubKeyOperation(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtRSAPubKeyOperation)(DEVHANDLE hDev,
                                                      RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                                      BYTE *pbInput, ULONG ulInputLen,
                                                      BYTE *pbOutput, ULONG *pulOutputLen);
/** \brief Pointer to SKF_ExtRSAPriKeyOperation(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtRSAPriKeyOperation)(DEVHANDLE hDev,
                                                      RSAPRIVATEKEYBLOB *pRSAPriKeyBlob,
                                                      BYTE *pbInput, ULONG ulInputLen,
                                                      BYTE *pbOutput, ULONG *pulOutputLen);
/** \brief Pointer to SKF_GenECCKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_GenECCKeyPair)(HCONTAINER hContainer, ULONG ulAlgId,
                                              ECCPUBLICKEYBLOB *pBlob);
/** \brief Pointer to SKF_ImportECCKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_ImportECCKeyPair)(HCONTAINER hContainer,
                                                 PENVELOPEDKEYBLOB pEnvelopedKeyBlob);
/** \brief Pointer to SKF_ECCSignData(). */
typedef ULONG (DEVAPI *PFN_SKF_ECCSignData)(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                                            PECCSIGNATUREBLOB pSignature);
/** \brief Pointer to SKF_ECCVerify(). */
typedef ULONG (DEVAPI *PFN_SKF_ECCVerify)(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                          BYTE *pbData, ULONG ulDataLen,
                                          PECCSIGNATUREBLOB pSignature);
/** \brief Pointer to SKF_ECCExportSessionKey(). */
typedef ULONG (DEVAPI *PFN_SKF_ECCExportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId,
                                                    ECCPUBLICKEYBLOB *pPubKey, PECCCIPHERBLOB pData,
                                                    HANDLE *phSessionKey);
/** \brief Pointer to SKF_ExtECCEncrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtECCEncrypt)(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                              BYTE *pbPlainText, ULONG ulPlainTextLen,
                                              PECCCIPHERBLOB pCipherText);
/** \brief Pointer to SKF_ExtECCDecrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtECCDecrypt)(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob,
                                              PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                              ULONG *pulPlainTextLen);
/** \brief Pointer to SKF_ExtECCSign(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtECCSign)(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob,
                                           BYTE *pbData, ULONG ulDataLen,
                                           PECCSIGNATUREBLOB pSignature);
/** \brief Pointer to SKF_ExtECCVerify(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtECCVerify)(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                             BYTE *pbData, ULONG ulDataLen,
                                             PECCSIGNATUREBLOB pSignature);
/** \brief Pointer to SKF_GenerateAgreementDataWithECC(). */
typedef ULONG (DEVAPI *PFN_SKF_GenerateAgreementDataWithECC)(HCONTAINER hContainer, ULONG ulAlgId,
                                                             ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                             BYTE *pbID, ULONG ulIDLen,
                                                             HANDLE *phAgreementHandle);
/** \brief Pointer to SKF_GenerateAgreementDataAndKeyWithECC(). */
typedef ULONG (DEVAPI *PFN_SKF_GenerateAgreementDataAndKeyWithECC)(HANDLE hContainer, ULONG ulAlgId,
                                                                   ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob,
                                                                   ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob,
                                                                   ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
                                                                   BYTE *pbID, ULONG ulIDLen,
                                                                   BYTE *pbSponsorID,
                                                                   ULONG ulSponsorIDLen,
                                                                   HANDLE *phKeyHandle);
/** \brief Pointer to SKF_GenerateKeyWithECC(). */
typedef ULONG (DEVAPI *PFN_SKF_GenerateKeyWithECC)(HANDLE hAgreementHandle,
                                                   ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                                   ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                                   ULONG ulIDLen, HANDLE *phKeyHandle);
/** \brief Pointer to SKF_ExportPublicKey(). */
typedef ULONG (DEVAPI *PFN_SKF_ExportPublicKey)(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob,
                                                ULONG *pulBlobLen);
/** \brief Pointer to SKF_ImportSessionKey(). */
typedef ULONG (DEVAPI *PFN_SKF_ImportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId,
                                                 BYTE *pbWrapedData, ULONG ulWrapedLen,
                                                 HANDLE *phKey);
/** \brief Pointer to SKF_SetSymmKey(). */
typedef ULONG (DEVAPI *PFN_SKF_SetSymmKey)(DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID,
                                           HANDLE *phKey);
/** \brief Pointer to SKF_EncryptInit(). */
typedef ULONG (DEVAPI *PFN_SKF_EncryptInit)(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
/** \brief Pointer to SKF_Encrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_Encrypt)(HANDLE hKey, BYTE *pbData, ULONG ulDataLen,
                                        BYTE *pbEncryptedData, ULONG *pulEncryptedLen);
/** \brief Pointer to SKF_EncryptUpdate(). */
typedef ULONG (DEVAPI *PFN_SKF_EncryptUpdate)(HANDLE hKey, BYTE *pbData, ULONG ulDataLen,
                                              BYTE *pbEncryptedData, ULONG *pulEncryptedLen);
/** \brief Pointer to SKF_EncryptFinal(). */
typedef ULONG (DEVAPI *PFN_SKF_EncryptFinal)(HANDLE hKey, BYTE *pbEncryptedData,
                                             ULONG *pulEncryptedDataLen);
/** \brief Pointer to SKF_DecryptInit(). */
typedef ULONG (DEVAPI *PFN_SKF_DecryptInit)(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam);
/** \brief Pointer to SKF_Decrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_Decrypt)(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                                        BYTE *pbData, ULONG *pulDataLen);
/** \brief Pointer to SKF_DecryptUpdate(). */
typedef ULONG (DEVAPI *PFN_SKF_DecryptUpdate)(HANDLE hKey, BYTE *pbEncryptedData,
                                              ULONG ulEncryptedLen, BYTE *pbData,
                                              ULONG *pulDataLen);
/** \brief Pointer to SKF_DecryptFinal(). */
typedef ULONG (DEVAPI *PFN_SKF_DecryptFinal)(HANDLE hKey, BYTE *pbDecryptedData,
                                             ULONG *pulDecryptedDataLen);
/** \brief Pointer to SKF_DigestInit(). */
typedef ULONG (DEVAPI *PFN_SKF_DigestInit)(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey,
                                           BYTE *pucID, ULONG ulIDLen, HANDLE *phHash);
/** \brief Pointer to SKF_Digest(). */
typedef ULONG (DEVAPI *PFN_SKF_Digest)(HANDLE hHash, BYTE *pbData, ULONG ulDataLen,
                                       BYTE *pbHashData, ULONG *pulHashLen);
/** \brief Pointer to SKF_DigestUpdate(). */
typedef ULONG (DEVAPI *PFN_SKF_DigestUpdate)(HANDLE hHash, BYTE *pbData, ULONG ulDataLen);
/** \brief Pointer to SKF_DigestFinal(). */
typedef ULONG (DEVAPI *PFN_SKF_DigestFinal)(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen);
/** \brief Pointer to SKF_MacInit(). */
typedef ULONG (DEVAPI *PFN_SKF_MacInit)(HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac);
/** \brief Pointer to SKF_Mac(). */
typedef ULONG (DEVAPI *PFN_SKF_Mac)(HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData,
                                    ULONG *pulMacLen);
/** \brief Pointer to SKF_MacUpdate(). */
typedef ULONG (DEVAPI *PFN_SKF_MacUpdate)(HANDLE hMac, BYTE *pbData, ULONG ulDataLen);
/** \brief Pointer to SKF_MacFinal(). */
typedef ULONG (DEVAPI *PFN_SKF_MacFinal)(HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen);
/** \brief Pointer to SKF_CloseHandle(). */
typedef ULONG (DEVAPI *PFN_SKF_CloseHandle)(HANDLE hHandle);
/** \brief Pointer to SKF_ExtRSAEncrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_ExtRSAEncrypt)(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                              BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                              ULONG *pulOutputLen);
/** \brief Pointer to SKF_RSAEncrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_RSAEncrypt)(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen,
                                           BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulKeyUsage);
/** \brief Pointer to SKF_RSADecrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_RSADecrypt)(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen,
                                           BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulKeyUsage);
/** \brief Pointer to SKF_ECCDecrypt(). */
typedef ULONG (DEVAPI *PFN_SKF_ECCDecrypt)(HCONTAINER hContainer, ULONG ulKeyUsage,
                                           PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                           ULONG *pulPlainTextLen);
/** \brief Pointer to SKF_ECCPrvKeyDecryptEx(). */
typedef ULONG (DEVAPI *PFN_SKF_ECCPrvKeyDecryptEx)(HCONTAINER hContainer, ULONG ulKeyUsage,
                                                   PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                                                   ULONG *pulPlainTextLen);
/** \brief Pointer to SKF_MultiVerifyPIN(). */
typedef ULONG (DEVAPI *PFN_SKF_MultiVerifyPIN)(HAPPLICATION hApplication, ULONG ulPINType,
                                               LPSTR szPIN, ULONG *pulRetryCount);
/** \brief Pointer to SKF_ReadUsrDataFile(). */
typedef ULONG (DEVAPI *PFN_SKF_ReadUsrDataFile)(HAPPLICATION hApplication, ULONG ulFileId,
                                                ULONG ulFileType, ULONG ulOffset, ULONG ulSize,
                                                BYTE *pbOutData);
/** \brief Pointer to SKF_WriteUsrDataFile(). */
typedef ULONG (DEVAPI *PFN_SKF_WriteUsrDataFile)(HAPPLICATION hApplication, ULONG ulFileId,
                                                 ULONG ulFileType, ULONG ulOffset, ULONG ulSize,
                                                 BYTE *pbData);
/** \brief Pointer to SKF_GetSecureState(). */
typedef ULONG (DEVAPI *PFN_SKF_GetSecureState)(HAPPLICATION hApplication, ULONG ulStateKind,
                                               ULONG *pulState);
/** \brief Pointer to SKF_ClearSecureState_Ext(). */
typedef ULONG (DEVAPI *PFN_SKF_ClearSecureState_Ext)(HAPPLICATION hApplication);
/** \brief Pointer to SKF_Ext_GetProviderType(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_GetProviderType)(DEVHANDLE hDev, ULONG *pulProviderType);
/** \brief Pointer to SKF_Ext_ImportECCKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_ImportECCKeyPair)(HCONTAINER hContainer,
                                                     ECCPUBLICKEYBLOB *pPubKey,
                                                     ECCPRIVATEKEYBLOB *pPriKey);
/** \brief Pointer to SKF_ImportExtECCKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_ImportExtECCKeyPair)(HCONTAINER hContainer,
                                                    ECCPUBLICKEYBLOB *pPubKey,
                                                    ECCPRIVATEKEYBLOB *pPriKey);
/** \brief Pointer to SKF_Ext_ImportRSAKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_ImportRSAKeyPair)(HCONTAINER hContainer,
                                                     RSAPRIVATEKEYBLOB *pPriKey);
/** \brief Pointer to SKF_ImportExtRSAKeyPair(). */
typedef ULONG (DEVAPI *PFN_SKF_ImportExtRSAKeyPair)(HCONTAINER hContainer,
                                                    RSAPRIVATEKEYBLOB *pPriKey);
/** \brief Pointer to SKF_Ext_RemoteUnblockPIN(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_RemoteUnblockPIN)(HAPPLICATION hApplication, BYTE *pbData,
                                                     ULONG ulLen);
/** \brief Pointer to SKF_RemoteUnblockPIN(). */
typedef ULONG (DEVAPI *PFN_SKF_RemoteUnblockPIN)(HAPPLICATION hApplication, BYTE *pbData,
                                                 ULONG ulLen);
/** \brief Pointer to SKF_Ext_GetAuthToken(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_GetAuthToken)(DEVHANDLE hDev, BYTE *pbToken, ULONG *pulTokenLen);
/** \brief Pointer to SKF_Ext_CAAuth(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_CAAuth)(DEVHANDLE hDev, ULONG ulType, BYTE *pbData, ULONG ulLen);
/** \brief Pointer to SKF_Ext_CreateMultiUser(). */
typedef ULONG (DEVAPI *PFN_SKF_Ext_CreateMultiUser)(HAPPLICATION hApplication, ULONG ulFileId,
                                                    ULONG ulSize, LPSTR szPIN);
/** \brief Pointer to SKF_GetApplicationInfoEx(). */
typedef ULONG (DEVAPI *PFN_SKF_GetApplicationInfoEx)(HAPPLICATION hApplication,
                                                     ULONG *pulAdminMaxRetry,
                                                     ULONG *pulAdminRemainRetry,
                                                     ULONG *pulUserMaxRetry,
                                                     ULONG *pulUserRemainRetry,
                                                     ULONG *pulCreateFileRights,
                                                     ULONG *pulContainerCount);

/**
 * \brief The names of the functions of GM/T 0016, for tables of entry
 *        points: X(SKF_WaitForDevEvent) X(SKF_CancelWaitForDevEvent) ...
 * \param X  A macro taking one function name.
 */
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

/**
 * \brief The names of the vendor extensions, as SKF_STANDARD_FUNCTION_NAMES().
 * \param X  A macro taking one function name.
 */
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

/**
 * \brief Every function name: SKF_STANDARD_FUNCTION_NAMES(), then
 *        SKF_VENDOR_FUNCTION_NAMES().
 * \param X  A macro taking one function name.
 */
#define SKF_FUNCTION_NAMES(X) SKF_STANDARD_FUNCTION_NAMES(X) SKF_VENDOR_FUNCTION_NAMES(X)

/** \} */

#ifdef __cplusplus
}
#endif

#endif /* TEVO_SKF_H */
