/*
 * Turns DER bytes into owning OpenSSL objects, with an empty pointer for failure and no logging
 * here, and copies a memory BIO's contents into a string.
 */
#include "engine/cert/cert_parse.h"

#include "engine/cert/internal.h"

namespace tevo::engine::cert {

X509Ptr parseCert(const uint8_t *der, uint32_t len) {
    // d2i takes a long, which has 32 bits on some platforms; a greater length would turn negative
    // in the cast.
    if (!der || len == 0 || len > 0x7FFFFFFF) return nullptr;
    const unsigned char *p = der;
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(len)));
}

CrlPtr parseCrl(const uint8_t *der, uint32_t len) {
    if (!der || len == 0 || len > 0x7FFFFFFF) return nullptr;
    const unsigned char *p = der;
    return CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(len)));
}

std::string bioText(BIO *bio) {
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 && data ? std::string(data, static_cast<size_t>(n)) : std::string();
}

}  // namespace tevo::engine::cert
