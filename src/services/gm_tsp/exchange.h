// The three SOAP exchanges of the GM timestamp client, on plain values: the
// endpoint list and time limit of the caller's application handle.  This
// header and the files that speak SOAP (exchange.cpp, soap_session.cpp,
// reply.cpp) do not include the handle and the token's types: on Windows
// the SOAP runtime brings in the system's headers, whose integer type names
// (DWORD, ULONG, ...) the token's header defines too.
#pragma once

#include <cstdint>
#include <string>

namespace tevo::services::gmtsp {

// The scratch the exports give the routines: the longest reply text taken.
// A longer text is refused as an unusable reply, never cut.
inline constexpr uint32_t kScratchLen = 8192;
// The failure code of GetTime and SealTimeStamp (-1).
inline constexpr uint32_t kCallFailed = 0xFFFFFFFFu;

// Where a call goes: URLs separated by blanks (see Session::configure) and
// the connect, send and receive limit in seconds (0: the default).
struct Target {
    const std::string &endpoints;
    uint32_t timeoutSeconds;
};

uint32_t getTime(const Target &t, uint8_t *out, uint32_t *outLen);
// `alg`: the algorithm's text, "rsa" or "sm2".
uint32_t sealTimeStamp(const Target &t, const char *alg, const uint8_t *data, uint32_t dataLen, uint8_t *out,
                       uint32_t *outLen);
uint32_t verifyTimeStamp(const Target &t, const uint8_t *orgData, uint32_t orgDataLen, const uint8_t *sealData,
                         uint32_t sealDataLen, const uint8_t *tsaCert, uint32_t tsaCertLen, uint8_t *out,
                         uint32_t *outLen);

}  // namespace tevo::services::gmtsp
