// CMS envelopes: recipients named by subject key identifier.  RSA envelopes
// are OpenSSL's CMS EnvelopedData (always triple DES CBC); SM2 envelopes
// are the GM structure of engine/cms/cms_envelope.h.  Both are opened by
// the engine's parser and the container's key on the device.
#pragma once

#include <cstdint>
#include <vector>

#include "base/secret.h"
#include "services/context/app_handle.h"

namespace tevo::services::messages {

// What a length query of a CMS encoder announces.
inline uint32_t cmsEnvelopeQueryLen(uint32_t dataLen) { return dataLen + 512; }

// The "-1" failures of the CMS encoders (certificate, key identifier, RSA
// encryption, unsupported key algorithm), as a 32-bit result.
inline constexpr uint32_t kCmsEncodeFailed = 0xFFFFFFFFu;

// The symmetric algorithm is not used: the content is always triple DES CBC.
// 0 or kCmsEncodeFailed.
uint32_t S_SAF_RSA_EncodeCMSEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen,
                                          const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                          std::vector<uint8_t> *out);
// 0; kCmsEncodeFailed (certificate, key identifier longer than 32 bytes or
// absent, no SM2 point); SAR_EnvelopedDataEncodeErr (content or key
// transport); the engine's negative code of the encoding.  `ivOut` may be null.
uint32_t S_SAF_SM2_EncodeCMSEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen,
                                          const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                          uint32_t softwareFlag, std::vector<uint8_t> *out,
                                          std::vector<uint8_t> *ivOut);

// The plaintext.  0; the parser's -59 (as 0xFFFFFFC5) for an envelope that
// does not parse or names no recipient; SAR_IndataErr; SAR_EnvelopedDataDecodeErr
// (device key object, key import, decryption); the legacy library's codes
// (SAR_MemoryErr, SAR_EnvelopedDataEncodeErr, parseKeyTypeFromContainerName's).
uint32_t S_SAF_DecodeCMSEnvelopedData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                      const uint8_t *env, uint32_t envLen, base::SecretBytes *plain);

}  // namespace tevo::services::messages
