/*
 * Converts between OpenSSL's DER forms of SM2 ciphertexts and signatures and the fixed-field blobs
 * of the device interface, and builds the encrypted key structures used for key import. In the
 * device form, 32-byte SM2 numbers sit right-aligned in 64-byte fields, so code here reads and
 * writes at offset 32. Both import builders follow one path: draw a random 16-byte SM4 key,
 * encrypt it to the wrapping key, then encrypt the private key under it. The verify functions turn
 * a blob back into DER and report a bad signature as false, while setup failures throw.
 */
#include "pki/key_envelope.h"

#include <cstring>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "pki/ossl_ptr.h"

namespace tevo::pki {

namespace {

using Asn1SeqPtr = std::unique_ptr<ASN1_SEQUENCE_ANY, void (*)(ASN1_SEQUENCE_ANY *)>;

// A one-argument wrapper that fits the deleter type of Asn1SeqPtr. It frees the elements as well
// as the stack, so pointers taken from a sequence die with it.
void freeSequence(ASN1_SEQUENCE_ANY *s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }

Bytes randomBytes(size_t n) {
    Bytes b(n);
    require(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "RAND_bytes");
    return b;
}

// Serves both SM2 and RSA recipients; rsaPkcs1 may be true only for an RSA key, because the
// padding call fails on other types.
Bytes pkeyEncrypt(const Key &to, const Bytes &plain, bool rsaPkcs1) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, to.get(), nullptr));
    require(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1, "EVP_PKEY_encrypt_init");
    if (rsaPkcs1) require(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1, "RSA padding");
    size_t len = 0;
    // With a null output this only reports an upper bound. The second call stores the real length
    // in len, which can be smaller for SM2 because its DER integers vary in size, hence the final
    // resize.
    require(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, plain.data(), plain.size()) == 1, "EVP_PKEY_encrypt");
    Bytes out(len);
    require(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, plain.data(), plain.size()) == 1, "EVP_PKEY_encrypt");
    out.resize(len);
    return out;
}

// Writes a DER INTEGER held in an ASN1_TYPE right-aligned into 64 bytes.
void integerToField(const ASN1_TYPE *t, uint8_t *field64) {
    if (ASN1_TYPE_get(t) != V_ASN1_INTEGER) throw PkiError("test PKI: SM2 ciphertext: INTEGER expected");
    BignumPtr bn(ASN1_INTEGER_to_BN(t->value.integer, nullptr));
    require(bn != nullptr, "ASN1_INTEGER_to_BN");
    std::memset(field64, 0, 64);
    // DER drops leading zeros, so a coordinate may arrive as 31 bytes or fewer. BN_bn2binpad
    // restores them to fill bytes 32 to 63, and fails if the value needs more than 32 bytes.
    require(BN_bn2binpad(bn.get(), field64 + 32, 32) == 32, "SM2 coordinate");
}

// The returned pointer is borrowed from t and is valid only while the enclosing sequence lives.
const ASN1_OCTET_STRING *octetsOf(const ASN1_TYPE *t) {
    if (ASN1_TYPE_get(t) != V_ASN1_OCTET_STRING) throw PkiError("test PKI: SM2 ciphertext: OCTET STRING expected");
    return t->value.octet_string;
}

}  // namespace

// With padding, the output grows to the next whole block, and by a full block when the input is
// already aligned: 20 bytes give 32, and 16 bytes also give 32. Without padding, 16 bytes give 16,
// and an input that is not a multiple of 16 makes the final step fail and throw.
Bytes sm4EcbEncrypt(const Bytes &key, const Bytes &data, bool pkcs7Padding) {
    if (key.size() != 16) throw PkiError("test PKI: SM4 key must be 16 bytes");
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    using CipherPtr = OsslPtr<EVP_CIPHER, EVP_CIPHER_free>;
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr));
    require(ctx && cipher, "SM4-ECB");
    require(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) == 1, "EVP_EncryptInit_ex2");
    EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7Padding ? 1 : 0);
    // One spare block leaves room for the largest padding. The vector is cut to the bytes really
    // written afterwards.
    Bytes out(data.size() + 16);
    int n1 = 0, n2 = 0;
    require(EVP_EncryptUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
                EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) == 1,
            "SM4-ECB encryption");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Splits OpenSSL's SEQUENCE of x, y, hash and cipher into the blob's fields. SM2 ciphertext bytes
// are as many as the plaintext bytes, so a 16-byte session key gives a blob of
// ECCCIPHERBLOB_HEADER_LEN + 16 bytes.
Bytes sm2EncryptToBlob(const Key &recipient, const Bytes &plain) {
    if (recipient.type() != KeyType::Sm2) throw PkiError("test PKI: SM2 key expected");
    Bytes der = pkeyEncrypt(recipient, plain, false);
    const unsigned char *p = der.data();
    Asn1SeqPtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())), freeSequence);
    if (!seq || sk_ASN1_TYPE_num(seq.get()) != 4) throwOpenssl("SM2 ciphertext DER");
    const ASN1_OCTET_STRING *hash = octetsOf(sk_ASN1_TYPE_value(seq.get(), 2));
    const ASN1_OCTET_STRING *cipher = octetsOf(sk_ASN1_TYPE_value(seq.get(), 3));
    if (ASN1_STRING_length(hash) != 32) throw PkiError("test PKI: SM2 ciphertext hash is not 32 bytes");
    Bytes blob(ECCCIPHERBLOB_HEADER_LEN + static_cast<size_t>(ASN1_STRING_length(cipher)));
    auto *b = reinterpret_cast<ECCCIPHERBLOB *>(blob.data());
    integerToField(sk_ASN1_TYPE_value(seq.get(), 0), b->XCoordinate);
    integerToField(sk_ASN1_TYPE_value(seq.get(), 1), b->YCoordinate);
    std::memcpy(b->HASH, ASN1_STRING_get0_data(hash), 32);
    b->CipherLen = static_cast<ULONG>(ASN1_STRING_length(cipher));
    // Copies through the buffer rather than b->Cipher, because the ciphertext runs past the single
    // byte the struct declares.
    std::memcpy(blob.data() + ECCCIPHERBLOB_HEADER_LEN, ASN1_STRING_get0_data(cipher), b->CipherLen);
    return blob;
}

// blob has to be the head of a larger buffer in which CipherLen bytes really follow at Cipher. A
// plain struct copy of an ECCCIPHERBLOB would lose all but the declared part. A hash mismatch
// makes OpenSSL's decryption fail, which throws.
Bytes sm2DecryptBlob(const Key &recipient, const ECCCIPHERBLOB &blob) {
    // Rebuild OpenSSL's DER form SEQUENCE { x, y, hash, cipher } from the
    // device form.
    Asn1SeqPtr parts(sk_ASN1_TYPE_new_null(), freeSequence);
    require(parts != nullptr, "sk_ASN1_TYPE_new_null");
    // The value passes to the ASN1_TYPE once ASN1_TYPE_set has run, and the ASN1_TYPE passes to
    // the stack once the push succeeds. Each failure branch frees whatever has no owner yet.
    auto push = [&](int type, ASN1_STRING *value) {  // takes `value`
        ASN1_TYPE *t = ASN1_TYPE_new();
        if (!t) {
            ASN1_STRING_free(value);
            throwOpenssl("ASN1_TYPE_new");
        }
        ASN1_TYPE_set(t, type, value);
        if (sk_ASN1_TYPE_push(parts.get(), t) <= 0) {
            ASN1_TYPE_free(t);
            throwOpenssl("sk_ASN1_TYPE_push");
        }
    };
    // Only the low 32 bytes of each 64-byte field are read. The BIGNUM step gives the minimal
    // INTEGER that DER needs, including a leading zero byte when the top bit is set.
    for (const BYTE *coord : {blob.XCoordinate + 32, blob.YCoordinate + 32}) {
        BignumPtr bn(BN_bin2bn(coord, 32, nullptr));
        require(bn != nullptr, "BN_bin2bn");
        ASN1_INTEGER *i = BN_to_ASN1_INTEGER(bn.get(), nullptr);
        require(i != nullptr, "BN_to_ASN1_INTEGER");
        push(V_ASN1_INTEGER, i);
    }
    // The order matters, as OpenSSL identifies the hash and the ciphertext by their position in
    // the sequence.
    for (auto [data, len] : {std::pair<const BYTE *, int>{blob.HASH, 32},
                             std::pair<const BYTE *, int>{blob.Cipher, static_cast<int>(blob.CipherLen)}}) {
        ASN1_OCTET_STRING *o = ASN1_OCTET_STRING_new();
        require(o != nullptr, "ASN1_OCTET_STRING_new");
        if (ASN1_OCTET_STRING_set(o, data, len) != 1) {
            ASN1_OCTET_STRING_free(o);
            throwOpenssl("ASN1_OCTET_STRING_set");
        }
        push(V_ASN1_OCTET_STRING, o);
    }
    Bytes seq = derOf(parts.get(), i2d_ASN1_SEQUENCE_ANY, "i2d_ASN1_SEQUENCE_ANY");

    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, recipient.get(), nullptr));
    require(ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1, "EVP_PKEY_decrypt_init");
    size_t len = 0;
    require(EVP_PKEY_decrypt(ctx.get(), nullptr, &len, seq.data(), seq.size()) == 1, "SM2 decryption");
    Bytes out(len);
    require(EVP_PKEY_decrypt(ctx.get(), out.data(), &len, seq.data(), seq.size()) == 1, "SM2 decryption");
    out.resize(len);
    return out;
}

// The wrapping key has to be SM2, which sm2EncryptToBlob checks. The public half of the pair is
// stored in clear; only the private scalar is encrypted.
EnvelopedKey envelopeSm2KeyPair(const Key &keyPair, const Key &wrappingKey) {
    if (keyPair.type() != KeyType::Sm2 || !keyPair.hasPrivate()) throw PkiError("test PKI: SM2 key pair expected");
    Bytes sessionKey = randomBytes(16);
    Bytes wrapped = sm2EncryptToBlob(wrappingKey, sessionKey);

    EnvelopedKey env;
    // The size is counted from the offset of the nested blob, not from sizeof, because the wrapped
    // key extends beyond the declared struct. Zero filling clears the fields and padding bytes not
    // set below.
    env.buffer.assign(offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) + wrapped.size(), 0);
    ENVELOPEDKEYBLOB *b = env.blob();
    b->Version = 1;
    b->ulSymmAlgID = SGD_SM4_ECB;
    b->ulBits = 256;
    ECCPRIVATEKEYBLOB priv = keyPair.eccPrivateBlob();
    Bytes field(priv.PrivateKey, priv.PrivateKey + 64);
    // The 64-byte field is exactly four SM4 blocks, so no padding is used and the result is again
    // 64 bytes, the amount copied next.
    Bytes encrypted = sm4EcbEncrypt(sessionKey, field, false);
    std::memcpy(b->cbEncryptedPriKey, encrypted.data(), 64);
    b->PubKey = keyPair.eccPublicBlob();
    std::memcpy(env.buffer.data() + offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob), wrapped.data(), wrapped.size());
    OPENSSL_cleanse(sessionKey.data(), sessionKey.size());
    return env;
}

// The two outputs have to be used together, since the session key exists afterwards only inside
// wrappedKey. Its length is that of the wrapping modulus, for example 256 bytes for a 2048-bit
// key.
WrappedRsaKeyPair wrapRsaKeyPair(const Key &keyPair, const Key &wrappingKey) {
    if (keyPair.type() != KeyType::Rsa || !keyPair.hasPrivate()) throw PkiError("test PKI: RSA key pair expected");
    if (wrappingKey.type() != KeyType::Rsa) throw PkiError("test PKI: RSA wrapping key expected");
    Bytes sessionKey = randomBytes(16);
    WrappedRsaKeyPair out;
    out.wrappedKey = pkeyEncrypt(wrappingKey, sessionKey, true);
    Bytes der = keyPair.rsaPrivateDer();
    // A DER key rarely ends on a block boundary, so padding is needed here, unlike the fixed SM2
    // field.
    out.encryptedKeyPair = sm4EcbEncrypt(sessionKey, der, true);
    // OPENSSL_cleanse is used because a plain memset on a buffer about to be destroyed may be
    // optimised away.
    OPENSSL_cleanse(der.data(), der.size());
    OPENSSL_cleanse(sessionKey.data(), sessionKey.size());
    return out;
}

// A 16-byte plaintext gives 1 + 64 + 32 + 16 = 113 bytes. A sequence without exactly four elements
// of the expected types is rejected.
Bytes sm2CipherDerToRaw(const Bytes &der) {
    const unsigned char *p = der.data();
    Asn1SeqPtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())), freeSequence);
    if (!seq || sk_ASN1_TYPE_num(seq.get()) != 4) throw PkiError("test PKI: not a DER SM2 ciphertext");
    Bytes raw(1 + 64, 0);
    raw[0] = 0x04;
    for (int i = 0; i < 2; ++i) {
        const ASN1_TYPE *t = sk_ASN1_TYPE_value(seq.get(), i);
        if (ASN1_TYPE_get(t) != V_ASN1_INTEGER) throw PkiError("test PKI: SM2 ciphertext: INTEGER expected");
        BignumPtr bn(ASN1_INTEGER_to_BN(t->value.integer, nullptr));
        // Element 0 lands at offset 1 and element 1 at offset 33, right after the 04 marker.
        // Padding to 32 bytes keeps these offsets fixed even for a short coordinate.
        require(bn && BN_bn2binpad(bn.get(), raw.data() + 1 + 32 * i, 32) == 32, "SM2 ciphertext coordinate");
    }
    for (int i = 2; i < 4; ++i) {
        const ASN1_OCTET_STRING *s = octetsOf(sk_ASN1_TYPE_value(seq.get(), i));
        raw.insert(raw.end(), ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
    }
    return raw;
}

Bytes sm2SignatureDerToRaw(const Bytes &der) {
    const unsigned char *p = der.data();
    OsslPtr<ECDSA_SIG, ECDSA_SIG_free> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig) throw PkiError("test PKI: not a DER SM2 signature");
    Bytes raw(64);
    // r and s are padded separately, so s starts at byte 32 even when r has leading zeros. A value
    // wider than 32 bytes throws.
    require(BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) == 32 &&
                BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) == 32,
            "SM2 signature r, s");
    return raw;
}

Bytes sm2SignatureDer(const ECCSIGNATUREBLOB &sig) {
    using SigPtr = OsslPtr<ECDSA_SIG, ECDSA_SIG_free>;
    SigPtr s(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(sig.r + 32, 32, nullptr);
    BIGNUM *sv = BN_bin2bn(sig.s + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and sv only on success, so the failure path frees them
    // by hand; BN_free accepts null.
    if (!s || !r || !sv || ECDSA_SIG_set0(s.get(), r, sv) != 1) {
        BN_free(r);
        BN_free(sv);
        throwOpenssl("ECDSA_SIG_set0");
    }
    return derOf(s.get(), i2d_ECDSA_SIG, "i2d_ECDSA_SIG");
}

bool sm2VerifyBlob(const Key &signer, const Bytes &data, const ECCSIGNATUREBLOB &sig, const std::string &sm2Id) {
    Bytes der = sm2SignatureDer(sig);
    MdCtxPtr mctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    require(mctx && EVP_DigestVerifyInit_ex(mctx.get(), &pctx, "SM3", nullptr, nullptr, signer.get(), nullptr) == 1,
            "EVP_DigestVerifyInit_ex");
    // The ID goes into the Z hash that precedes the message, so it has to be set before any data
    // is processed. pctx belongs to mctx and is not freed here.
    require(EVP_PKEY_CTX_set1_id(pctx, sm2Id.data(), static_cast<int>(sm2Id.size())) > 0, "EVP_PKEY_CTX_set1_id");
    int rc = EVP_DigestVerify(mctx.get(), der.data(), der.size(), data.data(), data.size());
    // A failed check may leave entries in OpenSSL's error queue. Clearing them keeps them out of
    // the message of a later throwOpenssl call.
    ERR_clear_error();
    return rc == 1;
}

// Takes digest as the finished value e and adds neither Z nor an ID. For a signature over a
// message, pass the result of sm2MessageDigest for the same signer and ID.
bool sm2VerifyDigestBlob(const Key &signer, const Bytes &digest, const ECCSIGNATUREBLOB &sig) {
    Bytes der = sm2SignatureDer(sig);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, signer.get(), nullptr));
    require(ctx && EVP_PKEY_verify_init(ctx.get()) == 1, "EVP_PKEY_verify_init");
    int rc = EVP_PKEY_verify(ctx.get(), der.data(), der.size(), digest.data(), digest.size());
    ERR_clear_error();
    return rc == 1;
}

Bytes sm2MessageDigest(const Key &signer, const Bytes &message, const std::string &sm2Id) {
    // Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) over the SM2 curve.
    static const char *const kCurveHex[] = {
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
        "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
        "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
        "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
    };
    Bytes zInput;
    // ENTL is the ID length in bits as two big-endian bytes: a 16-character ID gives 128, stored
    // as 00 80. Two bytes can describe an ID of at most 8191 bytes.
    size_t entl = sm2Id.size() * 8;
    zInput.push_back(static_cast<uint8_t>(entl >> 8));
    zInput.push_back(static_cast<uint8_t>(entl));
    zInput.insert(zInput.end(), sm2Id.begin(), sm2Id.end());
    for (const char *hex : kCurveHex) {
        // Two hex digits make one byte, so 64 digits add 32 bytes per constant.
        for (size_t i = 0; i < 64; i += 2)
            zInput.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    Sm2RawKey raw = signer.sm2Raw();
    // The public point completes the input, which ties Z to this signer. With a 16-character ID
    // the total is 2 + 16 + 128 + 64 = 210 bytes.
    zInput.insert(zInput.end(), raw.x.begin(), raw.x.end());
    zInput.insert(zInput.end(), raw.y.begin(), raw.y.end());
    using MdPtr = OsslPtr<EVP_MD, EVP_MD_free>;
    MdPtr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    require(sm3 != nullptr, "SM3");
    Bytes z(32), e(32);
    unsigned int len = 0;
    require(EVP_Digest(zInput.data(), zInput.size(), z.data(), &len, sm3.get(), nullptr) == 1, "SM3 (Z)");
    // The second hash covers the 32 bytes of Z followed by the message, so an empty message still
    // gives a value that depends on the key and ID.
    Bytes eInput = z;
    eInput.insert(eInput.end(), message.begin(), message.end());
    require(EVP_Digest(eInput.data(), eInput.size(), e.data(), &len, sm3.get(), nullptr) == 1, "SM3 (e)");
    return e;
}

}  // namespace tevo::pki
