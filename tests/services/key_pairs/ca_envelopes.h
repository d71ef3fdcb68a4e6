// Enveloped key pairs made the way a CA makes them: a fresh symmetric key
// encrypts the delivered private key and is itself wrapped, with OpenSSL,
// for the container's encryption certificate.  The envelopes are written
// with the library's DER writer; every cryptographic step is OpenSSL's.
#pragma once

#include <string>

#include "openssl_oracle.h"
#include "pki/keys.h"

namespace key_pairs_test {

// The maker's SM2 format: a DER SM2EnvelopedKey { {OID, NULL}, SM2Cipher of
// the SM4 key, BIT STRING 04 || x || y, BIT STRING SM4-ECB(d) with PKCS#7 }.
struct TvgmOptions {
    std::string symAlgOid = "1.2.156.10197.1.104";  // SM4
    Bytes symKey = randomKeyBytes(16);
    Bytes plainPrivateKey;  // d of the pair unless set
};
Bytes tvgmEnvelope(const tevo::pki::Key &pair, const tevo::pki::Key &wrapTo, const TvgmOptions &o = {});

// The SM2 key-pair container da_sm2_ca_data_t: SEQUENCE { SEQUENCE { six
// empty PrintableStrings, two INTEGERs 0 }, x, y, d as PrintableStrings of
// 32 raw bytes }.
Bytes sm2CaData(const tevo::pki::Key &pair);

// The text format: KEYTYPE sep SYMMALG sep WRAPPEDKEY sep
// ENCRYPTEDPRIVATEKEY sep PUBLICKEY, Base64 fields.
struct DaFields {
    std::string keyType, symmAlg, wrappedKey, encryptedPrivateKey, publicKey;
    std::string join(char sep) const;
};
// `cipher` is the OpenSSL name of the ECB cipher ("SM4-ECB" with symmAlg
// "401", "DES-EDE3-ECB" with "2001").
DaFields daFields(const tevo::pki::Key &pair, const tevo::pki::Key &wrapTo, const char *cipher,
                  const std::string &symmAlg);

}  // namespace key_pairs_test
