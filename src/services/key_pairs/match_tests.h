// The key-pair match tests of certificate import: proof, with the
// container's private key on the device and the certificate's public key
// in software, that the two belong together.
//
// Each test works on 32 fresh random bytes from the engine's generator
// (OpenSSL's DRBG): a challenge that is neither predictable nor repeated,
// so a device cannot answer it from a recorded exchange.
//   __RSASignKeyPairMatchTest  the device signs the bytes (PKCS#1 v1.5 over
//                              the bare bytes); the certificate's key must
//                              verify the signature.
//   __RSAEncKeyPairMatchTest   the bytes, in a PKCS#1 type-2 block whose
//                              padding string is 0x05 bytes, are encrypted
//                              with the certificate's key (raw operation);
//                              the device must decrypt them back.
//   __SM2SignKeyPairMatchTest  the device signs the bytes as an SM2 digest;
//                              the certificate's key must verify it.
//   __SM2EncKeyPairMatchTest   the bytes are SM2-encrypted to the
//                              certificate's key; the device must decrypt
//                              them back.
// Results: 0; SAR_KeyPairMatchErr when the test fails (the device's answer
// is wrong or missing; its code is logged); SAR_CertPublicKeyErr when the
// certificate's RSA key cannot be read; SAR_GenRandErr without random bytes.
#pragma once

#include <cstdint>

#include "device/gateway.h"

namespace tevo::services::key_pairs {

uint32_t __RSASignKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen);
uint32_t __RSAEncKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen);
uint32_t __SM2SignKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen);
uint32_t __SM2EncKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen);

}  // namespace tevo::services::key_pairs
