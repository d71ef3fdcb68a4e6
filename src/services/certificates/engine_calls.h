// The trust-list entries decoded from Base64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine_result.h"

namespace tevo::services::certs {

// Base64 text to DER bytes; -26 when it is not Base64, -500 when the bytes
// would be longer than `maxLen`.
EngineResult decodeEntry(const std::string &text, uint32_t maxLen, std::vector<uint8_t> *out);

}  // namespace tevo::services::certs
