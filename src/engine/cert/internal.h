// Helpers shared by the engine's certificate code.
#pragma once

#include <openssl/bio.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_log.h"
#include "engine/core/engine_result.h"

namespace tevo::engine::cert {

// The caller-buffer form of the TEVO_Openssl_ certificate queries, over
// the value their cores return.  Copies `text` and a terminating zero into
// out when *outLen (the capacity) holds both; else stores the needed length
// and returns -500 (kErrBufferTooSmall).
EngineResult deliverText(const std::string_view text, uint8_t *out, uint32_t *outLen);
// The same for bytes without a terminator; too small a capacity gives
// `tooSmall`.
EngineResult deliverBytes(const std::string_view bytes, EngineResult tooSmall, uint8_t *out, uint32_t *outLen);

// A caller-buffer query over its core: the buffer arguments checked first,
// then `core` (which logs its own failures) gives the value, handed over by
// `deliver`.  Missing buffer arguments and a refused buffer are logged as
// the query's result line (TEVO_ELOG_SITE).
template <typename Core, typename Deliver>
EngineResult intoCallerBuffer(const char *label, const char *file, int line, uint8_t *out, uint32_t *outLen,
                              Core core, Deliver deliver) {
    EngineResult rv = kErrArgument;
    std::string value;
    if (out && outLen) {
        if ((rv = core(&value)) != kOk) return rv;
        rv = deliver(value, out, outLen);
    }
    if (rv != kOk) elog::result(file, line, label, rv);
    return rv;
}
// The label and place of a query's result line, as TEVO_ELOG_RV writes it.
#define TEVO_ELOG_SITE(name) "******>" name ", rv = ", __FILE__, __LINE__

// Everything written to a memory BIO so far.
std::string bioText(BIO *bio);

// The OIDs an extension may carry to match `wanted`, and whether the first
// match ends the search (true for the identity extensions, whose rows list
// their equivalents; otherwise only `wanted` itself, all matches).
std::vector<std::string> equivalentOids(const std::string &wanted, bool *firstMatchOnly);

}  // namespace tevo::engine::cert
