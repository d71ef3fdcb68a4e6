// The SignerInfo of a signed message: made and signed (s_saf_setSignInfo),
// read back (s_saf_getSignInfo).
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>

#include "services/context/app_handle.h"
#include "services/messages/signed_messages.h"

namespace tevo::services::messages {

// Signs `data` with the container's key and appends the SignerInfo to the
// signed data `p7`.  An SM2 container (by its name) signs SM3(Z || data), Z
// over `signerCert`'s key and `signerId` (plain SM3 without an ID); any other
// signs the DigestInfo of `digestAlg` (1 SM3, 2 SHA-1, 4 SHA-256) over the
// data, or, in DetachedDigest mode, over the data taken as the digest.  The
// signer certificate check is the caller's (it runs before the skeleton is
// built).  Then, with RFC 3161 timestamps on, the timestamp token.
// Results: 0; SAR_IndataErr (key type not read from the name);
// SAR_MemoryErr; SAR_SignedDataEncodeErr (building or signing failed; the
// signer's own code is logged); the timestamp step's codes.
uint32_t s_saf_setSignInfo(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t digestAlg,
                           PKCS7 *p7, X509 *signerCert, const uint8_t *signerId, uint32_t signerIdLen,
                           const uint8_t *data, uint32_t dataLen, SignMode mode);

// The first signer of the signed data `p7`: its certificate from the
// message's certificates by issuer and serial number, its digest code and
// its encryptedDigest.  Results: 0; SAR_SignedDataDecodeErr;
// SAR_IndataErr (signature longer than kMaxSignatureLen); SAR_MemoryErr.
uint32_t s_saf_getSignInfo(PKCS7 *p7, DecodedSignedData *out);

}  // namespace tevo::services::messages
