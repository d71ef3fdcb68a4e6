// File exports: SAF_Ext_HashFile, SAF_Ext_SignFile, SAF_Ext_VerifySignFile,
// SAF_Ext_VerifySignFileByCert, SAF_Ext_SymmEncryptFile and
// SAF_Ext_SymmDecryptFile.
#include <vector>

#include "base/log.h"
#include "exports/private_key_steps.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/files/files.h"
#include "services/hash/hash.h"

using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// The algorithm value for which SAF_Ext_HashFile insists on a public key and an ID.
constexpr uint32_t kSgdSm3 = 1;
// Inclusive limit: an ID of 16 bytes passes, one of 17 is refused.
constexpr uint32_t kMaxIdLen = 16;
// Two 32-byte coordinates, 32 + 32 = 64.
constexpr uint32_t kSm2KeyLen = 64;     // x ‖ y
// The same 64 bytes behind the one-byte 04 prefix that marks an uncompressed point, 1 + 64 = 65.
constexpr uint32_t kSm2PointLen = 65;   // 04 ‖ x ‖ y
// What a length query of SAF_Ext_SignFile announces.
constexpr uint32_t kSignFileQueryLen = 1024;

// Shared body of the two symmetric file exports, which differ in the direction and in the name
// they log under.
uint32_t symmFile(const char *exportName, SymmDirection direction, SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV,
                  SGD_UINT32 uiIVLen, SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                  SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath, SGD_UINT32 uiOutDataFilePathLen) {
    // The IV and its length are left out of the test, so a null or empty IV reaches the routine,
    // which knows the algorithm and can judge whether one is needed.
    TEVO_CHECK_ARGS(exportName, pucKey && uiKeyLen && pucInDataFilePath && uiInDataFilePathLen &&
                                    pucOutDataFilePath && uiOutDataFilePathLen);
    // One routine serves both directions, so its name is the same in either case and exportName
    // alone tells encryption from decryption.
    TEVO_ROUTINE(exportName, "S_SAF_Ext_SymmEncDecFile",
                 S_SAF_Ext_SymmEncDecFile(uiAlgID, pucIV, uiIVLen, pucKey, uiKeyLen, pucInDataFilePath,
                                          uiInDataFilePathLen, pucOutDataFilePath, uiOutDataFilePathLen, direction));
    return SAR_Ok;
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Ext_HashFile(SGD_UINT32 uiAlgoType, SGD_UCHAR *pucPublicKey, SGD_UINT32 ulPublicKeyLen,
                                    SGD_UCHAR *pubID, SGD_UINT32 ulIDLen, SGD_UCHAR *pucInFile,
                                    SGD_UINT32 uiInFileLen, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_HashFile";
    // Input and output are tested apart so that each has its own message, though both return
    // SAR_IndataErr.
    if (!pucInFile || !uiInFileLen) {
        TEVO_LOG_ERR("SAF_Ext_HashFile inFile input err \n");
        return SAR_IndataErr;
    }
    // A null buffer is an error here, not a length query as in SAF_Ext_SignFile.
    if (!pucOutData || !puiOutDataLen) {
        TEVO_LOG_ERR("SAF_Ext_HashFile outData err \n");
        return SAR_IndataErr;
    }
    // For the other algorithms the key and the ID are passed on unchecked, whatever they hold.
    if (uiAlgoType == kSgdSm3) {
        TEVO_CHECK_ARGS(kName, pucPublicKey && ulPublicKeyLen && pubID && ulIDLen && ulIDLen <= kMaxIdLen);
        // Either point form is accepted. A length of 33 ends here with SAR_IndataLenErr, while a
        // length of 0 was already refused one step earlier as a plain argument error.
        if (ulPublicKeyLen != kSm2KeyLen && ulPublicKeyLen != kSm2PointLen) {
            TEVO_LOG_ERR("SAF_Ext_HashFile indata err, ulPublicKeyLen error for SM2 pub key, ulPublicKeyLen =  %d\n",
                         static_cast<int>(ulPublicKeyLen));
            return SAR_IndataLenErr;
        }
    }
    // A buffer that cannot take the digest is refused before the file is read.
    const Output out{kName, "puiOutDataLen", pucOutData, puiOutDataLen};
    // The size comes from the algorithm alone, before any digest exists. For a 32-byte digest, a
    // caller that states room for 20 is stopped here.
    TEVO_RESERVE(out, safDigestLength(uiAlgoType));
    // The routine writes to this scratch, sized for the largest digest, so the caller's buffer is
    // not touched until the hash has succeeded. n receives the actual length.
    uint8_t digest[kSafMaxDigestLen];
    uint32_t n = 0;
    TEVO_ROUTINE(kName, "S_SAF_Ext_HashFile",
                 S_SAF_Ext_HashFile(uiAlgoType, pucPublicKey, ulPublicKeyLen, pubID, ulIDLen, pucInFile, uiInFileLen,
                                    digest, &n));
    return TEVO_DELIVER(out, digest, n);
}

SAF_API SGD_UINT32 SAF_Ext_SignFile(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                    SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucID,
                                    SGD_UINT32 ulIDLen, SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen,
                                    SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen) {
    static constexpr char kName[] = "SAF_Ext_SignFile";
    // pucSignData may be null, since that is the length query answered below. The ID is not tested
    // and goes to the routine as given.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInFile && uiInFileLen &&
                               puiSignDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    const Output out{kName, "puiSignDataLen", pucSignData, puiSignDataLen};
    // A length query is answered before any other work.
    if (!pucSignData) return TEVO_DELIVER(out, nullptr, kSignFileQueryLen);
    // Declared outside the lambda and captured by reference, so the signature outlives the
    // private-key steps and can be delivered after them.
    std::vector<uint8_t> sig;
    // The signature is handed over only once the log-out step succeeded; a
    // buffer too small for it stops before that step.
    const uint32_t rv =
        withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignData, [&] {
            // Leaves the lambda on failure, so the code passes through withPrivateKeySteps before
            // the caller sees it.
            TEVO_ROUTINE(kName, "S_SAF_SignFile",
                         S_SAF_SignFile(app(hAppHandle), pucContainerName, uiContainerNameLen, uiHashAlgoType, pucID,
                                        ulIDLen, pucInFile, uiInFileLen, &sig));
            // The size is known only now, after signing. This form yields the result as a value,
            // so the lambda can return it and a too-small buffer counts as a failed step.
            return TEVO_RESERVE_RV(out, sig.size());
        });
    // Covers a failure of the control steps, of the signing and of the size test alike; in each
    // case the signature is dropped with the vector.
    if (rv != SAR_Ok) return rv;
    return TEVO_DELIVER(out, sig.data(), sig.size());
}

SAF_API SGD_UINT32 SAF_Ext_VerifySignFile(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucPublicKey,
                                          SGD_UINT32 uiPublicKeyLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen,
                                          SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen, SGD_UCHAR *pucSignData,
                                          SGD_UINT32 uiSignDataLen) {
    static constexpr char kName[] = "SAF_Ext_VerifySignFile";
    // Verification needs the public key alone, so there is no handle to check and no private-key
    // step. The ID is not tested here.
    TEVO_CHECK_ARGS(kName, pucPublicKey && uiPublicKeyLen && pucInFile && uiInFileLen && pucSignData && uiSignDataLen);
    // The verdict is the return code: SAR_Ok means that the routine accepted the signature, and
    // there is no separate output for it.
    TEVO_ROUTINE(kName, "S_SAF_VerifySignFile",
                 S_SAF_VerifySignFile(uiHashAlgoType, pucPublicKey, uiPublicKeyLen, pucID, ulIDLen, pucInFile,
                                      uiInFileLen, pucSignData, uiSignDataLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_VerifySignFileByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen,
                                                SGD_UCHAR *pucInFile, SGD_UINT32 uiInFileLen,
                                                SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen) {
    // Its argument line is the one SAF_Ext_VerifySignFile writes.
    TEVO_CHECK_ARGS("SAF_Ext_VerifySignFile", pucCertificate && uiCertificateLen && pucInFile && uiInFileLen &&
                                                  pucSignData && uiSignDataLen);
    // The routine name logged is the one the public-key variant uses, although the function called
    // is the ByCert one. The export name keeps the two apart in the log.
    TEVO_ROUTINE("SAF_Ext_VerifySignFileByCert", "S_SAF_VerifySignFile",
                 S_SAF_VerifySignFileByCert(uiHashAlgoType, pucCertificate, uiCertificateLen, pucID, ulIDLen,
                                            pucInFile, uiInFileLen, pucSignData, uiSignDataLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_SymmEncryptFile(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                                           SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath,
                                           SGD_UINT32 uiOutDataFilePathLen) {
    // File and key arguments are tested in symmFile(), so both exports keep the same rules.
    return symmFile("SAF_Ext_SymmEncryptFile", SymmDirection::Encrypt, uiAlgID, pucIV, uiIVLen, pucKey, uiKeyLen,
                    pucInDataFilePath, uiInDataFilePathLen, pucOutDataFilePath, uiOutDataFilePathLen);
}

SAF_API SGD_UINT32 SAF_Ext_SymmDecryptFile(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 uiKeyLen, SGD_UCHAR *pucInDataFilePath,
                                           SGD_UINT32 uiInDataFilePathLen, SGD_UCHAR *pucOutDataFilePath,
                                           SGD_UINT32 uiOutDataFilePathLen) {
    // Differs from the encrypt export in name and direction only; the two have to change together,
    // or the log reports the wrong operation.
    return symmFile("SAF_Ext_SymmDecryptFile", SymmDirection::Decrypt, uiAlgID, pucIV, uiIVLen, pucKey, uiKeyLen,
                    pucInDataFilePath, uiInDataFilePathLen, pucOutDataFilePath, uiOutDataFilePathLen);
}

}  // extern "C"
