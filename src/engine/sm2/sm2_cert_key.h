// The SM2 public key of an X.509 certificate.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "engine/core/ossl_ptr.h"
#include "skf.h"

// Takes the certificate's subjectPublicKey: it must be a BIT STRING of 66
// content bytes (no unused bits, then an uncompressed point 0x04 || x || y).
// Writes x and y into the first 32 bytes of the coordinate fields of an
// engine-form key (BitLen 256, the rest zero).  0, or -1 for anything else.
int getSM2PubKey(const X509 *cert, ECCPUBLICKEYBLOB *pubKey);

namespace tevo::engine::sm2 {

using engine::X509Ptr;

// d2i_X509 over the first uiCertLen bytes; empty when they do not parse.
X509Ptr parseCertificate(const uint8_t *pucCert, uint32_t uiCertLen);

}  // namespace tevo::engine::sm2
