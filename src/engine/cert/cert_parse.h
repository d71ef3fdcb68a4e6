// Certificates and CRLs parsed from DER into owning OpenSSL objects.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "engine/core/ossl_ptr.h"

namespace tevo::engine::cert {

using engine::X509Ptr;
using CrlPtr = engine::X509CrlPtr;

// d2i over the given bytes (what follows the encoding is not looked at);
// empty when they do not parse.
X509Ptr parseCert(const uint8_t *der, uint32_t len);
CrlPtr parseCrl(const uint8_t *der, uint32_t len);

}  // namespace tevo::engine::cert
