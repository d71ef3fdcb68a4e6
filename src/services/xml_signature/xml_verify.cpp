// S_SAF_Ext_XMLVerify and S_SAF_Ext_XMLParse.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "saf.h"
#include "services/base64/base64_service.h"
#include "services/signing/signing.h"
#include "services/xml_signature/signature_reader.h"
#include "services/xml_signature/xml_algorithms.h"
#include "services/xml_signature/xml_digest.h"
#include "services/xml_signature/xml_signature.h"

namespace tevo::services {

namespace {

// Decoded SignatureValue and DigestValue room, decoded certificate room.
constexpr size_t kValueRoom = 512;
// Both limits count decoded bytes; decodeText turns them into a limit on the Base64 characters
// before it decodes.
constexpr size_t kCertificateRoom = 4096;

// A Base64 text of the document decoded.  XML puts line breaks and blanks
// into Base64 content freely; they do not belong to the value.
uint32_t decodeText(const std::string &text, size_t room, const char *line, std::vector<uint8_t> *out) {
    // The blanks are taken out first because both the empty test and the length limit below count
    // only characters that carry data. A value that holds nothing but line breaks therefore counts
    // as empty.
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
    uint32_t rv = SAR_Ok;
    if (compact.empty())
        rv = SAR_CertEncodeErr;
    else if (compact.size() > (room + 2) / 3 * 4)  // longer than the Base64 of `room` bytes: not decoded
        rv = SAR_IndataLenErr;
    else
        rv = S_SAF_Base64_Decode(reinterpret_cast<const uint8_t *>(compact.data()),
                                 static_cast<uint32_t>(compact.size()), *out);
    // The character limit alone is not exact, because it rounds up to whole groups of four. For a
    // room of 512 it lets (512 + 2) / 3 * 4 = 684 characters through, which can decode to 513
    // bytes, so the decoded size is checked again here.
    if (rv == SAR_Ok && (out->empty() || out->size() > room)) rv = SAR_IndataLenErr;
    if (rv != SAR_Ok) TEVO_LOG_ERR("%s", line);
    return rv;
}

const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
uint32_t len32(const std::string &s) { return static_cast<uint32_t>(s.size()); }
uint32_t len32(const std::vector<uint8_t> &v) { return static_cast<uint32_t>(v.size()); }

}  // namespace

// Verification has two halves, and both must pass. The digest of the document without its
// signature must equal DigestValue, and the signature must match the canonical SignedInfo. The
// signature covers SignedInfo alone, so it is the digest inside it that ties the document to the
// signer's key.
uint32_t S_SAF_Ext_XMLVerify(const uint8_t *xml, uint32_t xmlLen) {
    xml::ReadSignature read;
    if (uint32_t rv = xml::readSignature(xml, xmlLen, &read)) return rv;
    std::vector<uint8_t> signature, cert, expected;
    if (uint32_t rv = decodeText(read.signatureValue, kValueRoom, "SAF_Base64_Decode hash error\n", &signature))
        return rv;
    if (uint32_t rv = decodeText(read.certificate, kCertificateRoom, "TEVO_Openssl_Base64Decode hash error\n", &cert))
        return rv;

    std::string signedInfo, document;
    if (uint32_t rv = xml::signedInfoCanonicalForm(read.signedInfo, &signedInfo)) return rv;
    if (uint32_t rv = xml::canonicalWithoutSignature(&read, &document)) return rv;

    if (uint32_t rv = decodeText(read.signedInfo.digestValue, kValueRoom, "SAF_Base64_Decode hash error\n", &expected))
        return rv;
    std::vector<uint8_t> digest;
    if (uint32_t rv = xml::digestDocument(read.digestCode, cert.data(), len32(cert), document, &digest)) return rv;
    // The sizes must agree before memcmp runs: it reads digest.size() bytes from both buffers and
    // would run past the end of a shorter DigestValue.
    if (digest.size() != expected.size()) {
        TEVO_LOG_ERR("hash length not match\n");
        return SAR_CertVerifyErr;
    }
    if (std::memcmp(digest.data(), expected.data(), digest.size()) != 0) {
        TEVO_LOG_ERR("hash not match\n");
        return SAR_CertVerifyErr;
    }

    // The RSA call takes the canonical SignedInfo itself, marked as Data. A signature of another
    // kind goes down the SM2 path, where the hash is made here, with the certificate as one of its
    // inputs, and only the result e is handed on.
    if (read.signatureKind == xml::kXmlRsaSignature)
        return S_SAF_VerifySignByCert(read.digestCode, cert.data(), len32(cert), bytes(signedInfo), len32(signedInfo),
                                      signature.data(), len32(signature), VerifyInput::Data);
    std::vector<uint8_t> e;
    if (uint32_t rv = xml::sm3Hash(cert.data(), len32(cert), bytes(signedInfo), len32(signedInfo), &e)) {
        TEVO_LOG_ERR("SAF_Hash, rv = %d\n", static_cast<int>(rv));
        return rv;
    }
    return S_SAF_EccVerifySignByCert(kAlgSm2Sign, cert.data(), len32(cert), e.data(), len32(e), signature.data(),
                                     len32(signature));
}

// Takes the signature apart without verifying it. The parts are gathered in a local and moved to
// *parts at the very end, so a failure leaves the caller's structure as it was.
uint32_t S_SAF_Ext_XMLParse(const uint8_t *xml, uint32_t xmlLen, XmlSignatureParts *parts) {
    xml::ReadSignature read;
    if (uint32_t rv = xml::readSignature(xml, xmlLen, &read)) return rv;
    XmlSignatureParts p;
    // This must come before the moves below, which empty the strings of `read`. The values handed
    // out are still the Base64 text of the document, not decoded bytes.
    if (uint32_t rv = xml::canonicalWithoutSignature(&read, &p.canonicalDocument)) return rv;
    p.digestValue = std::move(read.signedInfo.digestValue);
    p.signatureValue = std::move(read.signatureValue);
    p.certificate = std::move(read.certificate);
    p.digestMethod = std::move(read.signedInfo.digestUri);
    p.signatureMethod = std::move(read.signedInfo.signatureUri);
    *parts = std::move(p);
    return SAR_Ok;
}

}  // namespace tevo::services
