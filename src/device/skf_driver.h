// SKF driver binding: one record per configured driver with its entry
// points, bound by name from the driver library.  A missing export leaves its
// role empty; the operation that needs it reports the gap.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dynload.h"
#include "skf.h"

namespace tevo::device {

// Roles bound for every driver, in binding order.
#define TEVO_SKF_COMMON_ROLES(X)                                                                               \
    X(SKF_EnumDev) X(SKF_WaitForDevEvent) X(SKF_CancelWaitForDevEvent) X(SKF_ConnectDev) X(SKF_DisConnectDev)   \
    X(SKF_GetDevState) X(SKF_SetLabel) X(SKF_GetDevInfo) X(SKF_LockDev) X(SKF_UnlockDev) X(SKF_Transmit)        \
    X(SKF_ChangeDevAuthKey) X(SKF_DevAuth) X(SKF_ChangePIN) X(SKF_GetPINInfo) X(SKF_VerifyPIN)                  \
    X(SKF_UnblockPIN) X(SKF_CreateApplication) X(SKF_EnumApplication) X(SKF_DeleteApplication)                  \
    X(SKF_OpenApplication) X(SKF_CloseApplication) X(SKF_CreateFile) X(SKF_DeleteFile) X(SKF_EnumFiles)         \
    X(SKF_GetFileInfo) X(SKF_ReadFile) X(SKF_WriteFile) X(SKF_CreateContainer) X(SKF_DeleteContainer)           \
    X(SKF_OpenContainer) X(SKF_CloseContainer) X(SKF_EnumContainer) X(SKF_GetContainerType)                     \
    X(SKF_ImportCertificate) X(SKF_ExportCertificate) X(SKF_GenRandom) X(SKF_GenExtRSAKey)                      \
    X(SKF_GenRSAKeyPair) X(SKF_ImportRSAKeyPair) X(SKF_RSASignData) X(SKF_RSAVerify)                            \
    X(SKF_RSAExportSessionKey) X(SKF_ExtRSAPubKeyOperation) X(SKF_ExtRSAPriKeyOperation) X(SKF_GenECCKeyPair)   \
    X(SKF_ImportECCKeyPair) X(SKF_ECCSignData) X(SKF_ECCVerify) X(SKF_ECCExportSessionKey) X(SKF_ExtECCEncrypt) \
    X(SKF_ExtECCDecrypt) X(SKF_ExtECCSign) X(SKF_ExtECCVerify) X(SKF_GenerateAgreementDataWithECC)              \
    X(SKF_GenerateAgreementDataAndKeyWithECC) X(SKF_GenerateKeyWithECC) X(SKF_ExportPublicKey)                  \
    X(SKF_ImportSessionKey) X(SKF_SetSymmKey) X(SKF_EncryptInit) X(SKF_Encrypt) X(SKF_EncryptUpdate)            \
    X(SKF_EncryptFinal) X(SKF_DecryptInit) X(SKF_Decrypt) X(SKF_DecryptUpdate) X(SKF_DecryptFinal)              \
    X(SKF_DigestInit) X(SKF_Digest) X(SKF_DigestUpdate) X(SKF_DigestFinal) X(SKF_MacInit) X(SKF_Mac)            \
    X(SKF_MacUpdate) X(SKF_MacFinal) X(SKF_CloseHandle)

// Roles bound for some driver families only (by name; see skf_driver.cpp).
#define TEVO_SKF_FAMILY_ROLES(X)                                                                    \
    X(SKF_ExtRSAEncrypt) X(SKF_ECCDecrypt) X(SKF_RSAEncrypt) X(SKF_RSADecrypt) X(SKF_MultiVerifyPIN) \
    X(SKF_WriteUsrDataFile) X(SKF_ReadUsrDataFile) X(SKF_GetSecureState) X(SKF_Ext_GetProviderType)  \
    X(SKF_ECCPrvKeyDecryptEx) X(SKF_GetApplicationInfoEx) X(SKF_Ext_GetAuthToken) X(SKF_Ext_CAAuth)  \
    X(SKF_Ext_CreateMultiUser)

// The label reader: a role no driver family fills (operations that need it
// report "SKF_ReadLabel is NULL").
using PFN_SKF_ReadLabel = ULONG(DEVAPI *)(HAPPLICATION hApplication, LPSTR szLabel, ULONG ulLabelLen,
                                          BYTE *pbOut, ULONG *pulOutLen);

struct SkfDriver {
    std::string path;                        // the library that was loaded
    platform::LibraryHandle module = nullptr;  // null while not loaded
    uint32_t flag = 0;                       // the configured family flag
#define TEVO_SKF_ROLE_FIELD(name) PFN_##name name = nullptr;
    TEVO_SKF_COMMON_ROLES(TEVO_SKF_ROLE_FIELD)
    TEVO_SKF_FAMILY_ROLES(TEVO_SKF_ROLE_FIELD)
#undef TEVO_SKF_ROLE_FIELD
    // Roles filled from one of several exports, by family.
    PFN_SKF_ClearSecureState clearLogin = nullptr;        // SKF_ClearSecureState or SKF_ClearSecureState_Ext
    PFN_SKF_GetSecureState getSecureState2 = nullptr;     // "SKF_GetSecureState2" in messages
    PFN_SKF_RemoteUnblockPIN remoteUnblockPin = nullptr;  // SKF_RemoteUnblockPIN or SKF_Ext_RemoteUnblockPIN
    PFN_SKF_ImportExtRSAKeyPair importExtRsaKeyPair = nullptr;
    PFN_SKF_ImportExtECCKeyPair importExtEccKeyPair = nullptr;
    PFN_SKF_ReadLabel readLabel = nullptr;                // never filled
    PFN_SKF_ECCPrvKeyDecryptEx privateKeyDecrypt2 = nullptr;  // never filled

    bool loaded() const { return module != nullptr; }
};

inline constexpr uint32_t kDriverTableSize = 64;
// The device-type mask bit that adds the last device's mask.
inline constexpr uint32_t kMaskUseLastDevice = 0x100000;

// The process-wide driver table; the index is the driver index.
std::array<SkfDriver, kDriverTableSize> &driverTable();

// Loads one driver library and binds its entry points: 0; -56 when the
// record already holds a loaded driver; -52 when the library cannot be loaded.
int32_t skf_init(SkfDriver &driver, const char *path, uint32_t flag);

// Frees every loaded driver library and clears the whole table.
void releaseDrivers();
// The same, and frees the table itself (the unload step's last use).
void releaseDriverTableForUnload();

// The configured name of the scanning driver.
inline constexpr const char kScanDriverName[] = TEVO_PLATFORM_LIBRARY_NAME("tevo_skf_scan");

}  // namespace tevo::device
