// Key pairs and certificates of a container, for issuing tools: a signing
// key pair generated on the device, a certificate imported once it is
// proven to belong to the container's key, an encryption key pair
// delivered by a CA in enveloped form, and users configured from an XML
// description.
//
// Generation, certificate import and key-pair import work on the first
// device's application (device table entry 0) with the container's name on
// the device; they hold the device lock for the length of their work
// (they use the container's private keys).  SAF_Ext_CreateMultiUser
// resolves a caller-visible container name, or takes the first device.
// Driver results are translated with the SKF result table.  Every routine
// returns 0 or a library result code.
#pragma once

#include <cstdint>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services {

inline constexpr uint32_t kKeyTypeRsa = 1;
inline constexpr uint32_t kKeyTypeSm2 = 2;
inline constexpr uint32_t kCertTypeSign = 1;  // any other type is the encryption certificate

// The most bytes the public key of a generated key pair can take: 65 for
// SM2 (04 || x || y), for RSA the DER RSAPublicKey of a `bits`-long modulus
// with a 4-byte exponent; 0 for another key type.  The export asks for this
// much room before the key is generated, so that a short buffer never costs
// the container its key.
uint32_t genKeyPairOutputBound(uint32_t keyType, uint32_t bits);

// A new signing key pair in `containerName` (key type 1 RSA of `bits`, 2
// SM2); its public key: for RSA the DER RSAPublicKey, for SM2 the 65 bytes
// 04 || x || y.  Another key type gives SAR_NotSupportYetErr before the
// device is touched.
uint32_t S_SAF_Ext_GenKeyPair(SafAppHandle *h, const char *containerName, uint32_t keyType, uint32_t bits,
                              std::vector<uint8_t> *publicKey);

// Imports the signing (certType 1) or encryption certificate into
// `containerName` after a match test with the container's key pair of that
// usage: a container whose name holds "RSA" is an RSA container, any other
// an SM2 one.  A failing test (SAR_KeyPairMatchErr, or SAR_CertPublicKeyErr
// when the certificate's key cannot be read) imports nothing.
uint32_t S_SAF_Ext_ImportCert(SafAppHandle *h, const char *containerName, uint32_t certType, const uint8_t *cert,
                              uint32_t certLen);

// Imports an enveloped encryption key pair (enveloped_key_pair.h): format
// ',' or '-' is the text format with that separator, any other value the
// maker's SM2 format.  The symmetric key is unwrapped by the container's
// present encryption key on the device, the private key decrypted in
// software (SM1 on the device), and the pair imported as the container's
// encryption key pair.  An envelope that does not parse gives
// SAR_IndataErr; a symmetric key that does not unwrap, the translated
// driver result; a private key that does not decrypt, the clear-key
// decryption's result (SAR_SymmEncryptErr when it does not unpad); one
// that decrypts to something else than its form, SAR_ImportKeyErr; one
// whose public key is not the delivered one, SAR_KeyPairMatchErr.  Nothing
// is imported on any failure.
uint32_t S_SAF_Ext_ImportKeyPair(SafAppHandle *h, const char *containerName, uint32_t format, const uint8_t *data,
                                 uint32_t len);

// Creates the users of the multi-user configuration (multi_user_config.h)
// on the device of the caller-visible `containerName`, or on the first
// device when it is null or empty; the device needs its administrator PIN
// verified.  Users are created in document order; the first failure stops
// the work (the users created before it stay).
uint32_t S_SAF_Ext_CreateMultiUser(SafAppHandle *h, const char *containerName, const uint8_t *config,
                                   uint32_t configLen);

}  // namespace tevo::services
