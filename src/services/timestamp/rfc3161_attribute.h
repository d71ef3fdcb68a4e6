// The timestamp step of a signed message's signature: when the handle has
// RFC 3161 timestamps switched on, the signer info's encryptedDigest is sent
// to the configured authority and the token that comes back is added to the
// signer info as the unauthenticated attribute id-smime-aa-timeStampToken.
#pragma once

#include <cstdint>

#include <openssl/pkcs7.h>

#include "services/context/app_handle.h"

namespace tevo::services::timestamp {

// Runs the step on `signerInfo`, whose encryptedDigest is already set.
// With timestamps off (h.tsp.enabled != 1) it does nothing and returns
// SAR_Ok.  Failures: SAR_SignedDataEncodeErr (request not built, token not
// signed data or not attachable, an "sm3" reply of the wrong shape),
// SAR_TspResponseErr (no token in the reply), SAR_TspRequestErr (the HTTP
// exchange failed, a reply longer than 8192 bytes included), SAR_MemoryErr;
// the signer info is left to the caller to release.
uint32_t addTimestampToken(const SafAppHandle &h, PKCS7_SIGNER_INFO *signerInfo);

}  // namespace tevo::services::timestamp
