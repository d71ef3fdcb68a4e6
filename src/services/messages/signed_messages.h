// Signed messages: PKCS#7 signed data (RSA signers) and GM/T 0010 SM2 signed
// data, built with OpenSSL's PKCS#7 objects and signed through the one
// signer, and read back.  The routines return bytes; their exports hand
// them to the caller.  Failures are logged and given as library codes.
//
// The message built:
//   ContentInfo { signedData, [0] SignedData {
//     version 1, digestAlgorithms { digest, NULL },
//     contentInfo { data [, [0] OCTET STRING content] },  -- content absent when detached
//     certificates [0] { signer certificate, chain in the caller's order },
//     signerInfos { SignerInfo { 1, issuerAndSerialNumber, digest, signature
//       algorithm with NULL, encryptedDigest [, unauthenticatedAttributes
//       [1] { timestampToken }] } } } }
// with no signed attributes: the signature is made over the content itself.
// The GM dialect is the same message with the content types rewritten
// (gm_content_types.h).
#pragma once

#include <cstdint>
#include <vector>

#include "saf.h"
#include "services/context/app_handle.h"

namespace tevo::services::messages {

// uiSignMode of the extended encoders (the standard ones use Attached).
enum class SignMode : uint32_t {
    Attached = 0,        // the data is the content
    Detached = 1,        // the data is signed; the content is left out
    DetachedDigest = 2,  // PKCS#7: the data is the digest, signed as it is; GM: as Detached
};

// What a length query of an encoder (no output buffer, no chain) announces.
inline constexpr uint32_t kSignedDataQuerySlack = 12288;
// The signer ID of GM signed data.
inline constexpr char kSm2SignerId[] = "1234567812345678";
inline constexpr uint32_t kSm2SignerIdLen = 16;
// The room the readers give a signature.
inline constexpr uint32_t kMaxSignatureLen = 8192;
// The room ReadContentData gives the signed attributes.
inline constexpr uint32_t kMaxSignedAttributesLen = 256;

// An encoder's result: the DER message, or, for a length query (no output
// wanted and no chain), no bytes and the announced length.
struct EncodedMessage {
    std::vector<uint8_t> der;
    uint32_t announcedLen = 0;
};

// The encoders.  `wantsOutput` false with no chain is the length query:
// signer certificate length + data length + 12288 in announcedLen, nothing
// else done.  Otherwise the whole message is built (a chain with no output
// wanted included) and returned in `der`.
//
// S_SAF_Pkcs7_EncodeSignedData: unless the name holds "SCAN_CONTAINER", the
// container's signing certificate is checked first; the signer certificate
// must carry an RSA key; digest 2 (SHA-1) or 4 (SHA-256), and a 1024-bit key
// signs with SHA-1 whatever was asked (except in DetachedDigest mode, where
// the digest given is signed).
// S_SAF_SM2_EncodeSignedData: the container's signing certificate is always
// checked; digest 1 (SM3); a chain must verify link by link.
// Results: 0; SAR_NotSupportYetErr; SAR_MemoryErr; SAR_IndataErr (the
// container's key type not read from its name); SAR_CertEncodeErr;
// SAR_SignedDataEncodeErr; the certificate check's and the timestamp step's
// codes.
uint32_t S_SAF_Pkcs7_EncodeSignedData(SafAppHandle *h, SignMode mode, const uint8_t *containerName, uint32_t nameLen,
                                      uint32_t keyUsage, const uint8_t *signerCert, uint32_t signerCertLen,
                                      uint32_t digestAlg, const CertChainList *chain, const uint8_t *data,
                                      uint32_t dataLen, bool wantsOutput, EncodedMessage *out);
uint32_t S_SAF_SM2_EncodeSignedData(SafAppHandle *h, SignMode mode, const uint8_t *containerName, uint32_t nameLen,
                                    uint32_t keyUsage, const uint8_t *signerCert, uint32_t signerCertLen,
                                    uint32_t digestAlg, const CertChainList *chain, const uint8_t *data,
                                    uint32_t dataLen, bool wantsOutput, EncodedMessage *out);

// What the readers take from a message's first signer.
struct DecodedSignedData {
    std::vector<uint8_t> signerCert;  // DER
    uint32_t digestAlg = 0;           // 1, 2 or 4
    std::vector<uint8_t> content;     // empty when detached
    std::vector<uint8_t> signature;   // encryptedDigest
};

// The readers; the signature is not checked.  Results: 0; SAR_MemoryErr;
// SAR_SignedDataDecodeErr (does not parse, not signed data — for the SM2
// reader: not GM signed data —, no signer, signer certificate missing,
// unknown digest); SAR_IndataErr (a signature longer than 8192 bytes).
uint32_t S_SAF_Pkcs7_DecodeSignedData(const uint8_t *msg, uint32_t msgLen, DecodedSignedData *out);
uint32_t S_SAF_SM2_DecodeSignedData(const uint8_t *msg, uint32_t msgLen, DecodedSignedData *out);

// The signed attributes of a message's first signer (either dialect).
struct SignedAttributes {
    bool present = false;
    uint32_t digestAlg = 0;
    std::vector<uint8_t> attributes;     // DER SET OF Attribute, as the signature covers it
    std::vector<uint8_t> messageDigest;  // the messageDigest attribute's value
};

// Results: 0 (present false when the signer has no signed attributes);
// SAR_MemoryErr; SAR_SignedDataDecodeErr (does not parse, not signed data,
// no signer, unknown digest, no messageDigest); SAR_IndataLenErr (the
// attributes take more than 256 bytes).
uint32_t S_SAF_Pkcs7_ReadContentData(const uint8_t *msg, uint32_t msgLen, SignedAttributes *out);

}  // namespace tevo::services::messages
