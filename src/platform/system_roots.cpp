// The system's trust: OpenSSL's default paths (a TLS client sets them
// itself), so nothing to add.
#include "platform/tls_trust.h"

namespace tevo::platform {

bool addSystemRoots(x509_store_st *) { return true; }

}  // namespace tevo::platform
