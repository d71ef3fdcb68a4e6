// Signing and verification exports (SAF_RsaSign ... SAF_EccVerifySignByCert).
#include <vector>

#include "base/log.h"
#include "exports/private_key_steps.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/signing/signing.h"

using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// Upper bound, in bytes, on the input of SAF_Ext_RsaSignHash. It is a ceiling and not an exact
// size: a 20-byte or a 32-byte digest passes the argument check, 33 bytes do not.
constexpr uint32_t kMaxRsaDigestLen = 32;
// Exact input size, in bytes, that SAF_EccSign accepts: 31 and 33 are both refused. The caller
// hands in a digest, not a message.
constexpr uint32_t kSm2DigestLen = 32;

// The operation of a signing export: with no buffer, the length `query`
// announces (nothing signed); otherwise the signature `sign` makes, handed
// over with the routine's own line for a buffer too small.  Either failure
// is logged as the routine's.
template <typename Query, typename Sign>
uint32_t signOrAnnounce(const char *exportName, const char *routineName, SGD_UCHAR *sig, SGD_UINT32 *sigLen,
                        Query query, Sign sign) {
    // exportName is given the routine's name here, so delivery works under the S_ name; the SAF_
    // name still reaches the macros below as their first argument. sigLen is passed on without a
    // null test because each calling export has already checked it.
    const Output out{.exportName = routineName,
                     .lenName = "puiSignatureLen",
                     .buf = sig,
                     .len = sigLen,
                     .line = tevo::frame::TooSmallLine::Signature};
    if (!sig) {
        uint32_t announced = 0;
        // announced must be read only after query has filled it, which holds because the macro
        // runs the routine before it delivers. Taken any earlier, the size would still be 0.
        return TEVO_ROUTINE_THEN_DELIVER(exportName, routineName, query(&announced), out, nullptr, announced);
    }
    std::vector<uint8_t> s;
    // The signature is collected in s first, so the caller's buffer is left to delivery, once the
    // real size is known. s is empty until sign has run, so its data pointer and size must be
    // evaluated after that call.
    return TEVO_ROUTINE_THEN_DELIVER(exportName, routineName, sign(&s), out, s.data(), s.size());
}

// The query of the routines that announce a fixed length.
template <uint32_t kLen>
uint32_t fixedLen(uint32_t *len) {
    *len = kLen;
    // Cannot fail, so a query built on this always goes on to delivery. The function has the shape
    // signOrAnnounce expects of a query, which lets it be passed there without a lambda.
    return SAR_Ok;
}

}  // namespace

extern "C" {

// Signs input that has not been hashed yet, with the key of the named container. The stages are
// the argument check, the handle check, then the private key steps wrapped around the signing; a
// refusal at one stage keeps the later ones from running. The other three signing exports use the
// same order.
SAF_API SGD_UINT32 SAF_RsaSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen) {
    static constexpr char kName[] = "SAF_RsaSign";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && validData(pucInData, uiInDataLen) &&
                               puiSignatureLen);
    // Has to come before app(hAppHandle) is used below: a non-null value that is not the current
    // application handle must not be treated as one.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignature, [&] {
        // The announced length is a constant, taken without looking at the container or its key.
        // With a real signature the length is the size of what the routine produced, so a caller
        // should go by the length of the second call.
        return signOrAnnounce(kName, "S_SAF_RsaSign", pucSignature, puiSignatureLen, fixedLen<kRsaSignQueryLen>,
                              [&](std::vector<uint8_t> *sig) {
                                  return S_SAF_RsaSign(app(hAppHandle), pucContainerName, uiContainerNameLen,
                                                       uiHashAlgoType, RsaInput::Data, pucInData, uiInDataLen, sig);
                              });
    });
}

SAF_API SGD_UINT32 SAF_Ext_RsaSignHash(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName,
                                       SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiHashAlgoType,
                                       SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                       SGD_UINT32 *puiSignatureLen) {
    static constexpr char kName[] = "SAF_Ext_RsaSignHash";
    // The length is bounded on both sides: 0 and anything above 32 are refused. A whole message
    // passed by mistake is turned away if it is longer than that, but a shorter one cannot be told
    // from a digest.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInData && uiInDataLen &&
                               uiInDataLen <= kMaxRsaDigestLen && puiSignatureLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignature, [&] {
        return signOrAnnounce(kName, "S_SAF_RsaSign", pucSignature, puiSignatureLen, fixedLen<kRsaSignQueryLen>,
                              [&](std::vector<uint8_t> *sig) {
                                  // The same routine as in SAF_RsaSign; RsaInput::Digest is what
                                  // tells it that the input is hashed already. The wrong
                                  // enumerator would still compile, yet ask for a signature over
                                  // something else.
                                  return S_SAF_RsaSign(app(hAppHandle), pucContainerName, uiContainerNameLen,
                                                       uiHashAlgoType, RsaInput::Digest, pucInData, uiInDataLen, sig);
                              });
    });
}

SAF_API SGD_UINT32 SAF_EccSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                               SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                               SGD_UCHAR *pucSignData, SGD_UINT32 *puiSignDataLen) {
    static constexpr char kName[] = "SAF_EccSign";
    // The length test is an equality, which also rules out zero, so there is no separate test for
    // an empty input.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInData &&
                               uiInDataLen == kSm2DigestLen && puiSignDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignData, [&] {
        // The announced length is a maximum, because DER integers vary in size: a 32-byte value
        // takes 33 content bytes when its top bit is set and 32 when it is not. The signature
        // delivered can therefore be shorter than the query said.
        return signOrAnnounce(kName, "S_SAF_EccSign", pucSignData, puiSignDataLen, fixedLen<kSm2DerSignatureMaxLen>,
                              [&](std::vector<uint8_t> *sig) {
                                  return S_SAF_EccSign(app(hAppHandle), pucContainerName, uiContainerNameLen,
                                                       uiAlgorithmID, pucInData, uiInDataLen, sig);
                              });
    });
}

SAF_API SGD_UINT32 SAF_Ext_HashSign(SGD_HANDLE hAppHandle, SGD_UCHAR *pucContainerName, SGD_UINT32 uiContainerNameLen,
                                    SGD_UINT32 uiAsymAlgId, SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucInData,
                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature, SGD_UINT32 *puiSignatureLen) {
    static constexpr char kName[] = "SAF_Ext_HashSign";
    // Only a nonzero length is asked for here; the 32-byte limits of SAF_Ext_RsaSignHash and
    // SAF_EccSign are not applied.
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen && pucInData && uiInDataLen &&
                               puiSignatureLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignature, [&] {
        return signOrAnnounce(
            kName, "S_SAF_SignHash", pucSignature, puiSignatureLen,
            [&](uint32_t *len) {
                // The query gets the container and both algorithm identifiers, so the length can
                // depend on them. Unlike fixedLen it can fail, and the failure is then reported
                // under S_SAF_SignHash, although this is a different routine.
                return S_SAF_SignHashQueryLen(app(hAppHandle), pucContainerName, uiContainerNameLen, uiAsymAlgId,
                                              uiHashAlgoType, len);
            },
            [&](std::vector<uint8_t> *sig) {
                // Keep the container and algorithm arguments the same as in the query above, or
                // the announced length may not fit the signature made here.
                return S_SAF_SignHash(app(hAppHandle), pucContainerName, uiContainerNameLen, uiAsymAlgId,
                                      uiHashAlgoType, pucInData, uiInDataLen, sig);
            });
    });
}

// Verification takes no application handle: the certificate is passed in by the caller, so neither
// the current-handle check nor the private key steps apply.
SAF_API SGD_UINT32 SAF_VerifySignByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                        SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                        SGD_UCHAR *pucSignature, SGD_UINT32 uiSignatureLen) {
    static constexpr char kName[] = "SAF_VerifySignByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               validData(pucSignature, uiSignatureLen));
    TEVO_ROUTINE(kName, "S_SAF_VerifySignByCert",
                 S_SAF_VerifySignByCert(uiHashAlgoType, pucCertificate, uiCertificateLen, pucInData, uiInDataLen,
                                        pucSignature, uiSignatureLen, VerifyInput::Data));
    // Reached only when the routine succeeded, since TEVO_ROUTINE returns from the function with
    // the error otherwise. A signature the routine rejects thus never ends in SAR_Ok.
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_VerifySignHashByCert(SGD_UINT32 uiHashAlgoType, SGD_UCHAR *pucCertificate,
                                                SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData,
                                                SGD_UINT32 uiInDataLen, SGD_UCHAR *pucSignature,
                                                SGD_UINT32 uiSignatureLen) {
    static constexpr char kName[] = "SAF_Ext_VerifySignHashByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               validData(pucSignature, uiSignatureLen));
    // VerifyInput::Digest is the one difference in behaviour from SAF_VerifySignByCert. Both
    // exports name the same routine, so the export name is what tells them apart.
    TEVO_ROUTINE(kName, "S_SAF_VerifySignByCert",
                 S_SAF_VerifySignByCert(uiHashAlgoType, pucCertificate, uiCertificateLen, pucInData, uiInDataLen,
                                        pucSignature, uiSignatureLen, VerifyInput::Digest));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_EccVerifySignByCert(SGD_UINT32 uiAlgorithmID, SGD_UCHAR *pucCertificate,
                                           SGD_UINT32 uiCertificateLen, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                           SGD_UCHAR *pucSignData, SGD_UINT32 uiSignDataLen) {
    static constexpr char kName[] = "SAF_EccVerifySignByCert";
    TEVO_CHECK_ARGS(kName, validData(pucCertificate, uiCertificateLen) && validData(pucInData, uiInDataLen) &&
                               pucSignData);
    // This routine is separate from the one behind the two exports above and has no VerifyInput
    // argument, so the choice between message and digest does not exist here.
    TEVO_ROUTINE(kName, "S_SAF_EccVerifySignByCert",
                 S_SAF_EccVerifySignByCert(uiAlgorithmID, pucCertificate, uiCertificateLen, pucInData, uiInDataLen,
                                           pucSignData, uiSignDataLen));
    return SAR_Ok;
}

// Kept as an entry point that always fails. The parameters are unnamed because none is read, and
// the signature length is not written, so a caller must not use it after this call.
SAF_API SGD_UINT32 SAF_RsaSignFile(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32, SGD_UINT32, SGD_UCHAR *, SGD_UCHAR *,
                                   SGD_UINT32 *) {
    TEVO_LOG_ERR("SAF_RsaSignFile, deprecated API, no longer support. \n");
    return SAR_NotSupportYetErr;
}

// Refuses every call in the same way, whatever the signature; the result says nothing about
// whether the file's signature is valid.
SAF_API SGD_UINT32 SAF_RsaVerifySignFile(SGD_UINT32, SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *, SGD_UCHAR *, SGD_UINT32) {
    TEVO_LOG_ERR("SAF_RsaVerifySignFile, deprecated API, no longer support. \n");
    return SAR_NotSupportYetErr;
}

}  // extern "C"
