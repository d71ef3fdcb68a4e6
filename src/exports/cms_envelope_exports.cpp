// CMS envelope exports: recipients named by subject key identifier.
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "exports/app_handle_arg.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/messages/cms_envelope.h"
#include "services/messages/envelope_builder.h"

using tevo::exports::app;
using tevo::exports::withPrivateKeySteps;
using tevo::frame::kMaxDataLen;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
namespace msg = tevo::services::messages;

extern "C" {

// Arguments, data size, handle and algorithm are checked in that order, and the first failure
// decides the code returned. A length query goes through all of these checks too.
SAF_API SGD_UINT32 SAF_Ext_CMS_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                   SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                                   SGD_UINT32 uiAsymmAlgorithm, SGD_UINT32 uiSymmAlgorithm,
                                                   SGD_UCHAR *pucEnvelopedData, SGD_UINT32 *puiEnvelopedDataLen) {
    static constexpr char kName[] = "SAF_Ext_CMS_EncodeEnvelopedData";
    // The data is tested directly, so a null pointer or a length of 0 is refused. The null test on
    // the handle makes a missing handle an argument error instead of a handle that is not current.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucData && uiDataLen && validData(pucEncCertificate, uiEncCertificateLen) &&
                               puiEnvelopedDataLen);
    // A length of exactly kMaxDataLen is still accepted; one byte more gives SAR_IndataErr.
    if (uiDataLen > kMaxDataLen) {
        TEVO_LOG_ERR("SAF_Ext_CMS_EncodeEnvelopedData indata length must less than %u\n", kMaxDataLen);
        return SAR_IndataErr;
    }
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    const bool rsa = uiAsymmAlgorithm == msg::kKeyAlgRsa;
    // Rejecting other algorithms here lets the branch below treat everything that is not RSA as
    // SM2. A third algorithm would need both places changed.
    if (!rsa && uiAsymmAlgorithm != msg::kKeyAlgSm2) {
        TEVO_LOG_ERR("Unsupport asymm algorithm 0x%08X\n", uiAsymmAlgorithm);
        return msg::kCmsEncodeFailed;
    }
    const Output out{kName, "puiEnvelopedDataLen", pucEnvelopedData, puiEnvelopedDataLen};
    // A length query encrypts nothing: the answer is worked out from uiDataLen alone. The
    // certificate's content and uiSymmAlgorithm are not looked at yet, so a problem with either
    // shows up on the call with a buffer.
    if (!pucEnvelopedData) return TEVO_DELIVER(out, nullptr, msg::cmsEnvelopeQueryLen(uiDataLen));
    std::vector<uint8_t> env;
    if (rsa) {
        TEVO_ROUTINE(kName, "S_SAF_RSA_EncodeCMSEnvelopedData",
                     msg::S_SAF_RSA_EncodeCMSEnvelopedData(app(hAppHandle), pucData, uiDataLen, pucEncCertificate,
                                                           uiEncCertificateLen, uiSymmAlgorithm, &env));
    } else {
        TEVO_ROUTINE(kName, "S_SAF_SM2_EncodeCMSEnvelopedData",
                     msg::S_SAF_SM2_EncodeCMSEnvelopedData(app(hAppHandle), pucData, uiDataLen, pucEncCertificate,
                                                           uiEncCertificateLen, uiSymmAlgorithm, 0, &env, nullptr));
    }
    // The length reported now is that of the finished envelope, not the figure from the query, so
    // callers should use this second value as the envelope's size.
    return TEVO_DELIVER(out, env.data(), env.size());
}

// Opens an envelope with the private key of the named container. The container name is required
// even for a length query, because that query decrypts as well.
SAF_API SGD_UINT32 SAF_Ext_CMS_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                                   SGD_UINT32 uiDecContainerNameLen, SGD_UCHAR *pucEnvelopedData,
                                                   SGD_UINT32 uiEnvelopedDataLen, SGD_UCHAR *pucData,
                                                   SGD_UINT32 *puiDataLen) {
    static constexpr char kName[] = "SAF_Ext_CMS_DecodeEnvelopedData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucDecContainerName && uiDecContainerNameLen &&
                               validData(pucEnvelopedData, uiEnvelopedDataLen) && puiDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The routine's name is used in place of the export's, so a message about a buffer too small
    // starts with S_SAF_DecodeCMSEnvelopedData.
    const Output out{"S_SAF_DecodeCMSEnvelopedData", "puiDataLen", pucData, puiDataLen};
    // The work is passed as a callable so that withPrivateKeySteps can wrap it. The lambda's
    // return value is the code for both the decoding and the delivery.
    return withPrivateKeySteps(kName, app(hAppHandle), pucDecContainerName, uiDecContainerNameLen, pucData, [&] {
        // A length query opens the envelope too and reports the plaintext's length.
        tevo::base::SecretBytes plain;
        // Delivery has to happen inside the lambda, because plain is destroyed when the lambda
        // ends. Moving it after the wrapper would leave nothing to copy from.
        return TEVO_ROUTINE_THEN_DELIVER(kName, "S_SAF_DecodeCMSEnvelopedData",
                                         msg::S_SAF_DecodeCMSEnvelopedData(app(hAppHandle), pucDecContainerName,
                                                                           uiDecContainerNameLen, pucEnvelopedData,
                                                                           uiEnvelopedDataLen, &plain),
                                         out, plain.data(), plain.size());
    });
}

}  // extern "C"
