// The trust store a TLS client of the library verifies servers against.
#pragma once

#include <string>

struct x509_store_st;  // OpenSSL's X509_STORE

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

// The system's trust for a client that uses the default (no `replaced`
// store): on Windows, where OpenSSL's default paths are not the system's,
// the certificates of the Root store are added to `store`; elsewhere
// OpenSSL's default paths are the system's and nothing is added.  False when
// the system's store cannot be read (`store` then holds what it held).
bool addSystemRoots(x509_store_st *store);

}  // namespace tevo::platform
