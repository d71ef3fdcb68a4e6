// The driver exports every function of the standard that the SAF library
// binds, and (our token) every vendor extension of the driver families.
#include "token_fixture.h"

namespace skfconf {
namespace {

// These names are required of whichever driver is under test, so adding one here makes every
// driver without it fail.
const char *const kStandardFunctions[] = {
    "SKF_EnumDev", "SKF_WaitForDevEvent", "SKF_CancelWaitForDevEvent", "SKF_ConnectDev", "SKF_DisConnectDev",
    "SKF_GetDevState", "SKF_SetLabel", "SKF_GetDevInfo", "SKF_LockDev", "SKF_UnlockDev", "SKF_Transmit",
    "SKF_ChangeDevAuthKey", "SKF_DevAuth", "SKF_ChangePIN", "SKF_GetPINInfo", "SKF_VerifyPIN", "SKF_UnblockPIN",
    "SKF_ClearSecureState", "SKF_CreateApplication", "SKF_EnumApplication", "SKF_DeleteApplication",
    "SKF_OpenApplication", "SKF_CloseApplication", "SKF_CreateFile", "SKF_DeleteFile", "SKF_EnumFiles",
    "SKF_GetFileInfo", "SKF_ReadFile", "SKF_WriteFile", "SKF_CreateContainer", "SKF_DeleteContainer",
    "SKF_OpenContainer", "SKF_CloseContainer", "SKF_EnumContainer", "SKF_GetContainerType",
    "SKF_ImportCertificate", "SKF_ExportCertificate", "SKF_GenRandom", "SKF_GenExtRSAKey", "SKF_GenRSAKeyPair",
    "SKF_ImportRSAKeyPair", "SKF_RSASignData", "SKF_RSAVerify", "SKF_RSAExportSessionKey",
    "SKF_ExtRSAPubKeyOperation", "SKF_ExtRSAPriKeyOperation", "SKF_GenECCKeyPair", "SKF_ImportECCKeyPair",
    "SKF_ECCSignData", "SKF_ECCVerify", "SKF_ECCExportSessionKey", "SKF_ExtECCEncrypt", "SKF_ExtECCDecrypt",
    "SKF_ExtECCSign", "SKF_ExtECCVerify", "SKF_GenerateAgreementDataWithECC",
    "SKF_GenerateAgreementDataAndKeyWithECC", "SKF_GenerateKeyWithECC", "SKF_ExportPublicKey",
    "SKF_ImportSessionKey", "SKF_SetSymmKey", "SKF_EncryptInit", "SKF_Encrypt", "SKF_EncryptUpdate",
    "SKF_EncryptFinal", "SKF_DecryptInit", "SKF_Decrypt", "SKF_DecryptUpdate", "SKF_DecryptFinal",
    "SKF_DigestInit", "SKF_Digest", "SKF_DigestUpdate", "SKF_DigestFinal", "SKF_MacInit", "SKF_Mac",
    "SKF_MacUpdate", "SKF_MacFinal", "SKF_CloseHandle"};

// These are demanded of our own token only; another driver that lacks some of them makes its test
// skip, not fail.
const char *const kVendorExtensions[] = {
    "SKF_ExtRSAEncrypt", "SKF_ECCDecrypt", "SKF_RSAEncrypt", "SKF_RSADecrypt", "SKF_MultiVerifyPIN",
    "SKF_WriteUsrDataFile", "SKF_ReadUsrDataFile", "SKF_GetSecureState", "SKF_Ext_GetProviderType",
    "SKF_ClearSecureState_Ext", "SKF_ECCPrvKeyDecryptEx", "SKF_RemoteUnblockPIN", "SKF_ImportExtRSAKeyPair",
    "SKF_ImportExtECCKeyPair", "SKF_GetApplicationInfoEx", "SKF_Ext_ImportRSAKeyPair", "SKF_Ext_ImportECCKeyPair",
    "SKF_Ext_RemoteUnblockPIN", "SKF_Ext_GetAuthToken", "SKF_Ext_CAAuth", "SKF_Ext_CreateMultiUser"};

// Looks up each name in the loaded driver and joins those not found, each with a space in front.
// Two missing names A and B give " A B", and a complete driver gives the empty string. Only the
// presence of a symbol is checked; nothing is called.
std::string missingOf(const char *const *names, size_t n) {
    std::string missing;
    for (size_t i = 0; i < n; ++i)
        if (!Driver::symbol(names[i])) missing += std::string(" ") + names[i];
    return missing;
}

TEST(SkfExportsTest, EveryStandardFunctionIsExported) {
    // Comparing with an empty string, and not just testing for one, makes a failure print every
    // missing name at once. The driver's path is added to show which library was loaded.
    EXPECT_EQ("", missingOf(kStandardFunctions, std::size(kStandardFunctions))) << driverPath();
}

// The outcome depends on the driver. Our own token must have the full list. For another driver a
// gap is reported as a skip that names the missing functions, and the test passes when there is
// none.
TEST(SkfExportsTest, EveryVendorExtensionIsExported) {
    std::string missing = missingOf(kVendorExtensions, std::size(kVendorExtensions));
    if (!testingOwnToken()) {
        // The names already start with a space, so the message needs none after its last word.
        if (!missing.empty()) GTEST_SKIP() << "driver lacks" << missing;
        return;
    }
    EXPECT_EQ("", missing);
}

}  // namespace
}  // namespace skfconf
