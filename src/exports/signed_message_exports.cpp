// Signed-message exports: the PKCS#7 and SM2 encoders and decoders, the
// signed-attribute reader and the content-type rewriter.
#include <cstring>
#include <vector>

#include "base/log.h"
#include "exports/app_handle_arg.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/messages/gm_content_types.h"
#include "services/messages/signed_messages.h"

using tevo::exports::app;
using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::TooSmallLine;
using tevo::frame::validData;
using namespace tevo::services::messages;

namespace {

// How an encoder export hands its message over.
struct EncoderOutput {
    // Also used as the routine's name when encoding itself fails, so both kinds of failure appear
    // in the log under the same name.
    const char *routine;  // names the too-small line
    const char *lenName;
    TooSmallLine line;
};

// Shared by the plain and the extended PKCS#7 export, so a too-small line names the common routine
// and not which of the two was called.
constexpr EncoderOutput kPkcs7Out{"S_SAF_Pkcs7_EncodeSignedData", "puiDerP7SignedDataLen",
                                  TooSmallLine::GivenFirstOneBlank};
// The SM2 pair's counterpart; its length name and its form of the too-small line differ from the
// PKCS#7 ones.
constexpr EncoderOutput kSm2Out{"S_SAF_SM2_EncodeSignedData", "puiDerSignedDataLen", TooSmallLine::GivenFirstBuf2};

// Runs the encoder `encode` and delivers its message, or the length its
// query announced, through the output protocol.  Either failure is logged
// as the routine's.
template <typename Encode>
uint32_t encodeAndDeliver(const char *exportName, const EncoderOutput &how, SGD_UCHAR *buf, SGD_UINT32 *len,
                          Encode encode) {
    // Either der holds the finished message, or der is empty and announcedLen carries the size to
    // report for a length query.
    EncodedMessage m;
    // exportName is deliberately given the routine's name here, because that is the name the
    // too-small line prints.
    const Output out{.exportName = how.routine, .lenName = how.lenName, .buf = buf, .len = len, .line = how.line};
    // The last two arguments read m, which encode fills, so they must be evaluated after the
    // encode call. An ordinary function call would not guarantee that order. For a query that
    // announces 1800 bytes, they become a null pointer and 1800.
    return TEVO_ROUTINE_THEN_DELIVER(exportName, how.routine, encode(&m), out,
                                     m.der.empty() ? nullptr : m.der.data(),
                                     m.der.empty() ? static_cast<size_t>(m.announcedLen) : m.der.size());
}

// The extended encoders' modes 0, 1 and 2.
bool signModeOf(const char *exportName, SGD_UINT32 uiSignMode, SignMode *mode) {
    // The value is unsigned, so this one comparison covers everything outside the range: 3 is
    // refused, and so is a caller's -1, which arrives as 0xFFFFFFFF.
    if (uiSignMode > static_cast<uint32_t>(SignMode::DetachedDigest)) {
        TEVO_LOG_ERR("%s, uiSignMode not support, uiSignMode = %u\n", exportName, uiSignMode);
        // *mode is not written in this case, so callers must return without reading it.
        return false;
    }
    *mode = static_cast<SignMode>(uiSignMode);
    return true;
}

// The three outputs of a decoder.  Every output whose buffer is given must
// have room (else "<export> <what> len not enough\n"); only when all have is
// anything copied.  Every length is reported in both cases.
uint32_t deliverDecoded(const char *exportName, const DecodedSignedData &d, SGD_UCHAR *cert, SGD_UINT32 *certLen,
                        SGD_UINT32 *digestAlg, SGD_UCHAR *data, SGD_UINT32 *dataLen, SGD_UCHAR *sig,
                        SGD_UINT32 *sigLen) {
    // Ties each output's log name, buffer, length and decoded bytes together so that both loops
    // treat the three alike. `bytes` refers into `d` and copies nothing, so `d` must outlive the
    // table.
    struct Part {
        const char *what;
        SGD_UCHAR *buf;
        SGD_UINT32 *len;
        const std::vector<uint8_t> &bytes;
    } parts[] = {{"signer cert", cert, certLen, d.signerCert},
                 {"data", data, dataLen, d.content},
                 {"sign", sig, sigLen, d.signature}};
    // One flag for all three outputs: a single short buffer stops every copy. With room for 1000
    // bytes and a certificate of 1200, the data and signature are not copied either, even if they
    // would fit.
    bool roomy = true;
    for (const Part &p : parts) {
        // *p.len is still the caller's capacity here. It is overwritten with the real size in the
        // second loop, so the comparison has to be finished first. A null buffer is a length query
        // for that part and cannot fail.
        if (p.buf && *p.len < p.bytes.size()) {
            TEVO_LOG_ERR("%s %s len not enough\n", exportName, p.what);
            roomy = false;
        }
    }
    // Kept apart from the first loop because all sizes must be checked before the first byte is
    // copied. In a merged loop, the certificate could be written before the signature turned out
    // not to fit.
    for (const Part &p : parts) {
        // The test for empty bytes avoids calling memcpy with the null pointer an empty vector may
        // return.
        if (roomy && p.buf && !p.bytes.empty()) std::memcpy(p.buf, p.bytes.data(), p.bytes.size());
        *p.len = static_cast<SGD_UINT32>(p.bytes.size());
    }
    // The algorithm is optional, and it is reported even when a buffer was too small.
    if (digestAlg) *digestAlg = d.digestAlg;
    // After a refusal all three lengths hold the sizes needed, so the caller can enlarge the
    // buffers and call again.
    return roomy ? SAR_Ok : SAR_IndataErr;
}

// One output of the signed-attribute reader: the length reported, the bytes
// copied when a buffer with room is given.
uint32_t deliverAttributePart(const std::vector<uint8_t> &bytes, SGD_UCHAR *buf, SGD_UINT32 *len) {
    // *len is read as the capacity before it is replaced: a 20-byte buffer for a 32-byte value is
    // refused, and *len becomes 32. With a null buffer *len is not read, so its initial value does
    // not matter.
    if (buf && *len < bytes.size()) {
        TEVO_LOG_ERR("S_SAF_Pkcs7_ReadContentData, outdata len not enough\n");
        *len = static_cast<SGD_UINT32>(bytes.size());
        return SAR_IndataErr;
    }
    if (buf && !bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
    *len = static_cast<SGD_UINT32>(bytes.size());
    return SAR_Ok;
}

}  // namespace

extern "C" {

// Signs in the fixed mode Attached and without a certificate chain; SAF_Ext_Pkcs7_EncodeSignedData
// lets the caller choose both.
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                              SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                              SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                              SGD_UINT32 uiDigestAlgorithms, SGD_UCHAR *pucData,
                                              SGD_UINT32 uiDataLen, SGD_UCHAR *pucDerP7SignedData,
                                              SGD_UINT32 *puiDerP7SignedDataLen) {
    static constexpr char kName[] = "SAF_Pkcs7_EncodeSignedData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucSignContainerName && uiSignContainerNameLen &&
                               validData(pucSignerCertificate, uiSignerCertificateLen) &&
                               validData(pucData, uiDataLen) && puiDerP7SignedDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    auto *h = app(hAppHandle);
    // The output buffer is passed to the control steps as well, since a null one marks a length
    // query. A failed encoding or a refused delivery returns its code from the lambda, and then
    // the log-out step does not run.
    return withPrivateKeySteps(kName, h, pucSignContainerName, uiSignContainerNameLen, pucDerP7SignedData, [&] {
        return encodeAndDeliver(kName, kPkcs7Out, pucDerP7SignedData, puiDerP7SignedDataLen, [&](EncodedMessage *m) {
            // The last flag tells the encoder whether a message is wanted or only its length. It
            // comes from the same pointer as the control steps use, so a length query is treated
            // as one throughout.
            return S_SAF_Pkcs7_EncodeSignedData(h, SignMode::Attached, pucSignContainerName, uiSignContainerNameLen,
                                                uiSignKeyUsage, pucSignerCertificate, uiSignerCertificateLen,
                                                uiDigestAlgorithms, nullptr, pucData, uiDataLen,
                                                pucDerP7SignedData != nullptr, m);
        });
    });
}

// The extended form takes the mode and the chain from the caller. pCertChainList is not checked
// here and may be null, which is what the plain export passes.
SAF_API SGD_UINT32 SAF_Ext_Pkcs7_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                                  SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                                  SGD_UCHAR *pucSignerCertificate,
                                                  SGD_UINT32 uiSignerCertificateLen, SGD_UINT32 uiDigestAlgorithms,
                                                  CertChainList *pCertChainList, SGD_UINT32 uiSignMode,
                                                  SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                  SGD_UCHAR *pucDerP7SignedData, SGD_UINT32 *puiDerP7SignedDataLen) {
    static constexpr char kName[] = "SAF_Ext_Pkcs7_EncodeSignedData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucSignContainerName && uiSignContainerNameLen &&
                               validData(pucSignerCertificate, uiSignerCertificateLen) &&
                               validData(pucData, uiDataLen) && puiDerP7SignedDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    SignMode mode;
    // Settled before the private key steps, so an unsupported mode is refused without bringing up
    // the PIN dialog.
    if (!signModeOf(kName, uiSignMode, &mode)) return SAR_NotSupportYetErr;
    auto *h = app(hAppHandle);
    return withPrivateKeySteps(kName, h, pucSignContainerName, uiSignContainerNameLen, pucDerP7SignedData, [&] {
        return encodeAndDeliver(kName, kPkcs7Out, pucDerP7SignedData, puiDerP7SignedDataLen, [&](EncodedMessage *m) {
            return S_SAF_Pkcs7_EncodeSignedData(h, mode, pucSignContainerName, uiSignContainerNameLen,
                                                uiSignKeyUsage, pucSignerCertificate, uiSignerCertificateLen,
                                                uiDigestAlgorithms, pCertChainList, pucData, uiDataLen,
                                                pucDerP7SignedData != nullptr, m);
        });
    });
}

// The SM2 twin of SAF_Pkcs7_EncodeSignedData: same argument rules and same order of steps, with
// the SM2 routine and its own output description.
SAF_API SGD_UINT32 SAF_SM2_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                            SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                            SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                            SGD_UINT32 uiDigestAlgorithms, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                            SGD_UCHAR *pucDerSignedData, SGD_UINT32 *puiDerSignedDataLen) {
    static constexpr char kName[] = "SAF_SM2_EncodeSignedData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucSignContainerName && uiSignContainerNameLen &&
                               validData(pucSignerCertificate, uiSignerCertificateLen) &&
                               validData(pucData, uiDataLen) && puiDerSignedDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    auto *h = app(hAppHandle);
    // The log-out step runs after delivery. If it fails, the export returns that failure although
    // the message and its length have already been written.
    return withPrivateKeySteps(kName, h, pucSignContainerName, uiSignContainerNameLen, pucDerSignedData, [&] {
        return encodeAndDeliver(kName, kSm2Out, pucDerSignedData, puiDerSignedDataLen, [&](EncodedMessage *m) {
            return S_SAF_SM2_EncodeSignedData(h, SignMode::Attached, pucSignContainerName, uiSignContainerNameLen,
                                              uiSignKeyUsage, pucSignerCertificate, uiSignerCertificateLen,
                                              uiDigestAlgorithms, nullptr, pucData, uiDataLen,
                                              pucDerSignedData != nullptr, m);
        });
    });
}

// Combines the SM2 encoder with the caller's mode and chain. Argument rules changed here usually
// have to be changed in the other three encoder exports as well.
SAF_API SGD_UINT32 SAF_Ext_SM2_EncodeSignedData(SGD_HANDLE hAppHandle, SGD_UCHAR *pucSignContainerName,
                                                SGD_UINT32 uiSignContainerNameLen, SGD_UINT32 uiSignKeyUsage,
                                                SGD_UCHAR *pucSignerCertificate, SGD_UINT32 uiSignerCertificateLen,
                                                SGD_UINT32 uiDigestAlgorithms, CertChainList *pCertChainList,
                                                SGD_UINT32 uiSignMode, SGD_UCHAR *pucData, SGD_UINT32 uiDataLen,
                                                SGD_UCHAR *pucDerSignedData, SGD_UINT32 *puiDerSignedDataLen) {
    static constexpr char kName[] = "SAF_Ext_SM2_EncodeSignedData";
    TEVO_CHECK_ARGS(kName, hAppHandle && pucSignContainerName && uiSignContainerNameLen &&
                               validData(pucSignerCertificate, uiSignerCertificateLen) &&
                               validData(pucData, uiDataLen) && puiDerSignedDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    SignMode mode;
    // `mode` has no initial value and is set only when signModeOf returns true, so this early
    // return is what makes its use below valid.
    if (!signModeOf(kName, uiSignMode, &mode)) return SAR_NotSupportYetErr;
    auto *h = app(hAppHandle);
    return withPrivateKeySteps(kName, h, pucSignContainerName, uiSignContainerNameLen, pucDerSignedData, [&] {
        return encodeAndDeliver(kName, kSm2Out, pucDerSignedData, puiDerSignedDataLen, [&](EncodedMessage *m) {
            return S_SAF_SM2_EncodeSignedData(h, mode, pucSignContainerName, uiSignContainerNameLen, uiSignKeyUsage,
                                              pucSignerCertificate, uiSignerCertificateLen, uiDigestAlgorithms,
                                              pCertChainList, pucData, uiDataLen, pucDerSignedData != nullptr, m);
        });
    });
}

// The handle is ignored, so a message can be decoded with a null handle. The three buffers and the
// digest algorithm pointer are optional, but the three lengths are not.
SAF_API SGD_UINT32 SAF_Pkcs7_DecodeSignedData(SGD_HANDLE /*hAppHandle*/, SGD_UCHAR *pucDerP7SignedData,
                                              SGD_UINT32 uiDerP7SignedDataLen, SGD_UCHAR *pucSignerCertificate,
                                              SGD_UINT32 *puiSignerCertificateLen, SGD_UINT32 *puiDigestAlgorithms,
                                              SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen, SGD_UCHAR *pucSign,
                                              SGD_UINT32 *puiSignLen) {
    static constexpr char kName[] = "SAF_Pkcs7_DecodeSignedData";
    // deliverDecoded writes through the three length pointers without testing them; this check is
    // what it relies on.
    TEVO_CHECK_ARGS(kName, validData(pucDerP7SignedData, uiDerP7SignedDataLen) && puiSignerCertificateLen &&
                               puiDataLen && puiSignLen);
    DecodedSignedData d;
    // If decoding fails, the export returns here and none of the caller's outputs, lengths
    // included, has been changed.
    TEVO_ROUTINE(kName, "S_SAF_Pkcs7_DecodeSignedData",
                 S_SAF_Pkcs7_DecodeSignedData(pucDerP7SignedData, uiDerP7SignedDataLen, &d));
    return deliverDecoded(kName, d, pucSignerCertificate, puiSignerCertificateLen, puiDigestAlgorithms, pucData,
                          puiDataLen, pucSign, puiSignLen);
}

// Same contract as SAF_Pkcs7_DecodeSignedData, including the shared all-or-nothing delivery; only
// the decoding routine differs.
SAF_API SGD_UINT32 SAF_SM2_DecodeSignedData(SGD_HANDLE /*hAppHandle*/, SGD_UCHAR *pucDerSignedData,
                                            SGD_UINT32 uiDerSignedDataLen, SGD_UCHAR *pucSignerCertificate,
                                            SGD_UINT32 *puiSignerCertificateLen, SGD_UINT32 *puiDigestAlgorithms,
                                            SGD_UCHAR *pucData, SGD_UINT32 *puiDataLen, SGD_UCHAR *pucSign,
                                            SGD_UINT32 *puiSignLen) {
    static constexpr char kName[] = "SAF_SM2_DecodeSignedData";
    TEVO_CHECK_ARGS(kName, validData(pucDerSignedData, uiDerSignedDataLen) && puiSignerCertificateLen &&
                               puiDataLen && puiSignLen);
    DecodedSignedData d;
    TEVO_ROUTINE(kName, "S_SAF_SM2_DecodeSignedData",
                 S_SAF_SM2_DecodeSignedData(pucDerSignedData, uiDerSignedDataLen, &d));
    return deliverDecoded(kName, d, pucSignerCertificate, puiSignerCertificateLen, puiDigestAlgorithms, pucData,
                          puiDataLen, pucSign, puiSignLen);
}

// Reports the signed attributes and the message digest of a PKCS#7 message. The handle is ignored,
// and the outputs are written one after another, not all or nothing as in the decoders.
SAF_API SGD_UINT32 SAF_Ext_Pkcs7_ReadContentData(SGD_HANDLE /*hAppHandle*/, SGD_UCHAR *pucDerP7SignedData,
                                                 SGD_UINT32 uiDerP7SignedDataLen, SGD_UINT32 *puiHaveAttributes,
                                                 SGD_UINT32 *puiDigestAlgorithms, SGD_UCHAR *pucAttributes,
                                                 SGD_UINT32 *puiAttributesLen, SGD_UCHAR *pucMessageDigest,
                                                 SGD_UINT32 *puiMessageDigestLen) {
    static constexpr char kName[] = "SAF_Ext_Pkcs7_ReadContentData";
    TEVO_CHECK_ARGS(kName, validData(pucDerP7SignedData, uiDerP7SignedDataLen) && puiHaveAttributes &&
                               puiDigestAlgorithms && puiAttributesLen && puiMessageDigestLen);
    SignedAttributes a;
    TEVO_ROUTINE(kName, "S_SAF_Pkcs7_ReadContentData",
                 S_SAF_Pkcs7_ReadContentData(pucDerP7SignedData, uiDerP7SignedDataLen, &a));
    *puiHaveAttributes = a.present ? 1 : 0;
    // Callers must look at *puiHaveAttributes before the lengths: without attributes the call
    // still succeeds, and the lengths keep whatever the caller put there.
    if (!a.present) return SAR_Ok;  // nothing else is written
    *puiDigestAlgorithms = a.digestAlg;
    // If the attributes do not fit, the export ends here. *puiAttributesLen then holds the size
    // needed, while *puiMessageDigestLen is still the caller's own value.
    TEVO_ROUTINE(kName, "S_SAF_Pkcs7_ReadContentData",
                 deliverAttributePart(a.attributes, pucAttributes, puiAttributesLen));
    // Reached only once the attributes are delivered, so a digest buffer that is too small fails
    // the call with the attributes already copied.
    TEVO_ROUTINE(kName, "S_SAF_Pkcs7_ReadContentData",
                 deliverAttributePart(a.messageDigest, pucMessageDigest, puiMessageDigestLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Ext_ReplaceSM2Pkcs7SignedOID(SGD_UINT32 uiDirection, SGD_UCHAR *pucInData,
                                                    SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                                    SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Ext_ReplaceSM2Pkcs7SignedOID";
    // pucOutData is required, so unlike the encoders this export has no length query by null
    // buffer.
    TEVO_CHECK_ARGS(kName, validData(pucInData, uiInDataLen) && pucOutData && puiOutDataLen);
    std::vector<uint8_t> out;
    // The direction is not checked here; the routine receives it as given. The result is built in
    // a local vector, so a failure leaves the caller's buffer unchanged.
    TEVO_ROUTINE(kName, "s_saf_replaceSM2Pkcs7SignedOID",
                 s_saf_replaceSM2Pkcs7SignedOID(uiDirection, pucInData, uiInDataLen, &out));
    // *puiOutDataLen is the buffer's size: a result that does not fit is
    // refused, never written past it.
    const Output o{.exportName = kName, .lenName = "puiOutDataLen", .buf = pucOutData, .len = puiOutDataLen};
    return TEVO_DELIVER(o, out.data(), out.size());
}

// Present only as an entry point: the parameters are unnamed because none is read, and the
// caller's buffer and length stay unchanged.
SAF_API SGD_UINT32 SAF_Pkcs7_EncodeDigestedData(SGD_HANDLE, SGD_UINT32, SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *,
                                                SGD_UINT32 *) {
    TEVO_LOG_ERR("SAF_Pkcs7_EncodeDigestedData, not support\n");
    return SAR_NotSupportYetErr;
}

}  // extern "C"
