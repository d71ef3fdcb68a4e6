// Enveloped-message exports: PKCS#7 and GM enveloped data.
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "exports/app_handle_arg.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/messages/envelope_builder.h"
#include "services/messages/envelope_open.h"

using tevo::exports::app;
using tevo::exports::withPrivateKeySteps;
using tevo::frame::kMaxDataLen;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::TooSmallLine;
using tevo::frame::validData;
namespace msg = tevo::services::messages;

namespace {

using EncodeFn = uint32_t (*)(tevo::services::SafAppHandle *, const uint8_t *, uint32_t, const uint8_t *, uint32_t,
                              uint32_t, uint32_t, msg::BuiltEnvelope *);
using DecodeFn = uint32_t (*)(tevo::services::SafAppHandle *, const uint8_t *, uint32_t, uint32_t, const uint8_t *,
                              uint32_t, tevo::base::SecretBytes *);

// Log names that tell the two encoders apart inside encode(). They are plain text in a fixed
// order, so the compiler does not notice two swapped entries.
struct EncodeNames {
    // Used for the routine's result; the too-small line takes lineName instead.
    const char *exportName;
    const char *routine;
    const char *lineName;  // the too-small line's routine
    // The length parameter's name as the log spells it, which need not match the spelling in the
    // export's signature.
    const char *lenName;
};

// Shared body of both encode exports. A null outBuf is a length query; otherwise fn builds the
// whole envelope in env and the bytes are then delivered to outBuf with their length in outLen.
// The arguments must have been checked by the caller, since nothing is tested again here.
uint32_t encode(const EncodeNames &n, EncodeFn fn, SGD_HANDLE hAppHandle, const uint8_t *data, uint32_t dataLen,
                const uint8_t *cert, uint32_t certLen, uint32_t symmAlg, uint8_t *outBuf, uint32_t *outLen) {
    // The envelope is built in scratch; the length query announces an upper
    // bound without encrypting.
    const Output out{.exportName = n.lineName,
                     .lenName = n.lenName,
                     .buf = outBuf,
                     .len = outLen,
                     .line = TooSmallLine::GivenFirst};
    // The bound comes from the data and certificate lengths alone, so neither fn nor the handle is
    // touched. The length delivered later with the real envelope may be smaller, and callers have
    // to use that one.
    if (!outBuf) return TEVO_DELIVER(out, nullptr, msg::envelopeQueryLen(dataLen, certLen));
    msg::BuiltEnvelope env;
    // One step runs the routine and delivers, because env.der is empty until fn has filled it: its
    // pointer and size must be read after the call. As arguments of an ordinary function they
    // could be evaluated before fn had run.
    return TEVO_ROUTINE_THEN_DELIVER(n.exportName, n.routine,
                                     fn(app(hAppHandle), data, dataLen, cert, certLen, symmAlg, 0, &env), out,
                                     env.der.data(), env.der.size());
}

// Shared body of both decode exports, with length query and real decoding both inside the
// private-key steps. The handle must already be checked as current, and the container name,
// envelope and outLen as present.
uint32_t decode(const char *exportName, const char *routine, DecodeFn fn, SGD_HANDLE hAppHandle,
                const uint8_t *name, uint32_t nameLen, uint32_t keyUsage, const uint8_t *env, uint32_t envLen,
                uint8_t *outBuf, uint32_t *outLen) {
    // The routine's name fills exportName, so the too-small line names the routine, just as
    // lineName does in encode().
    const Output out{.exportName = routine,
                     .lenName = "puiDataLen",
                     .buf = outBuf,
                     .len = outLen,
                     .line = TooSmallLine::GivenFirst};
    // outBuf is handed over so that the helper can tell a length query, where it is null, from a
    // real decode. The return type is spelled out because the lambda's two delivery paths need not
    // deduce the same type by themselves.
    return withPrivateKeySteps(exportName, app(hAppHandle), name, nameLen, outBuf, [&]() -> uint32_t {
        // The plaintext is never longer than the envelope.
        if (!outBuf) return TEVO_DELIVER(out, nullptr, envLen);
        // The plaintext scratch lives inside the lambda, so it is destroyed before control returns
        // to withPrivateKeySteps. Delivery therefore has to happen in here too, ahead of the
        // closing step, whereas SAF_Ext_SignFile delivers after it.
        tevo::base::SecretBytes plain;
        return TEVO_ROUTINE_THEN_DELIVER(exportName, routine,
                                         fn(app(hAppHandle), name, nameLen, keyUsage, env, envLen, &plain), out,
                                         plain.data(), plain.size());
    });
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Pkcs7_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                 SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                                 SGD_UINT32 uiSymmAlgorithm, SGD_UCHAR *pucDerP7EnvelopedData,
                                                 SGD_UINT32 *puiDerP7EnvelopedDataLen) {
    static constexpr char kName[] = "SAF_Pkcs7_EncodeEnvelopedData";
    // The handle is not part of this test, so a null one is left to the current-handle check below
    // and gets that check's code. The decode exports refuse it here already. pucDerP7EnvelopedData
    // may be null, which encode() takes as a length query.
    TEVO_CHECK_ARGS(kName, pucData && uiDataLen && validData(pucEncCertificate, uiEncCertificateLen) &&
                               puiDerP7EnvelopedDataLen);
    // Exactly kMaxDataLen bytes pass; one byte more is refused. This runs ahead of the handle
    // check, so oversized data with a stale handle gives SAR_IndataErr. The limit also holds for a
    // length query, since encode() is not reached.
    if (uiDataLen > kMaxDataLen) {
        TEVO_LOG_ERR("SAF_Pkcs7_EncodeEnvelopedData indata length must less than %u\n", kMaxDataLen);
        return SAR_IndataErr;
    }
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The third name is spelled differently from the second and reaches the too-small line alone,
    // while the second goes with the routine's result.
    return encode({kName, "S_SAF_Pkcs7_EncodeEnvelopedData", "S_SAF_Pkcs7_EncodeEnvopedData",
                   "puiDerP7EnvopedDataLen"},
                  msg::S_SAF_Pkcs7_EncodeEnvelopedData, hAppHandle, pucData, uiDataLen, pucEncCertificate,
                  uiEncCertificateLen, uiSymmAlgorithm, pucDerP7EnvelopedData, puiDerP7EnvelopedDataLen);
}

SAF_API SGD_UINT32 SAF_SM2_EncodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                               SGD_UCHAR *pucEncCertificate, SGD_UINT32 uiEncCertificateLen,
                                               SGD_UINT32 uiSymmAlgorithm, SGD_UCHAR *pucDerEnvelopedData,
                                               SGD_UINT32 *puiDerEnvelopedDataLen) {
    static constexpr char kName[] = "SAF_SM2_EncodeEnvelopedData";
    // The data goes through validData here, with no separate length message as in the PKCS#7
    // export.
    TEVO_CHECK_ARGS(kName, validData(pucData, uiDataLen) && validData(pucEncCertificate, uiEncCertificateLen) &&
                               puiDerEnvelopedDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return encode({kName, "S_SAF_SM2_EncodeEnvelopedData", "S_SAF_SM2_EncodeEnvelopedData", "puiDerEnvopedDataLen"},
                  msg::S_SAF_SM2_EncodeEnvelopedData, hAppHandle, pucData, uiDataLen, pucEncCertificate,
                  uiEncCertificateLen, uiSymmAlgorithm, pucDerEnvelopedData, puiDerEnvelopedDataLen);
}

SAF_API SGD_UINT32 SAF_Pkcs7_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                                 SGD_UINT32 uiDecContainerNameLen, SGD_UINT32 uiDecKeyUsage,
                                                 SGD_UCHAR *pucDerP7EnvelopedData,
                                                 SGD_UINT32 uiDerP7EnvelopedDataLen, SGD_UCHAR *pucData,
                                                 SGD_UINT32 *puiDataLen) {
    static constexpr char kName[] = "SAF_Pkcs7_DecodeEnvelopedData";
    // pucData is left out because null asks for the length, but puiDataLen is needed in both
    // cases. The key usage goes to the routine untested.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucDecContainerName && uiDecContainerNameLen &&
                               validData(pucDerP7EnvelopedData, uiDerP7EnvelopedDataLen) && puiDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // The routine is passed as a pointer next to its name, so the two have to be changed together
    // or the log names the wrong one.
    return decode(kName, "S_SAF_Pkcs7_DecodeEnvelopedData", msg::S_SAF_Pkcs7_DecodeEnvelopedData, hAppHandle,
                  pucDecContainerName, uiDecContainerNameLen, uiDecKeyUsage, pucDerP7EnvelopedData,
                  uiDerP7EnvelopedDataLen, pucData, puiDataLen);
}

SAF_API SGD_UINT32 SAF_SM2_DecodeEnvelopedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucDecContainerName,
                                               SGD_UINT32 uiDecContainerNameLen, SGD_UINT32 uiDecKeyUsage,
                                               SGD_UCHAR *pucDerEnvelopedData, SGD_UINT32 uiDerEnvelopedDataLen,
                                               SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen) {
    static constexpr char kName[] = "SAF_SM2_DecodeEnvelopedData";
    // The name, envelope and length rules are those of the PKCS#7 decoder, so both exports refuse
    // the same argument combinations before they part ways in decode().
    TEVO_CHECK_ARGS(kName, hAppHandle && pucDecContainerName && uiDecContainerNameLen &&
                               validData(pucDerEnvelopedData, uiDerEnvelopedDataLen) && puiDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return decode(kName, "S_SAF_SM2_DecodeEnvelopedData", msg::S_SAF_SM2_DecodeEnvelopedData, hAppHandle,
                  pucDecContainerName, uiDecContainerNameLen, uiDecKeyUsage, pucDerEnvelopedData,
                  uiDerEnvelopedDataLen, pucData, puiDataLen);
}

}  // extern "C"
