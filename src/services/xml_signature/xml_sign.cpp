// S_SAF_Ext_XMLSign: the enveloped signature made by the one signer.
#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/base64/base64_service.h"
#include "services/signing/digest_info.h"
#include "services/signing/signer.h"
#include "services/xml_signature/signature_tree.h"
#include "services/xml_signature/xml_algorithms.h"
#include "services/xml_signature/xml_digest.h"
#include "services/xml_signature/xml_document.h"
#include "services/xml_signature/xml_signature.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_Ext_XMLSign";
// The certificate's Base64 text is held in 4096 bytes.
constexpr uint32_t kMaxCertificateLen = 3072;
// The usage report's hash indication of an SM2 signature.
constexpr int32_t kReportSm2Hash = 1;

uint32_t base64Text(const uint8_t *in, size_t n, std::string *out) {
    std::vector<uint8_t> text;
    if (uint32_t rv = S_SAF_Base64_Encode(in, static_cast<uint32_t>(n), text)) {
        TEVO_LOG_ERR("TEVO_Base64Encode hash error\n");
        return rv;
    }
    out->assign(text.begin(), text.end());
    return SAR_Ok;
}

// The signature over the canonical SignedInfo: SM2 over SM3(Z ‖ it) with
// the signer certificate's key, or RSA over the DigestInfo of its SHA-1 or
// SHA-256 digest; made by the container's key through the signer.
uint32_t signSignedInfo(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, const uint8_t *cert,
                        uint32_t certLen, uint32_t algorithm, const std::string &signedInfo,
                        std::vector<uint8_t> *signature) {
    const auto *data = reinterpret_cast<const uint8_t *>(signedInfo.data());
    const auto dataLen = static_cast<uint32_t>(signedInfo.size());
    if (algorithm == xml::kXmlSm3) {
        std::vector<uint8_t> e;
        if (uint32_t rv = xml::sm3Hash(cert, certLen, data, dataLen, &e)) {
            TEVO_LOG_ERR("SAF_Hash, rv = %d\n", static_cast<int>(rv));
            return rv;
        }
        // The signer checks the certificate once the name resolves.
        return signing::sign(h,
                             {.routine = kRoutine,
                              .containerName = name,
                              .nameLen = nameLen,
                              .key = signing::KeyKind::Sm2,
                              .toSign = e,
                              .reportedDigest = e,
                              .hashIndication = kReportSm2Hash},
                             signature);
    }
    // The scanning driver's container has no signer certificate to check.
    if (!device::isScanContainerName(name, nameLen)) {
        if (uint32_t rv = signing::checkSignerCertificate(h, kRoutine, name, nameLen)) return rv;
    }
    std::vector<uint8_t> digest;
    if (uint32_t rv = xml::digestDocument(algorithm, cert, certLen, signedInfo, &digest)) return rv;
    const std::span<const uint8_t> prefix = signing::digestInfoPrefix(algorithm, false);
    std::vector<uint8_t> info(prefix.begin(), prefix.end());
    info.insert(info.end(), digest.begin(), digest.end());
    return signing::sign(h,
                         {.routine = kRoutine,
                          .containerName = name,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Rsa,
                          .toSign = info,
                          .reportedDigest = digest,
                          .hashIndication = static_cast<int32_t>(algorithm),
                          .certificateChecked = true,
                          .legacyFailure = SAR_RsaEncErr},
                         signature);
}

}  // namespace

uint32_t S_SAF_Ext_XMLSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const uint8_t *cert,
                           uint32_t certLen, uint32_t algorithm, const uint8_t *xml, uint32_t xmlLen,
                           std::string *signedXml) {
    // A certificate whose Base64 text would not fit its 4096 bytes.
    if (certLen > kMaxCertificateLen) {
        TEVO_LOG_ERR("S_SAF_Ext_XMLSign, certificate too long, uiCertificateLen = %u\n", certLen);
        return SAR_IndataLenErr;
    }
    std::string certificateText;
    if (uint32_t rv = base64Text(cert, certLen, &certificateText)) return rv;

    xml::QuietErrors quiet;
    xml::DocPtr doc = xml::parseDocument(xml, xmlLen);
    std::string canonical;
    if (!doc || !xml::canonicalForm(doc.get(), &canonical) || canonical.empty()) {
        TEVO_LOG_ERR("input XML c14n\n");
        return SAR_IndataErr;
    }

    std::vector<uint8_t> digest;
    if (uint32_t rv = xml::digestDocument(algorithm, cert, certLen, canonical, &digest)) return rv;
    xml::XmlAlgorithm uris{};
    xml::xmlAlgorithmOf(algorithm, &uris);  // known: the digest accepted it
    xml::SignedInfoValues values{.signatureUri = uris.signatureUri, .digestUri = uris.digestUri, .digestValue = {}};
    if (uint32_t rv = base64Text(digest.data(), digest.size(), &values.digestValue)) return rv;

    std::string signedInfo;
    if (uint32_t rv = xml::signedInfoCanonicalForm(values, &signedInfo)) return rv;

    std::vector<uint8_t> signature;
    if (uint32_t rv = signSignedInfo(h, containerName, nameLen, cert, certLen, algorithm, signedInfo, &signature)) {
        TEVO_LOG_ERR("SignedInfo's c14n TEVO_OpkiSignData error\n");
        return rv;
    }
    std::string signatureText;
    if (uint32_t rv = base64Text(signature.data(), signature.size(), &signatureText)) return rv;

    // The tree parsed above is the caller's document: canonicalisation left
    // it as it was.
    if (!xml::appendSignature(doc.get(), values, signatureText, certificateText) ||
        !xml::serialise(doc.get(), signedXml)) {
        TEVO_LOG_ERR("XML_ConstructALL error\n");
        return SAR_IndataErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
