// The SM2 public key of a DER certificate, remembered for the latest
// certificate each thread used: callers verify many signatures of one
// signer, or encrypt many messages to one recipient, and parsing the
// certificate costs more than the SM2 operation itself.
#pragma once

#include <cstdint>

#include "skf.h"

namespace tevo::services {

// The certificate's key in engine form; false when the certificate does
// not parse or its key is not an uncompressed point.
bool sm2KeyOfCertificate(const uint8_t *cert, uint32_t certLen, ECCPUBLICKEYBLOB *key);

}  // namespace tevo::services
