/*
 * Describes SM2 structures to OpenSSL's ASN.1 templates, which generate their allocate, free,
 * encode and decode functions, and wraps two of the decoders for callers holding a buffer and its
 * length. Both wrappers go through one helper that returns an owning pointer, empty on failure.
 * INTEGER members stay in OpenSSL form until integerTo32 turns them into fixed-width values.
 */
#include "engine/sm2/internal.h"

#include <cstring>

// The listed order is the DER order. ASN1_SIMPLE makes each member mandatory, so a decoded object
// has none of them null and Asn12ECCCipherBlob can read hash and cipherText directly.
ASN1_SEQUENCE(sm2_cipher_t) = {
    ASN1_SIMPLE(sm2_cipher_t, x, ASN1_INTEGER),
    ASN1_SIMPLE(sm2_cipher_t, y, ASN1_INTEGER),
    ASN1_SIMPLE(sm2_cipher_t, hash, ASN1_OCTET_STRING),
    ASN1_SIMPLE(sm2_cipher_t, cipherText, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(sm2_cipher_t)
IMPLEMENT_ASN1_FUNCTIONS(sm2_cipher_t)

ASN1_SEQUENCE(sm2_envelop_key_symmalg_t) = {
    ASN1_SIMPLE(sm2_envelop_key_symmalg_t, oid, ASN1_OBJECT),
    ASN1_SIMPLE(sm2_envelop_key_symmalg_t, null, ASN1_NULL),
} ASN1_SEQUENCE_END(sm2_envelop_key_symmalg_t)
IMPLEMENT_ASN1_FUNCTIONS(sm2_envelop_key_symmalg_t)

ASN1_SEQUENCE(sm2_envelop_key_t) = {
    ASN1_SIMPLE(sm2_envelop_key_t, symAlgID, sm2_envelop_key_symmalg_t),
    ASN1_SIMPLE(sm2_envelop_key_t, symEncryptedKey, sm2_cipher_t),
    ASN1_SIMPLE(sm2_envelop_key_t, sm2PublicKey, ASN1_BIT_STRING),
    ASN1_SIMPLE(sm2_envelop_key_t, sm2EncryptedPrivateKey, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(sm2_envelop_key_t)
IMPLEMENT_ASN1_FUNCTIONS(sm2_envelop_key_t)

ASN1_SEQUENCE(da_sm2_ca_data_seq_t) = {
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra1, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra2, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra3, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra4, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra5, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra6, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra7, ASN1_INTEGER),
    ASN1_SIMPLE(da_sm2_ca_data_seq_t, extra8, ASN1_INTEGER),
} ASN1_SEQUENCE_END(da_sm2_ca_data_seq_t)
IMPLEMENT_ASN1_FUNCTIONS(da_sm2_ca_data_seq_t)

ASN1_SEQUENCE(da_sm2_ca_data_t) = {
    ASN1_SIMPLE(da_sm2_ca_data_t, extra_seq, da_sm2_ca_data_seq_t),
    ASN1_SIMPLE(da_sm2_ca_data_t, pubkey_x, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_t, pubkey_y, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(da_sm2_ca_data_t, privkey, ASN1_PRINTABLESTRING),
} ASN1_SEQUENCE_END(da_sm2_ca_data_t)
IMPLEMENT_ASN1_FUNCTIONS(da_sm2_ca_data_t)

namespace tevo::engine::sm2 {

namespace {

template <typename Ptr, typename T>
Ptr decodeWhole(T *(*d2i)(T **, const unsigned char **, long), const uint8_t *der, uint32_t len) {
    // The cap keeps the cast to long positive where long has 32 bits.
    if (der == nullptr || len == 0 || len > 0x7FFFFFFF) {
        return nullptr;
    }
    const uint8_t *p = der;
    Ptr obj(d2i(nullptr, &p, static_cast<long>(len)));
    // d2i moves p past what it consumed, so a stop before the end means trailing bytes and the
    // object is freed.
    if (obj && p != der + len) {
        obj.reset();
    }
    return obj;
}

}  // namespace

bool integerTo32(const ASN1_INTEGER *v, uint8_t out[32]) {
    // OpenSSL marks a negative value in the type field and keeps only its magnitude in data, so
    // the type test is what refuses negatives.
    if (v == nullptr || v->type != V_ASN1_INTEGER || v->length < 0 || v->length > 32) {
        return false;
    }
    const size_t n = static_cast<size_t>(v->length);
    // Right-aligns the big-endian value: bytes 01 02 become 30 zero bytes, then 01 02. Length 0
    // gives 32 zeros.
    std::memset(out, 0, 32 - n);
    if (n > 0) {
        std::memcpy(out + 32 - n, v->data, n);
    }
    return true;
}

Sm2CipherPtr decodeSm2Cipher(const uint8_t *der, uint32_t len) {
    return decodeWhole<Sm2CipherPtr>(d2i_sm2_cipher_t, der, len);
}

EnvelopKeyPtr decodeEnvelopKey(const uint8_t *der, uint32_t len) {
    return decodeWhole<EnvelopKeyPtr>(d2i_sm2_envelop_key_t, der, len);
}

}  // namespace tevo::engine::sm2
