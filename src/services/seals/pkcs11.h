// The few PKCS#11 (Cryptoki) declarations the seal reader uses, written from
// the OASIS PKCS#11 standard (Cryptographic Token Interface Base, version
// 2.40): the scalar types, the attribute record, the constants of the
// search, and the types of the functions resolved by name from the module.
//
// Platform form: on Unix systems Cryptoki modules use the C compiler's own
// types and layout, so CK_ULONG is `unsigned long` (64 bits here, unlike the
// 32-bit integer types of the smart-key standards) and CK_ATTRIBUTE is not
// packed.  (The Windows form of the standard packs its records to 1 byte.)
#pragma once

namespace tevo::services::pkcs11 {

using CK_BYTE = unsigned char;
using CK_BBOOL = CK_BYTE;
using CK_ULONG = unsigned long;
using CK_RV = CK_ULONG;
using CK_FLAGS = CK_ULONG;
using CK_SLOT_ID = CK_ULONG;
using CK_SESSION_HANDLE = CK_ULONG;
using CK_OBJECT_HANDLE = CK_ULONG;
using CK_OBJECT_CLASS = CK_ULONG;
using CK_ATTRIBUTE_TYPE = CK_ULONG;
using CK_NOTIFICATION = CK_ULONG;
using CK_VOID_PTR = void *;

struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    CK_VOID_PTR pValue;
    CK_ULONG ulValueLen;  // in bytes
};

inline constexpr CK_BBOOL CK_TRUE = 1;
inline constexpr CK_BBOOL CK_FALSE = 0;

inline constexpr CK_RV CKR_OK = 0x00000000UL;
inline constexpr CK_RV CKR_BUFFER_TOO_SMALL = 0x00000150UL;

inline constexpr CK_SESSION_HANDLE CK_INVALID_HANDLE = 0;
inline constexpr CK_ULONG CK_UNAVAILABLE_INFORMATION = ~0UL;

inline constexpr CK_FLAGS CKF_RW_SESSION = 0x00000002UL;
inline constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x00000004UL;

inline constexpr CK_OBJECT_CLASS CKO_DATA = 0x00000000UL;

inline constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x00000000UL;
inline constexpr CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x00000001UL;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE = 0x00000002UL;
inline constexpr CK_ATTRIBUTE_TYPE CKA_LABEL = 0x00000003UL;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x00000011UL;

using CK_NOTIFY = CK_RV (*)(CK_SESSION_HANDLE hSession, CK_NOTIFICATION event, CK_VOID_PTR pApplication);

// The functions as the module exports them (the entries of its function list).
using CK_C_Initialize = CK_RV (*)(CK_VOID_PTR pInitArgs);
using CK_C_Finalize = CK_RV (*)(CK_VOID_PTR pReserved);
using CK_C_GetSlotList = CK_RV (*)(CK_BBOOL tokenPresent, CK_SLOT_ID *pSlotList, CK_ULONG *pulCount);
using CK_C_OpenSession = CK_RV (*)(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                                   CK_SESSION_HANDLE *phSession);
using CK_C_CloseSession = CK_RV (*)(CK_SESSION_HANDLE hSession);
using CK_C_FindObjectsInit = CK_RV (*)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE *pTemplate, CK_ULONG ulCount);
using CK_C_FindObjects = CK_RV (*)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE *phObject, CK_ULONG ulMaxObjectCount,
                                   CK_ULONG *pulObjectCount);
using CK_C_FindObjectsFinal = CK_RV (*)(CK_SESSION_HANDLE hSession);
using CK_C_GetAttributeValue = CK_RV (*)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                         CK_ATTRIBUTE *pTemplate, CK_ULONG ulCount);

}  // namespace tevo::services::pkcs11
