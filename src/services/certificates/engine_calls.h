// The engine's certificate texts as strings, and the trust-list entries
// decoded from Base64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_result.h"

namespace tevo::services::certs {

// TEVO_Openssl_GetCertificateInfo / TEVO_Openssl_GetDN /
// TEVO_Openssl_GetCertExtInfo into a string: first into a scratch area of
// 2 x certLen + 2048 bytes, then, should the text not fit, once more with
// the length the engine asked for.
EngineResult certInfo(const uint8_t *cert, uint32_t certLen, uint32_t engineType, std::string *out);
EngineResult certDn(const uint8_t *cert, uint32_t certLen, uint32_t dnType, std::string *out);
EngineResult certExt(const uint8_t *cert, uint32_t certLen, uint32_t extType, const uint8_t *oid, uint32_t oidLen,
                     std::string *out);

// Base64 text to DER bytes; -26 when it is not Base64, -500 when the bytes
// would be longer than `maxLen`.
EngineResult decodeEntry(const std::string &text, uint32_t maxLen, std::vector<uint8_t> *out);

}  // namespace tevo::services::certs
