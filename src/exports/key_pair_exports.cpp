// Key-pair exports (SAF_Ext_GenKeyPair, SAF_Ext_ImportCert,
// SAF_Ext_ImportKeyPair, SAF_Ext_CreateMultiUser).
#include <vector>

#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/key_pairs/key_pairs.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;
using tevo::exports::app;

extern "C" {

SAF_API SGD_UINT32 SAF_Ext_GenKeyPair(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiKeyType,
                                      SGD_UINT32 uiKeyBits, SGD_UCHAR *pucPublicKey, SGD_UINT32 *puiPublicKeyLen) {
    static constexpr char kName[] = "SAF_Ext_GenKeyPair";
    // pucPublicKey is required, so this export has no length query: the caller must bring a buffer
    // from the start.
    TEVO_CHECK_ARGS(kName, pcContainerName && pucPublicKey && puiPublicKeyLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // No line layout is chosen, so the too-small line takes the default form of Output.
    const Output out{.exportName = kName, .lenName = "puiPublicKeyLen", .buf = pucPublicKey, .len = puiPublicKeyLen};
    // Room for the largest key of the kind before the device generates one.
    TEVO_RESERVE(out, genKeyPairOutputBound(uiKeyType, uiKeyBits));
    // A vector, because the actual length is known only after generation and may be below the
    // bound reserved above.
    std::vector<uint8_t> publicKey;
    // Runs after the reserve step because it changes the device: a buffer found too small later
    // would leave a new key pair whose public half the caller never received.
    TEVO_ROUTINE(kName, "S_SAF_Ext_GenKeyPair",
                 S_SAF_Ext_GenKeyPair(app(hAppHandle), pcContainerName, uiKeyType, uiKeyBits, &publicKey));
    // Reports the real length of the key, not the bound used for the reserve step.
    return TEVO_DELIVER(out, publicKey.data(), publicKey.size());
}

SAF_API SGD_UINT32 SAF_Ext_ImportCert(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiCertType,
                                      SGD_UCHAR *pucCert, SGD_UINT32 uiCertLen) {
    static constexpr char kName[] = "SAF_Ext_ImportCert";
    // The handle is not tested here, so a null one is left to the current-handle check. uiCertType
    // goes to the routine as given.
    TEVO_CHECK_ARGS(kName, pcContainerName && validData(pucCert, uiCertLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The container name travels without a length, unlike in the signing and decoding exports, so
    // it is taken as a C string.
    TEVO_ROUTINE(kName, "S_SAF_Ext_ImportCert",
                 S_SAF_Ext_ImportCert(app(hAppHandle), pcContainerName, uiCertType, pucCert, uiCertLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_ImportKeyPair(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_UINT32 uiFormat,
                                         SGD_UCHAR *pucKeyPair, SGD_UINT32 uiKeyPairLen) {
    static constexpr char kName[] = "SAF_Ext_ImportKeyPair";
    // Tests that the key pair is present but not its layout: uiFormat and the bytes are handed to
    // the routine together, which has to match one against the other.
    TEVO_CHECK_ARGS(kName, pcContainerName && validData(pucKeyPair, uiKeyPairLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    TEVO_ROUTINE(kName, "S_SAF_Ext_ImportKeyPair",
                 S_SAF_Ext_ImportKeyPair(app(hAppHandle), pcContainerName, uiFormat, pucKeyPair, uiKeyPairLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_CreateMultiUser(SGD_HANDLE hAppHandle, SGD_CHAR *pcContainerName, SGD_CHAR *pcConfig,
                                           SGD_UINT32 uiConfigLen) {
    static constexpr char kName[] = "SAF_Ext_CreateMultiUser";
    // pcContainerName is deliberately absent from this condition's operands: a null name passes
    // and reaches the routine, unlike in the other three exports.
    TEVO_CHECK_ARGS(kName, validData(pcConfig, uiConfigLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The cast changes the pointer type alone, from SGD_CHAR to bytes; nothing is copied, so the
    // caller's configuration must stay in place until the routine returns.
    TEVO_ROUTINE(kName, "S_SAF_Ext_CreateMultiUser",
                 S_SAF_Ext_CreateMultiUser(app(hAppHandle), pcContainerName,
                                           reinterpret_cast<const uint8_t *>(pcConfig), uiConfigLen));
    return SAR_Ok;
}

}  // extern "C"
