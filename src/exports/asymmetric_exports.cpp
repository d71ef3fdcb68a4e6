// Asymmetric encryption exports: encryption to a certificate, decryption by
// a container.
#include <vector>

#include "base/secret.h"
#include "exports/private_key_steps.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/asymmetric/asymmetric.h"

using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::TooSmallLine;
using tevo::frame::validData;
using namespace tevo::services;
using tevo::exports::app;

extern "C" {

// The ciphertext is collected in a local vector and reaches the caller's buffer only through the
// delivery step. The encryption therefore runs in full before pucOutData is looked at, also when
// it is null.
SAF_API SGD_UINT32 SAF_RsaPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                             SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_RsaPublicKeyEncByCert";
    // Only the length pointer is required here; pucOutData is left to the delivery step.
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               puiOutDataLen);
    std::vector<uint8_t> cipher;
    TEVO_ROUTINE(kName, "S_SAF_RsaPublicKeyEncByCert",
                 S_SAF_RsaPublicKeyEncByCert(pucCertificate, uiCertificateLen, pucInData, uiInDataLen, &cipher));
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    return TEVO_DELIVER((Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}), cipher.data(), cipher.size());
}

// Follows the same path as the RSA export, with the algorithm identifier passed through to the
// service unchecked.
SAF_API SGD_UINT32 SAF_EccPublicKeyEncByCert(SGD_UCHAR *pucCertificate, SGD_UINT32 uiCertificateLen,
                                             SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                             SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    // This spelling goes to TEVO_ROUTINE only; the argument check and the delivery take kLogName.
    // Merging the two constants would change the logged text.
    static constexpr char kName[] = "SAF_EccPublicKeyEncByCert";
    // This export's own log lines name it "SAF_EccPublicKeyEncBuCert".
    static constexpr char kLogName[] = "SAF_EccPublicKeyEncBuCert";
    TEVO_CHECK_ARGS(kLogName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                                  puiOutDataLen);
    std::vector<uint8_t> cipher;
    TEVO_ROUTINE(kName, "S_SAF_EccPublicKeyEncBuCert",
                 S_SAF_EccPublicKeyEncBuCert(pucCertificate, uiCertificateLen, uiAlgorithmID, pucInData, uiInDataLen,
                                             &cipher));
    // Unlike the RSA export, which leaves the line style at its default, this one asks for
    // TrailingBlank.
    return TEVO_DELIVER((Output{.exportName = kLogName,
                                .lenName = "puiOutDataLen",
                                .buf = pucOutData,
                                .len = puiOutDataLen,
                                .line = TooSmallLine::TrailingBlank}),
                        cipher.data(), cipher.size());
}

// Once the arguments and the handle are checked, the work happens in a lambda run through
// withPrivateKeySteps: limit check, then either the length answer or the capacity check,
// decryption and delivery.
SAF_API SGD_UINT32 SAF_Ext_AsymmDecryptData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                            SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiUsage,
                                            SGD_UCHAR *pucEncData, SGD_UINT32 uiEncDataLen, SGD_UCHAR *pucOutData,
                                            SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_AsymmDecryptData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen &&
                               validData(pucEncData, uiEncDataLen) && puiOutDataLen);
    // Must come before app(), which yields a record only for the current application handle.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // After the ciphertext limit, a length query announces room for the
    // plaintext beside the ciphertext, and a buffer must declare room for
    // the longest plaintext (else SAR_IndataLenErr, its length left alone).
    const Output out{.exportName = "S_SAF_AsymmDecrypt",
                     .lenName = "uiDecDataLen",
                     .buf = pucOutData,
                     .len = puiOutDataLen,
                     .line = TooSmallLine::GivenOnly,
                     .tooSmallCode = SAR_IndataLenErr,
                     .reportsNeeded = false};
    // A return inside the lambda ends the lambda, not the export; its value goes to
    // withPrivateKeySteps.
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucOutData, [&] {
        uint32_t queryLen = 0;
        // Runs for length queries and real decryptions alike, so the ciphertext limit is enforced
        // before the two cases part.
        TEVO_ROUTINE(kName, "S_SAF_AsymmDecrypt", S_SAF_AsymmDecryptQueryLen(uiEncDataLen, &queryLen));
        // There is no plaintext yet, so the data pointer is null and only the computed length is
        // passed on.
        if (!pucOutData) return TEVO_DELIVER(out, nullptr, queryLen);
        // The capacity is measured against the longest possible plaintext, not the actual one, so
        // a buffer that would fit a short result can still be refused. Doing this first means such
        // a call never gets as far as the decryption.
        TEVO_ROUTINE(kName, "S_SAF_AsymmDecrypt", TEVO_RESERVE_RV(out, kMaxDecryptOutputLen));
        // The plaintext is held in SecretBytes, not in a plain vector as the ciphertext is in the
        // exports above.
        tevo::base::SecretBytes plain;
        return TEVO_ROUTINE_THEN_DELIVER(kName, "S_SAF_AsymmDecrypt",
                                         S_SAF_AsymmDecrypt(app(hAppHandle), pucContainerName, uiContainerNameLen,
                                                            uiUsage, pucEncData, uiEncDataLen, &plain),
                                         out, plain.data(), plain.size());
    });
}

}  // extern "C"
