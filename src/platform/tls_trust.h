// The trust store a TLS client of the library verifies servers against.
#pragma once

#include <string>

namespace tevo::platform {

// The standard OpenSSL environment variables name it: SSL_CERT_FILE a CA
// file (PEM), SSL_CERT_DIR a CA folder (hashed names).  With SSL_CERT_FILE
// set and not empty, those two are the whole trust store (`replaced` true);
// otherwise the system default applies (OpenSSL's default paths).
struct TlsTrust {
    bool replaced = false;
    std::string caFile;
    std::string caPath;  // may be empty
};

TlsTrust tlsTrust();

}  // namespace tevo::platform
