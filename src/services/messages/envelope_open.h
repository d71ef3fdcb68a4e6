// Opening envelopes: the PKCS#7 and GM enveloped messages and the CMS
// envelopes, with the encryption key of a container on the device (or the
// legacy key library, which opens PKCS#7 and CMS envelopes whole).
#pragma once

#include <cstdint>
#include <vector>

#include "base/secret.h"
#include "services/context/app_handle.h"

namespace tevo::services::messages {

// What the key unwrapping needs from an enveloped message.
struct ParsedEnvelope {
    uint32_t symmAlg = 0;               // SAF identifier of the content cipher
    std::vector<uint8_t> iv;            // at most 32 bytes
    std::vector<uint8_t> encryptedKey;  // the first recipient's, at most 1024 bytes
    std::vector<uint8_t> content;       // the encrypted content
};

// The DER of a PKCS#7 envelope (outer type 1.2.840.113549.1.7.3): content
// cipher SM1 (0x102) or des-ede3-cbc (0x2002).  0 or SAR_EnvelopedDataDecodeErr.
uint32_t parsePkcs7Envelope(const uint8_t *env, uint32_t envLen, ParsedEnvelope *out);
// The DER of a GM envelope (outer type 1.2.156.10197.6.1.4.2.3): SM1, SM4
// (taken as SM4 ECB, 0x401) or des-ede3-cbc.  0, SAR_MemoryErr or
// SAR_EnvelopedDataDecodeErr.
uint32_t parseGmEnvelope(const uint8_t *env, uint32_t envLen, ParsedEnvelope *out);

// The decoders: the plaintext.  Results: 0; SAR_IndataErr (the plaintext
// does not fit the device's output); SAR_MemoryErr;
// SAR_EnvelopedDataDecodeErr; parseKeyTypeFromContainerName's codes (legacy
// key).  The recipient is not matched against the container's certificate.
uint32_t S_SAF_Pkcs7_DecodeEnvelopedData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                         uint32_t keyUsage, const uint8_t *env, uint32_t envLen,
                                         base::SecretBytes *plain);
uint32_t S_SAF_SM2_DecodeEnvelopedData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                       uint32_t keyUsage, const uint8_t *env, uint32_t envLen,
                                       base::SecretBytes *plain);

// The device steps of every opening: a key object for decryption with the
// algorithm and IV on the container, the wrapped key imported (unwrapped by
// the container's encryption key), the content decrypted.  `prefix` starts
// the log lines ("S_SAF_..., ").  0, SAR_IndataErr (from the decryption),
// SAR_EnvelopedDataDecodeErr.
uint32_t openOnDevice(const char *prefix, SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                      uint32_t symmAlg, const std::vector<uint8_t> &iv, const uint8_t *encryptedKey,
                      uint32_t encryptedKeyLen, const std::vector<uint8_t> &content, base::SecretBytes *plain);

// The legacy key library opens the envelope whole with the container's
// encryption key ("LAB_USERCERT_ENC").  0, SAR_MemoryErr,
// parseKeyTypeFromContainerName's codes, or the failure of the library:
// SAR_EnvelopedDataDecodeErr (PKCS#7), SAR_EnvelopedDataEncodeErr (CMS).
uint32_t openPkcs7WithLegacyKey(const char *prefix, const uint8_t *containerName, uint32_t nameLen,
                                const uint8_t *env, uint32_t envLen, base::SecretBytes *plain);
uint32_t openCmsWithLegacyKey(const char *prefix, const uint8_t *containerName, uint32_t nameLen,
                              const uint8_t *env, uint32_t envLen, base::SecretBytes *plain);

}  // namespace tevo::services::messages
