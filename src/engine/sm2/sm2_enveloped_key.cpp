/*
 * Decodes a DER enveloped key into plain structs and rewrites its cipher part as a device-form
 * blob. The parser and the yes/no test pass their input through the same two gates, the ASN.1
 * decode and fitsTheSlots, so they agree on what is well formed. The parser collects its result in
 * a local struct, copies the variable-length pieces into engine memory, and hands the result over
 * only once both copies are in place. The caller then owns those copies until the free function
 * releases them. The blob conversion works from the filled cipher struct alone and needs no DER.
 */
#include "engine/sm2/sm2_enveloped_key.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <cstring>

#include "base/engine_log.h"
#include "engine/sm2/internal.h"

namespace sm2 = tevo::engine::sm2;
using namespace tevo::engine;

namespace {

// Compares the OID in dotted form (the final 1 turns names off), so the result does not depend on
// the names OpenSSL has registered. An unknown algorithm gives 0 and does not make the parse fail.
uint32_t symAlgCode(const ASN1_OBJECT *oid) {
    char text[80];
    const int n = OBJ_obj2txt(text, sizeof text, oid, 1);
    // OBJ_obj2txt returns the length the whole text needs, so 80 or more means the text was cut to
    // fit the buffer.
    if (n <= 0 || n >= static_cast<int>(sizeof text)) {
        return 0;
    }
    if (std::strcmp(text, "1.2.156.10197.1.104") == 0) {
        return kSm2EnvelopedSymAlgSm4;
    }
    if (std::strcmp(text, "1.2.156.10197.1.102") == 0) {
        return kSm2EnvelopedSymAlgSm1;
    }
    return 0;
}

// nullptr stands both for an empty input and for a failed allocation; the caller tells them apart
// by the length.
uint8_t *copyBytes(const uint8_t *data, int len) {
    if (len <= 0) {
        return nullptr;
    }
    auto *p = static_cast<uint8_t *>(OPENSSL_malloc(static_cast<size_t>(len)));
    if (p != nullptr) {
        std::memcpy(p, data, static_cast<size_t>(len));
    }
    return p;
}

// The checks a well-formed enveloped key must pass beyond its grammar.
bool fitsTheSlots(const sm2_envelop_key_t &key, uint8_t x[32], uint8_t y[32]) {
    const sm2_cipher_t &c = *key.symEncryptedKey;
    const ASN1_BIT_STRING &pub = *key.sm2PublicKey;
    // The length is tested before data[0] is read. 65 = 1 + 32 + 32, which keeps the parser's
    // fixed offsets 1 and 33 inside the bit string.
    return sm2::integerTo32(c.x, x) && sm2::integerTo32(c.y, y) && c.hash->length == 32 && pub.length == 65 &&
           pub.data[0] == 0x04;
}

}  // namespace

EngineResult TEVO_Openssl_Parse_SM2_EnvelopedKey(const uint8_t *pucDer, uint32_t uiDerLen,
                                                 Sm2EnvelopedKeyParts *parts) {
    if (pucDer == nullptr || uiDerLen == 0 || parts == nullptr) {
        TEVO_ELOG_RV("TEVO_Openssl_Parse_SM2_EnvelopedKey", kErrArgument);
        return kErrArgument;
    }
    auto key = sm2::decodeEnvelopKey(pucDer, uiDerLen);
    uint8_t x[32], y[32];
    if (!key || !fitsTheSlots(*key, x, y)) {
        TEVO_ELOG_MSG("TEVO_Openssl_Parse_SM2_EnvelopedKey->d2i_sm2_envelop_key_t\n");
        tevo::elog::hexDump("pdata", pucDer, uiDerLen);
        TEVO_ELOG_RV("TEVO_Openssl_Parse_SM2_EnvelopedKey", kErrConvert);
        return kErrConvert;
    }
    const sm2_cipher_t &c = *key->symEncryptedKey;
    // Filled locally, so *parts keeps its old content on each failure path.
    Sm2EnvelopedKeyParts out{};
    out.symAlgId = symAlgCode(key->symAlgID->oid);
    // The first 32 bytes of each field stay zero from the initialisation of out.
    std::memcpy(out.cipher.XCoordinate + 32, x, 32);
    std::memcpy(out.cipher.YCoordinate + 32, y, 32);
    std::memcpy(out.cipher.HASH, c.hash->data, 32);
    out.cipher.CipherLen = static_cast<uint32_t>(c.cipherText->length);
    out.cipher.Cipher = copyBytes(c.cipherText->data, c.cipherText->length);
    out.pubKey.BitLen = 256;
    // Unlike the cipher's coordinates, these go to the start of their fields. Byte 0 is the 0x04
    // tag, so x is bytes 1 to 32 and y bytes 33 to 64.
    std::memcpy(out.pubKey.XCoordinate, key->sm2PublicKey->data + 1, 32);
    std::memcpy(out.pubKey.YCoordinate, key->sm2PublicKey->data + 33, 32);
    const ASN1_BIT_STRING &priv = *key->sm2EncryptedPrivateKey;
    out.encryptedPrivateKeyLen = static_cast<uint32_t>(priv.length);
    out.encryptedPrivateKey = copyBytes(priv.data, priv.length);
    // A null copy is an error only when its length is not zero. One copy may have succeeded, and
    // the free call releases it.
    if ((out.cipher.CipherLen > 0 && out.cipher.Cipher == nullptr) ||
        (out.encryptedPrivateKeyLen > 0 && out.encryptedPrivateKey == nullptr)) {
        TEVO_Openssl_Free_SM2_EnvelopedKeyParts(&out);
        TEVO_ELOG_RV("TEVO_Openssl_Parse_SM2_EnvelopedKey", kErrMemory);
        return kErrMemory;
    }
    *parts = out;
    return kOk;
}

void TEVO_Openssl_Free_SM2_EnvelopedKeyParts(Sm2EnvelopedKeyParts *parts) {
    if (parts == nullptr) {
        return;
    }
    // The length tells OpenSSL how much to wipe, so it must still be the allocated size here.
    // Resetting pointer and length afterwards lets a second call on the same struct do nothing.
    OPENSSL_clear_free(parts->cipher.Cipher, parts->cipher.CipherLen);
    parts->cipher.Cipher = nullptr;
    parts->cipher.CipherLen = 0;
    OPENSSL_clear_free(parts->encryptedPrivateKey, parts->encryptedPrivateKeyLen);
    parts->encryptedPrivateKey = nullptr;
    parts->encryptedPrivateKeyLen = 0;
}

int IsSm2EnvelopedKey(const uint8_t *pucDer, uint32_t uiDerLen) {
    auto key = sm2::decodeEnvelopKey(pucDer, uiDerLen);
    uint8_t x[32], y[32];
    return key && fitsTheSlots(*key, x, y) ? 1 : 0;
}

EngineResult TEVO_Openssl_SM2Cipher2ECCCipherBlob(const Sm2EnvelopedCipher *cipher, ECCCIPHERBLOB *pBlob,
                                                  uint32_t *puiBlobLen) {
    // The last test keeps 164 + n from wrapping in 32 bits: the largest CipherLen let through is
    // 4294967295 - 164 = 4294967131.
    if (cipher == nullptr || pBlob == nullptr || puiBlobLen == nullptr ||
        (cipher->CipherLen > 0 && cipher->Cipher == nullptr) ||
        cipher->CipherLen > 0xFFFFFFFFu - ECCCIPHERBLOB_HEADER_LEN) {
        TEVO_ELOG_RV("TEVO_Openssl_SM2Cipher2ECCCipherBlob", kErrArgument);
        return kErrArgument;
    }
    const uint32_t n = cipher->CipherLen;
    const uint32_t needed = ECCCIPHERBLOB_HEADER_LEN + n;
    // With n = 16 the blob needs 180 bytes: a capacity of 179 is refused, 180 is reported back for
    // a retry, and pBlob is left untouched.
    if (*puiBlobLen < needed) {
        TEVO_ELOG_MSG("TEVO_Openssl_SM2Cipher2ECCCipherBlob->pdata_length %u must greater than %u\n", *puiBlobLen,
                      needed);
        *puiBlobLen = needed;
        TEVO_ELOG_RV("TEVO_Openssl_SM2Cipher2ECCCipherBlob", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    auto *out = reinterpret_cast<uint8_t *>(pBlob);
    // Clearing the header supplies the 32 zero bytes ahead of each coordinate, since only the
    // second halves are copied below. The cipher bytes that follow the header are overwritten in
    // full and need no clearing.
    std::memset(out, 0, ECCCIPHERBLOB_HEADER_LEN);
    std::memcpy(pBlob->XCoordinate + 32, cipher->XCoordinate + 32, 32);
    std::memcpy(pBlob->YCoordinate + 32, cipher->YCoordinate + 32, 32);
    std::memcpy(pBlob->HASH, cipher->HASH, 32);
    pBlob->CipherLen = n;
    if (n > 0) {
        std::memcpy(out + ECCCIPHERBLOB_HEADER_LEN, cipher->Cipher, n);
    }
    *puiBlobLen = n + 96;
    return kOk;
}
