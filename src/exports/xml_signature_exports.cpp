// XML signature exports: SAF_Ext_XMLSign, SAF_Ext_XMLVerify, SAF_Ext_XMLParse.
#include <string>

#include "base/log.h"
#include "exports/app_handle_arg.h"
#include "exports/private_key_steps.h"
#include "frame/frame.h"
#include "services/xml_signature/xml_signature.h"

using tevo::exports::app;
using tevo::exports::withPrivateKeySteps;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

// The pointer belongs to the string and holds only while that string is alive and unchanged. For
// an empty string it is still non-null, so the size passed beside it is what marks the value as
// empty.
const uint8_t *bytesOf(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

}  // namespace

extern "C" {

// Produces a signed XML document from the caller's XML, certificate and container key. The size of
// the result is not known beforehand, so there is no fixed length to announce as in the RSA and
// ECC exports: the routine builds the whole document and delivery then copies it or reports its
// length.
SAF_API SGD_UINT32 SAF_Ext_XMLSign(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved1, SGD_UCHAR *pucContainerName,
                                   SGD_UINT32 uiContainerNameLen, SGD_UINT32 uiReserved2, SGD_UCHAR *pucCertificate,
                                   SGD_UINT32 uiCertificateLen, SGD_UINT32 uiAlgorithmType, SGD_UCHAR *pucXmlData,
                                   SGD_UINT32 uiXmlDataLen, SGD_UCHAR *pucSignedXml, SGD_UINT32 *puiSignedXmlLen) {
    static constexpr char kName[] = "SAF_Ext_XMLSign";
    (void)uiReserved1;
    (void)uiReserved2;
    TEVO_CHECK_ARGS(kName, hAppHandle && pucContainerName && uiContainerNameLen &&
                               validData(pucCertificate, uiCertificateLen) && validData(pucXmlData, uiXmlDataLen) &&
                               puiSignedXmlLen);
    // The routine signs through the handle's device table: only the current
    // handle names one.
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    // A length query (null buffer) signs too, but skips the control steps.
    return withPrivateKeySteps(kName, app(hAppHandle), pucContainerName, uiContainerNameLen, pucSignedXml, [&] {
        // Delivery works under the export's own name here, and no line for a buffer too small is
        // chosen, so the default of Output applies.
        const Output out{.exportName = kName, .lenName = "puiSignedXmlLen", .buf = pucSignedXml, .len = puiSignedXmlLen};
        std::string signedXml;
        // signedXml is empty until the routine has run, so its bytes and size must be evaluated
        // after that call. A caller that queries first and then signs makes the routine run twice.
        return TEVO_ROUTINE_THEN_DELIVER(kName, "S_SAF_Ext_XMLSign",
                                         S_SAF_Ext_XMLSign(app(hAppHandle), pucContainerName, uiContainerNameLen,
                                                           pucCertificate, uiCertificateLen, uiAlgorithmType,
                                                           pucXmlData, uiXmlDataLen, &signedXml),
                                         out, bytesOf(signedXml), signedXml.size());
    });
}

SAF_API SGD_UINT32 SAF_Ext_XMLVerify(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UCHAR *pucSignedXml,
                                     SGD_UINT32 uiSignedXmlLen) {
    static constexpr char kName[] = "SAF_Ext_XMLVerify";
    (void)uiReserved;
    // The handle is required but not used: verification needs no device.
    TEVO_CHECK_ARGS(kName, hAppHandle && validData(pucSignedXml, uiSignedXmlLen));
    // The routine's error leaves the function at this point, so SAR_Ok below stands for a document
    // it accepted.
    TEVO_ROUTINE(kName, "S_SAF_Ext_XMLVerify", S_SAF_Ext_XMLVerify(pucSignedXml, uiSignedXmlLen));
    return SAR_Ok;
}

// Splits a signed document into six values, each with its own buffer and length. It calls the
// parse routine and not the one behind SAF_Ext_XMLVerify, so a caller who needs the signature
// checked has to call that export as well.
SAF_API SGD_UINT32 SAF_Ext_XMLParse(SGD_HANDLE hAppHandle, SGD_UINT32 uiReserved, SGD_UCHAR *pucSignedXml,
                                    SGD_UINT32 uiSignedXmlLen, SGD_UCHAR *pucOriginalText,
                                    SGD_UINT32 *puiOriginalTextLen, SGD_UCHAR *pucDigestValue,
                                    SGD_UINT32 *puiDigestValueLen, SGD_UCHAR *pucSignatureValue,
                                    SGD_UINT32 *puiSignatureValueLen, SGD_UCHAR *pucCertificate,
                                    SGD_UINT32 *puiCertificateLen, SGD_UCHAR *pucDigestMethod,
                                    SGD_UINT32 *puiDigestMethodLen, SGD_UCHAR *pucSignatureMethod,
                                    SGD_UINT32 *puiSignatureMethodLen) {
    static constexpr char kName[] = "SAF_Ext_XMLParse";
    (void)uiReserved;
    // All six length pointers are required, but the buffers are not tested: a null buffer asks for
    // the length of that one value, and one call may mix queries with real buffers.
    TEVO_CHECK_ARGS(kName, hAppHandle && validData(pucSignedXml, uiSignedXmlLen) && puiOriginalTextLen &&
                               puiDigestValueLen && puiSignatureValueLen && puiCertificateLen && puiDigestMethodLen &&
                               puiSignatureMethodLen);
    // Owns the strings that the table below refers to, so it must stay alive and unchanged until
    // the loop has finished.
    XmlSignatureParts parts;
    // A document that does not parse ends the call here, before any output is delivered.
    TEVO_ROUTINE(kName, "S_SAF_Ext_XMLParse", S_SAF_Ext_XMLParse(pucSignedXml, uiSignedXmlLen, &parts));
    // Every output is handed over (or its needed length reported); the
    // first refusal is the result.
    const struct {
        const char *lenName;
        SGD_UCHAR *buf;
        SGD_UINT32 *len;
        // A reference, so the values are not copied into the table; each row points into parts.
        const std::string &value;
    } outputs[] = {
        {"puiOriginalTextLen", pucOriginalText, puiOriginalTextLen, parts.canonicalDocument},
        {"puiDigestValueLen", pucDigestValue, puiDigestValueLen, parts.digestValue},
        {"puiSignatureValueLen", pucSignatureValue, puiSignatureValueLen, parts.signatureValue},
        {"puiCertificateLen", pucCertificate, puiCertificateLen, parts.certificate},
        {"puiDigestMethodLen", pucDigestMethod, puiDigestMethodLen, parts.digestMethod},
        {"puiSignatureMethodLen", pucSignatureMethod, puiSignatureMethodLen, parts.signatureMethod},
    };
    SGD_UINT32 rv = SAR_Ok;
    // The loop does not stop at a refusal. If the digest buffer is too small, the four values
    // after it are still handled, so a caller can learn every needed length from one failed call.
    for (const auto &o : outputs) {
        const Output out{.exportName = kName, .lenName = o.lenName, .buf = o.buf, .len = o.len};
        const SGD_UINT32 r = TEVO_DELIVER(out, bytesOf(o.value), o.value.size());
        // Keeps the first error only: if rows two and four are both refused, the result is that of
        // row two. Buffers of the other rows may have been filled even though the call returns an
        // error.
        if (rv == SAR_Ok) rv = r;
    }
    return rv;
}

}  // extern "C"
