#include "engine/core/engine_init.h"

#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include "base/engine_log.h"

namespace {

struct Providers {
    std::mutex mu;
    int users = 0;
    OSSL_PROVIDER *legacyProv = nullptr;
};

Providers &providers() {
    static Providers p;
    return p;
}

}  // namespace

EngineResult TEVO_Openssl_Initialize() {
    Providers &p = providers();
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.users++ > 0) return tevo::engine::kOk;
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // The legacy provider (MDC-2 and friends) beside OpenSSL's implicit
    // default, which stays OpenSSL's own: loading it with its fallbacks
    // retained leaves the default provider to come up on first use, for us
    // and for the rest of the process, and nothing of it for us to keep.
    if (!p.legacyProv) p.legacyProv = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    if (!p.legacyProv) TEVO_ELOG_NOTE("TEVO_Openssl_Initialize, OSSL_PROVIDER_load legacy failed");
    ERR_clear_error();
    return tevo::engine::kOk;
}

EngineResult TEVO_Openssl_Finalize() {
    Providers &p = providers();
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.users == 0 || --p.users > 0) return tevo::engine::kOk;
    if (p.legacyProv) {
        OSSL_PROVIDER_unload(p.legacyProv);
        p.legacyProv = nullptr;
    }
    ERR_clear_error();
    return tevo::engine::kOk;
}
