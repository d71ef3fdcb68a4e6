// Building enveloped messages: data encrypted under a fresh symmetric key,
// that key encrypted for one recipient certificate.
//
//   PKCS#7 dialect (RSA recipients)  outer 1.2.840.113549.1.7.3, version 0
//   GM dialect (SM2 recipients)      outer 1.2.156.10197.6.1.4.2.3, version 1
//
// ContentInfo { type, [0] EnvelopedData { version, SET { RecipientInfo {
// version, issuerAndSerialNumber, keyEncryptionAlgorithm, encryptedKey } },
// EncryptedContentInfo { contentType, contentEncryptionAlgorithm { OID,
// OCTET STRING iv }, [0] IMPLICIT encryptedContent } } }
//
// Content algorithms (the caller's SAF identifiers):
//   0x102  SM1 CBC      "1.2.156.10197.1.102"  IV 16  key made on the device
//   0x401  SM4 ECB      "1.2.156.10197.1.104"  IV 16 (written, not used), key 16
//   0x402  SM4 CBC      "1.2.156.10197.1.104"  IV 16  key 16
//   0x2002 3DES CBC     des-ede3-cbc           IV 8   key 24
// A 1024-bit RSA recipient always gets 0x2002.  SM1 is done on the device
// only when the software flag is not 1 and no legacy key is in use;
// otherwise it is carried out, and written, as triple DES CBC with its
// 16-byte IV (the cipher uses the first 8 bytes).
//
// Enveloped files build "an ordinary envelope around 16 zero bytes" with
// these routines (software flag 1) to obtain the header, the key and the IV:
//
//   tevo::services::messages::BuiltEnvelope env;
//   uint32_t rv = S_SAF_Pkcs7_EncodeEnvelopedData(h, zeros, 16, cert, certLen, alg, 1, &env);
//   // env.der: the whole DER envelope; env.symmAlg: the identifier used
//   // (0x2002 for a 1024-bit RSA recipient whatever was asked);
//   // env.iv / env.key: the IV (8 or 16 bytes) and key (24 or 16 bytes).
//
// Which builder: an RSA certificate S_SAF_Pkcs7_EncodeEnvelopedData, an SM2
// one S_SAF_SM2_EncodeEnvelopedData (each refuses the other key type with
// SAR_CertEncodeErr).
#pragma once

#include <cstdint>
#include <vector>

#include "base/secret.h"
#include "engine/cms/envelope_record.h"
#include "services/context/app_handle.h"

namespace tevo::services::messages {

using engine::cms::EnvelopeRecord;
using engine::cms::RecipientRecord;

inline constexpr uint32_t kSymmSm1Cbc = 0x102;
inline constexpr uint32_t kSymmSm4Ecb = 0x401;
inline constexpr uint32_t kSymmSm4Cbc = 0x402;
inline constexpr uint32_t kSymmTripleDesCbc = 0x2002;

inline constexpr uint32_t kKeyAlgRsa = 0x00010000;    // SGD_RSA
inline constexpr uint32_t kKeyAlgSm2 = 0x00020100;    // SGD_SM2 (CMS key algorithm)
inline constexpr uint32_t kKeyAlgSm2_3 = 0x00020800;  // SGD_SM2_3 (SM2 encryption)

// What a length query of an encoder announces: an upper bound, nothing is
// encrypted.
inline uint32_t envelopeQueryLen(uint32_t dataLen, uint32_t certLen) { return dataLen + certLen + 4096; }

// An envelope built, with what it was built with.
struct BuiltEnvelope {
    std::vector<uint8_t> der;  // the DER ContentInfo
    uint32_t symmAlg = 0;      // the SAF identifier actually used
    std::vector<uint8_t> iv;   // as written in the content algorithm's parameter
    base::SecretBytes key;     // the content key; empty when the device made it (SM1)
};

// The encoders.  `h` may be null on the software path (software flag 1, or
// any algorithm other than SM1).  Results: 0; SAR_CertEncodeErr (the
// certificate does not parse or has no key of the dialect's type: RSA with
// a modulus of at most 256 bytes, or an SM2 point); SAR_MemoryErr;
// SAR_EnvelopedDataEncodeErr (unsupported algorithm, key transport, content
// encryption, encoding).
uint32_t S_SAF_Pkcs7_EncodeEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen,
                                         const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                         uint32_t softwareFlag, BuiltEnvelope *out);
uint32_t S_SAF_SM2_EncodeEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen,
                                       const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                       uint32_t softwareFlag, BuiltEnvelope *out);

// Chooses IV and key, encrypts the key for the recipient and the data under
// the key, into `rec` (IV, content, recipients[0] key and encrypted key).
// `keyAlg` kKeyAlgRsa with a device-form RSAPUBLICKEYBLOB, or kKeyAlgSm2_3
// with a device-form ECCPUBLICKEYBLOB.  0 or -1 (logged).
int32_t s_saf_getEncryptedContentInfo(SafAppHandle *h, uint32_t symmAlg, uint32_t keyAlg, const uint8_t *publicKey,
                                      uint32_t publicKeyLen, const uint8_t *data, uint32_t dataLen,
                                      uint32_t softwareFlag, EnvelopeRecord *rec);

}  // namespace tevo::services::messages
