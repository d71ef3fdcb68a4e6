// The system's trust on Windows: the certificates of the Root store (the
// current user's view, which takes in the machine's), copied into an
// OpenSSL store.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>
#include <type_traits>

#include "base/ossl_ptr.h"
#include "platform/tls_trust.h"

namespace tevo::platform {

bool addSystemRoots(x509_store_st *store) {
    struct CloseStore {
        void operator()(void *s) const { CertCloseStore(s, 0); }
    };
    const std::unique_ptr<std::remove_pointer_t<HCERTSTORE>, CloseStore> roots(CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots) return false;
    // Each context passed back is released by the next call; the last call
    // returns none.
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(roots.get(), cert)) != nullptr) {
        if ((cert->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
        const unsigned char *der = cert->pbCertEncoded;
        const base::X509Ptr x(d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded)));
        // One OpenSSL cannot read, or cannot add, is passed over.
        if (x) X509_STORE_add_cert(store, x.get());
    }
    // What those passed over left in the error queue is not the caller's.
    ERR_clear_error();
    return true;
}

}  // namespace tevo::platform
