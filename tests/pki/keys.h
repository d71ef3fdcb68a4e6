// Test key pairs: SM2 (on the SM2 curve) and RSA, with their exports as
// DER/PEM, as raw SM2 values, as RSA components and as GM/T 0016 device-form
// blobs (32-byte ECC values right-aligned in 64-byte fields, RSA integers
// right-aligned in their fields).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "skf.h"

namespace tevo::pki {

using Bytes = std::vector<uint8_t>;

enum class KeyType { Sm2, Rsa };

// SM2 key values, 32-byte big-endian each (leading zeros kept).
struct Sm2RawKey {
    std::array<uint8_t, 32> x{};
    std::array<uint8_t, 32> y{};
    std::array<uint8_t, 32> d{};
};

// RSA key values, minimal big-endian each.
struct RsaComponents {
    Bytes n, e, d, p, q, dmp1, dmq1, iqmp;
};

// A key pair (or public key only when loaded from a public key).  Copies
// share the same OpenSSL key.
class Key {
public:
    static Key generateSm2();
    static Key generateRsa(int bits = 2048);
    static Key generate(KeyType type, int rsaBits = 2048);
    // PKCS#8 / traditional private key or SubjectPublicKeyInfo, DER or PEM.
    static Key fromPrivateDer(const Bytes &der);
    static Key fromPublicDer(const Bytes &der);
    static Key fromPem(const std::string &pem);
    static Key fromSm2Raw(const Sm2RawKey &raw);
    // Adopts a key the caller owns (takes the reference).
    static Key adopt(EVP_PKEY *pkey);

    KeyType type() const { return type_; }
    bool hasPrivate() const { return hasPrivate_; }
    int bits() const;
    EVP_PKEY *get() const { return pkey_.get(); }

    Bytes privateDer() const;   // PKCS#8 PrivateKeyInfo
    Bytes publicDer() const;    // SubjectPublicKeyInfo
    Bytes rsaPrivateDer() const;  // PKCS#1 RSAPrivateKey (RSA only)
    Bytes rsaPublicDer() const;   // PKCS#1 RSAPublicKey (RSA only)
    std::string privatePem() const;
    std::string publicPem() const;

    Sm2RawKey sm2Raw() const;               // SM2 only; d zero without private part
    Bytes sm2PublicPoint() const;           // 0x04 || x || y
    RsaComponents rsaComponents() const;    // RSA only

    ECCPUBLICKEYBLOB eccPublicBlob() const;     // device form
    ECCPRIVATEKEYBLOB eccPrivateBlob() const;   // device form
    RSAPUBLICKEYBLOB rsaPublicBlob() const;
    RSAPRIVATEKEYBLOB rsaPrivateBlob() const;

private:
    Key(std::shared_ptr<EVP_PKEY> pkey, KeyType type, bool hasPrivate)
        : pkey_(std::move(pkey)), type_(type), hasPrivate_(hasPrivate) {}
    std::shared_ptr<EVP_PKEY> pkey_;
    KeyType type_;
    bool hasPrivate_;
};

// Public key of a device-form ECCPUBLICKEYBLOB / RSAPUBLICKEYBLOB as a Key.
Key keyFromEccPublicBlob(const ECCPUBLICKEYBLOB &blob);
Key keyFromRsaPublicBlob(const RSAPUBLICKEYBLOB &blob);

// Big-endian value right-aligned into a fixed field (throws when too long).
void putRightAligned(uint8_t *field, size_t fieldLen, const uint8_t *value, size_t valueLen);

}  // namespace tevo::pki
