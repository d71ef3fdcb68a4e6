// RSA signing on the legacy key (the legacy key library's signing key).
#pragma once

#include <cstdint>

namespace tevo::services::signing {

// Signs prefix ‖ digest (`info`) with TEVO_Pkcs1RsaSign under the signing
// certificate's label, the key code chosen by the key type in the name (14
// for RSA 2048, else 4).  A failure of the library gives `failCode`; the
// signature goes to the caller under the protocol of deliverSignature.
uint32_t legacyRsaSign(const char *routine, const uint8_t *containerName, uint32_t nameLen, const uint8_t *info,
                       uint32_t infoLen, uint32_t failCode, uint8_t *sig, uint32_t *sigLen);

}  // namespace tevo::services::signing
