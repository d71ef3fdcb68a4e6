// The TLS trust store from the OpenSSL environment variables.
#include "platform/tls_trust.h"

#include <cstdlib>

namespace tevo::platform {

TlsTrust tlsTrust() {
    TlsTrust t;
    const char *file = std::getenv("SSL_CERT_FILE");
    if (!file || !*file) return t;
    t.replaced = true;
    t.caFile = file;
    if (const char *dir = std::getenv("SSL_CERT_DIR"); dir && *dir) t.caPath = dir;
    return t;
}

}  // namespace tevo::platform
