/*
 * Fills a caller's buffer from OpenSSL's generator after mixing in the local time as text, and
 * logs every non-zero result.
 */
#include "engine/random/random.h"

#include <cstring>
#include <ctime>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "base/engine_log.h"

using namespace tevo::engine;

EngineResult TEVO_Openssl_GenRandom(uint32_t uiLen, uint8_t *pbOut) {
    EngineResult rv = kOk;
    if (!pbOut || uiLen > kEngineMaxRandomLen) {
        rv = kErrArgument;
    } else if (uiLen > 0) {
        // The calendar time's text as extra input to the generator (it claims no entropy).
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        char text[64] = "";
        if (localtime_r(&now, &parts)) std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts);
        // The 0.0 credits no entropy, so output quality rests on the generator's own seeding; if
        // localtime_r fails, the text is empty and adds nothing.
        RAND_add(text, static_cast<int>(std::strlen(text)), 0.0);
        if (RAND_bytes(pbOut, static_cast<int>(uiLen)) != 1) {
            ERR_clear_error();
            rv = kErrRandomOrKey;
        }
    }
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_GenRandom", rv);
    return rv;
}
