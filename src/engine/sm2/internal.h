// The SM2 code's own plumbing: the ASN.1 types of SM2 data (GM/T 0009),
// declared with OpenSSL's template machinery (the generated d2i_/i2d_/_new/
// _free functions are internal to the library, hidden like every
// non-exported symbol), owning pointers for them and for points, and a
// big-number context frame.
#pragma once

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/bn.h>

#include <cstdint>

#include "engine/core/ossl_ptr.h"
#include "engine/sm2/xy_ecpoint.h"

// SM2Cipher: SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING, cipherText OCTET STRING }
struct sm2_cipher_t {
    ASN1_INTEGER *x;
    ASN1_INTEGER *y;
    ASN1_OCTET_STRING *hash;
    ASN1_OCTET_STRING *cipherText;
};
DECLARE_ASN1_FUNCTIONS(sm2_cipher_t)

// The symmetric algorithm of an SM2EnvelopedKey: SEQUENCE { oid, NULL }
struct sm2_envelop_key_symmalg_t {
    ASN1_OBJECT *oid;
    ASN1_NULL *null;
};
DECLARE_ASN1_FUNCTIONS(sm2_envelop_key_symmalg_t)

// SM2EnvelopedKey: SEQUENCE { symAlgID, symEncryptedKey SM2Cipher,
//   sm2PublicKey BIT STRING, sm2EncryptedPrivateKey BIT STRING }
struct sm2_envelop_key_t {
    sm2_envelop_key_symmalg_t *symAlgID;
    sm2_cipher_t *symEncryptedKey;
    ASN1_BIT_STRING *sm2PublicKey;
    ASN1_BIT_STRING *sm2EncryptedPrivateKey;
};
DECLARE_ASN1_FUNCTIONS(sm2_envelop_key_t)

// Key-pair container: the unused leading SEQUENCE of six PrintableStrings
// and two INTEGERs, then x, y and d as 32 raw bytes in PrintableStrings.
struct da_sm2_ca_data_seq_t {
    ASN1_PRINTABLESTRING *extra1;
    ASN1_PRINTABLESTRING *extra2;
    ASN1_PRINTABLESTRING *extra3;
    ASN1_PRINTABLESTRING *extra4;
    ASN1_PRINTABLESTRING *extra5;
    ASN1_PRINTABLESTRING *extra6;
    ASN1_INTEGER *extra7;
    ASN1_INTEGER *extra8;
};
DECLARE_ASN1_FUNCTIONS(da_sm2_ca_data_seq_t)

struct da_sm2_ca_data_t {
    da_sm2_ca_data_seq_t *extra_seq;
    ASN1_PRINTABLESTRING *pubkey_x;
    ASN1_PRINTABLESTRING *pubkey_y;
    ASN1_PRINTABLESTRING *privkey;
};
DECLARE_ASN1_FUNCTIONS(da_sm2_ca_data_t)

namespace tevo::engine::sm2 {

using Sm2CipherPtr = OsslPtr<sm2_cipher_t, sm2_cipher_t_free>;
using EnvelopKeyPtr = OsslPtr<sm2_envelop_key_t, sm2_envelop_key_t_free>;
using XyPointPtr = OsslPtr<xy_ecpoint, xy_ecpoint_free>;

// BN_CTX_start / BN_CTX_end for one scope.
class BnCtxFrame {
public:
    explicit BnCtxFrame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~BnCtxFrame() { BN_CTX_end(ctx_); }
    BnCtxFrame(const BnCtxFrame &) = delete;
    BnCtxFrame &operator=(const BnCtxFrame &) = delete;

private:
    BN_CTX *ctx_;
};

// A non-negative INTEGER of at most 32 value bytes, right-aligned into 32
// bytes; false for anything else.
bool integerTo32(const ASN1_INTEGER *v, uint8_t out[32]);

// d2i of the whole input: empty when it does not parse or when bytes follow
// the encoding.
Sm2CipherPtr decodeSm2Cipher(const uint8_t *der, uint32_t len);
EnvelopKeyPtr decodeEnvelopKey(const uint8_t *der, uint32_t len);

}  // namespace tevo::engine::sm2
