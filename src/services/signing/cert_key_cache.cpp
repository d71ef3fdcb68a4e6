/*
 * Extracts the SM2 public key of a DER certificate, remembering the last success per thread, so
 * repeated calls with the same bytes skip parsing and need no lock.
 */
#include "services/signing/cert_key_cache.h"

#include <cstring>
#include <vector>

#include "engine/sm2/sm2_cert_key.h"

namespace tevo::services {

namespace {

struct CachedKey {
    std::vector<uint8_t> der;
    ECCPUBLICKEYBLOB key{};
};

thread_local CachedKey t_last;

}  // namespace

bool sm2KeyOfCertificate(const uint8_t *cert, uint32_t certLen, ECCPUBLICKEYBLOB *key) {
    if (!cert || !certLen) return false;
    // Sizes are compared first, which keeps memcmp within both buffers.
    if (t_last.der.size() == certLen && std::memcmp(t_last.der.data(), cert, certLen) == 0) {
        *key = t_last.key;
        return true;
    }
    engine::sm2::X509Ptr x = engine::sm2::parseCertificate(cert, certLen);
    ECCPUBLICKEYBLOB k{};
    if (!x || getSM2PubKey(x.get(), &k) != 0) return false;
    // Reached only after success, so failures are never cached.
    t_last.der.assign(cert, cert + certLen);
    t_last.key = k;
    *key = k;
    return true;
}

}  // namespace tevo::services
