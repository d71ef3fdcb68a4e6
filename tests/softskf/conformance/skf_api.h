// The driver under test, loaded with dlopen and bound by export name, the way
// the SAF library binds a configured driver.  The library is
// $SKF_CONFORMANCE_DRIVER when set, else the software token of this build.
#pragma once

#include <string>

#include "skf.h"

namespace skfconf {

#define SKFCONF_FUNCTIONS(X)                                                                                 \
    X(WaitForDevEvent) X(CancelWaitForDevEvent) X(EnumDev) X(ConnectDev) X(DisConnectDev) X(GetDevState)     \
    X(SetLabel) X(GetDevInfo) X(LockDev) X(UnlockDev) X(ChangeDevAuthKey) X(DevAuth) X(ChangePIN)            \
    X(GetPINInfo) X(VerifyPIN) X(UnblockPIN) X(ClearSecureState) X(CreateApplication) X(EnumApplication)     \
    X(DeleteApplication) X(OpenApplication) X(CloseApplication) X(CreateFile) X(DeleteFile) X(EnumFiles)     \
    X(GetFileInfo) X(ReadFile) X(WriteFile) X(CreateContainer) X(DeleteContainer) X(OpenContainer)           \
    X(CloseContainer) X(EnumContainer) X(GetContainerType) X(ImportCertificate) X(ExportCertificate)         \
    X(GenRandom) X(GenExtRSAKey) X(GenRSAKeyPair) X(ImportRSAKeyPair) X(RSASignData) X(RSAVerify)            \
    X(RSAExportSessionKey) X(ExtRSAPubKeyOperation) X(ExtRSAPriKeyOperation) X(GenECCKeyPair)                \
    X(ImportECCKeyPair) X(ECCSignData) X(ECCVerify) X(ECCExportSessionKey) X(ExtECCEncrypt) X(ExtECCDecrypt) \
    X(ExtECCSign) X(ExtECCVerify) X(GenerateAgreementDataWithECC) X(GenerateAgreementDataAndKeyWithECC)      \
    X(GenerateKeyWithECC) X(ExportPublicKey) X(ImportSessionKey) X(SetSymmKey) X(EncryptInit) X(Encrypt)     \
    X(EncryptUpdate) X(EncryptFinal) X(DecryptInit) X(Decrypt) X(DecryptUpdate) X(DecryptFinal)              \
    X(DigestInit) X(Digest) X(DigestUpdate) X(DigestFinal) X(MacInit) X(Mac) X(MacUpdate) X(MacFinal)        \
    X(CloseHandle)

// Vendor extensions the SAF library uses when a driver has them; a driver
// without them skips their tests.
#define SKFCONF_EXTENSIONS(X)                                                                                \
    X(ECCDecrypt) X(RSADecrypt) X(RSAEncrypt) X(ExtRSAEncrypt) X(GetSecureState) X(ClearSecureState_Ext)      \
    X(MultiVerifyPIN) X(ReadUsrDataFile) X(WriteUsrDataFile) X(Ext_GetProviderType) X(ECCPrvKeyDecryptEx)     \
    X(Ext_ImportECCKeyPair) X(ImportExtECCKeyPair) X(Ext_ImportRSAKeyPair) X(ImportExtRSAKeyPair)            \
    X(Ext_RemoteUnblockPIN) X(RemoteUnblockPIN) X(Ext_GetAuthToken) X(Ext_CAAuth) X(Ext_CreateMultiUser)      \
    X(GetApplicationInfoEx)

struct SkfApi {
#define SKFCONF_SLOT(name) PFN_SKF_##name name = nullptr;
    SKFCONF_FUNCTIONS(SKFCONF_SLOT)
    SKFCONF_EXTENSIONS(SKFCONF_SLOT)
#undef SKFCONF_SLOT
};

// The path of the driver under test.
std::string driverPath();
// True when the suite runs against the software token of this build (and may
// therefore create its store); false for a driver named by the environment.
bool testingOwnToken();

// Loads the driver (once per process) and binds every function; fails the
// calling test with the names of missing exports.
class Driver {
public:
    static const SkfApi &api();
    // Names of the bound functions the driver does not export.
    static std::string missing();
    // The driver's export of that name, or null.
    static void *symbol(const char *name);
};

}  // namespace skfconf
