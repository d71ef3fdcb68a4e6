// RSA signing on the legacy key (the legacy key library's signing key).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tevo::services::signing {

// Signs prefix ‖ digest (`info`) with TEVO_Pkcs1RsaSign under the signing
// certificate's label, the key code chosen by the key type in the name (14
// for RSA 2048, else 4), into `signature`.  A failure of the library gives
// `failCode`; a name without a key type parseKeyTypeFromContainerName's code.
uint32_t legacyRsaSign(const char *routine, const uint8_t *containerName, uint32_t nameLen,
                       std::span<const uint8_t> info, uint32_t failCode, std::vector<uint8_t> *signature);

}  // namespace tevo::services::signing
