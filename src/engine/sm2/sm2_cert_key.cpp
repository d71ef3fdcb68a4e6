/*
 * Parses a DER certificate and copies its SM2 public key point into the engine's key form.
 * parseCertificate returns the owning X509 that getSM2PubKey then reads without taking it over.
 */
#include "engine/sm2/sm2_cert_key.h"

#include <cstring>

int getSM2PubKey(const X509 *cert, ECCPUBLICKEYBLOB *pubKey) {
    if (cert == nullptr || pubKey == nullptr) {
        return -1;
    }
    const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(cert);
    if (bits == nullptr) {
        return -1;
    }
    // OpenSSL keeps the unused-bits octet in the flags: 65 data bytes here
    // are 66 content bytes in the encoding.
    const bool unusedBits = (bits->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 && (bits->flags & 0x07) != 0;
    // The length is tested first, so data[0] is read only when 65 bytes are present.
    if (bits->length != 65 || unusedBits || bits->data[0] != 0x04) {
        return -1;
    }
    std::memset(pubKey, 0, sizeof *pubKey);
    pubKey->BitLen = 256;
    // Byte 0 is the 0x04 marker, which puts x at bytes 1 to 32 and y at 33 to 64.
    std::memcpy(pubKey->XCoordinate, bits->data + 1, 32);
    std::memcpy(pubKey->YCoordinate, bits->data + 33, 32);
    return 0;
}

namespace tevo::engine::sm2 {

X509Ptr parseCertificate(const uint8_t *pucCert, uint32_t uiCertLen) {
    if (pucCert == nullptr || uiCertLen == 0 || uiCertLen > 0x7FFFFFFF) {
        return nullptr;
    }
    const uint8_t *p = pucCert;
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(uiCertLen)));
}

}  // namespace tevo::engine::sm2
