/*
 * Wraps OpenSSL keys in a Key that is either SM2 or RSA, and converts them to and from DER, PEM,
 * raw numbers and device blobs. Generated, parsed and imported keys all pass through Key::adopt,
 * which takes ownership, settles the type and finds out whether a private part exists; later
 * methods rely on that result. Exports to blobs go through sm2Raw or rsaComponents and then
 * putRightAligned, which puts big-endian numbers at the end of their fields. Failures throw
 * PkiError, with OpenSSL's queued errors added where OpenSSL reported them.
 */
#include "pki/keys.h"

#include <cstring>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "pki/ossl_ptr.h"

namespace tevo::pki {

void throwOpenssl(const std::string &what) {
    std::string msg = "test PKI: " + what;
    unsigned long err;
    char buf[256];
    // ERR_get_error removes entries as it returns them, oldest first, so the queue is empty when
    // the exception leaves. Code that tolerates an OpenSSL failure clears the queue itself, or its
    // errors would show up in a later message.
    while ((err = ERR_get_error()) != 0) {
        ERR_error_string_n(err, buf, sizeof buf);
        msg += "; ";
        msg += buf;
    }
    throw PkiError(msg);
}

// Pads on the left with zeros, which keeps a big-endian number's value: 01 00 01 in a 4-byte field
// becomes 00 01 00 01. An empty value clears the whole field, and one that is too long throws
// before anything is written.
void putRightAligned(uint8_t *field, size_t fieldLen, const uint8_t *value, size_t valueLen) {
    if (valueLen > fieldLen) throw PkiError("test PKI: value longer than its field");
    std::memset(field, 0, fieldLen - valueLen);
    if (valueLen) std::memcpy(field + fieldLen - valueLen, value, valueLen);
}

namespace {

using ParamBldPtr = OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr = OsslPtr<OSSL_PARAM, OSSL_PARAM_free>;

// OpenSSL allocates a new BIGNUM here, so the caller owns an independent copy. With required set
// to false, a missing parameter gives null and leaves no queued error, which is how adopt tests
// for a private part.
BignumPtr getBn(EVP_PKEY *pkey, const char *name, bool required = true) {
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) {
        if (required) throwOpenssl(std::string("key parameter ") + name);
        ERR_clear_error();
        return nullptr;
    }
    return BignumPtr(bn);
}

// Gives the shortest big-endian form; zero becomes an empty vector. Callers that need a fixed
// width have to pad it.
Bytes bnBytes(const BIGNUM *bn) {
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

Bytes encodedPoint(EVP_PKEY *pkey) {
    size_t len = 0;
    // The first call, with no buffer, only asks for the length.
    require(EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len) == 1, "SM2 public point");
    Bytes out(len);
    require(EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len) == 1,
            "SM2 public point");
    out.resize(len);
    return out;
}

// Imports the collected parameters as a new key owned by the caller. The builder may only refer to
// pushed numbers and strings until OSSL_PARAM_BLD_to_param copies them, so callers have to keep
// those alive across this call.
PkeyPtr fromData(const char *keyType, OSSL_PARAM_BLD *bld, int selection) {
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld));
    require(params != nullptr, "building key parameters");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, keyType, nullptr));
    require(ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1, "key import context");
    EVP_PKEY *pkey = nullptr;
    require(EVP_PKEY_fromdata(ctx.get(), &pkey, selection, params.get()) == 1, "key import");
    return PkeyPtr(pkey);
}

// A null d produces a public key. The selection passed on has to match, because it tells OpenSSL
// which parts to import.
PkeyPtr sm2FromPoint(const Bytes &point, const BIGNUM *d) {
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    require(bld != nullptr, "OSSL_PARAM_BLD_new");
    require(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) == 1 &&
                OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) == 1,
            "SM2 key parameters");
    if (d) require(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) == 1, "SM2 private scalar");
    return fromData("SM2", bld.get(), d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

bool isSm2Curve(EVP_PKEY *pkey) {
    char group[64] = {0};
    size_t len = 0;
    // A key without a readable group name counts as not being on the curve, and the error is
    // dropped.
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1) {
        ERR_clear_error();
        return false;
    }
    return std::strcmp(group, "SM2") == 0;
}

}  // namespace

// Owns raw from the first line, so it is freed even when this throws and callers must not free it.
// Null is reported together with the queued OpenSSL errors.
Key Key::adopt(EVP_PKEY *raw) {
    PkeyPtr pkey(raw);
    if (!pkey) throwOpenssl("no key");
    KeyType type;
    const char *privName;
    if (EVP_PKEY_is_a(pkey.get(), "SM2")) {
        type = KeyType::Sm2;
        privName = OSSL_PKEY_PARAM_PRIV_KEY;
    } else if (EVP_PKEY_is_a(pkey.get(), "EC") && isSm2Curve(pkey.get())) {
        // An EC key on the SM2 curve: rebuild it as an SM2 key so that it
        // signs and encrypts with SM2 rather than ECDSA/ECIES.
        BignumPtr d = getBn(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, false);
        // The new key is complete before the assignment frees the old one, and d is a separate
        // copy, so nothing refers to the freed key.
        pkey = sm2FromPoint(encodedPoint(pkey.get()), d.get());
        type = KeyType::Sm2;
        privName = OSSL_PKEY_PARAM_PRIV_KEY;
    } else if (EVP_PKEY_is_a(pkey.get(), "RSA")) {
        type = KeyType::Rsa;
        privName = OSSL_PKEY_PARAM_RSA_D;
    } else {
        throw PkiError("test PKI: key is neither SM2 nor RSA");
    }
    // privName differs by type: the scalar for SM2 and the private exponent for RSA. Finding it
    // readable is what marks the key as private.
    bool hasPrivate = getBn(pkey.get(), privName, false) != nullptr;
    return Key(std::shared_ptr<EVP_PKEY>(pkey.release(), EVP_PKEY_free), type, hasPrivate);
}

Key Key::generateSm2() {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    require(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1, "SM2 keygen init");
    EVP_PKEY *pkey = nullptr;
    require(EVP_PKEY_generate(ctx.get(), &pkey) == 1, "SM2 keygen");
    return adopt(pkey);
}

Key Key::generateRsa(int bits) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    require(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1, "RSA keygen init");
    // The size is a setting of the initialised context, so it has to come after keygen_init and
    // before generation.
    require(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1, "RSA key size");
    EVP_PKEY *pkey = nullptr;
    require(EVP_PKEY_generate(ctx.get(), &pkey) == 1, "RSA keygen");
    return adopt(pkey);
}

// rsaBits is ignored for SM2.
Key Key::generate(KeyType type, int rsaBits) {
    return type == KeyType::Sm2 ? generateSm2() : generateRsa(rsaBits);
}

// d2i_AutoPrivateKey works out the structure itself, so both PKCS#8 and the traditional forms
// load. An EC key on the SM2 curve then becomes an SM2 key in adopt.
Key Key::fromPrivateDer(const Bytes &der) {
    const unsigned char *p = der.data();
    EVP_PKEY *pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    if (!pkey) throwOpenssl("private key DER");
    return adopt(pkey);
}

// Tries SubjectPublicKeyInfo first, which names its algorithm, then a bare PKCS#1 RSA key. These
// match the outputs of publicDer and rsaPublicDer.
Key Key::fromPublicDer(const Bytes &der) {
    const unsigned char *p = der.data();
    EVP_PKEY *pkey = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (!pkey) {
        ERR_clear_error();
        // The second attempt starts again at the first byte, with the first attempt's errors
        // cleared so that only its own are reported.
        p = der.data();
        pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
    }
    if (!pkey) throwOpenssl("public key DER");
    return adopt(pkey);
}

Key Key::fromPem(const std::string &pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    require(bio != nullptr, "BIO_new_mem_buf");
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!pkey) {
        ERR_clear_error();
        // The first read consumed the BIO, so the public key attempt needs a fresh one over the
        // same text. The BIO does not copy pem, which outlives it here.
        bio.reset(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        pkey = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    }
    if (!pkey) throwOpenssl("PEM key");
    return adopt(pkey);
}

// Builds the uncompressed point 04 || x || y, with x at offset 1 and y at offset 33. A d of zero
// cannot be a valid scalar, so it serves as the sign for a public key only.
Key Key::fromSm2Raw(const Sm2RawKey &raw) {
    Bytes point(65);
    point[0] = 0x04;
    std::memcpy(point.data() + 1, raw.x.data(), 32);
    std::memcpy(point.data() + 33, raw.y.data(), 32);
    BignumPtr d(BN_bin2bn(raw.d.data(), 32, nullptr));
    require(d != nullptr, "BN_bin2bn");
    // release hands the key to adopt, which becomes its sole owner.
    return adopt(sm2FromPoint(point, BN_is_zero(d.get()) ? nullptr : d.get()).release());
}

int Key::bits() const { return EVP_PKEY_get_bits(pkey_.get()); }

Bytes Key::privateDer() const {
    using P8Ptr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
    // Converting to PKCS#8 first gives one container for both key types, with the algorithm named
    // inside. The result is not encrypted.
    P8Ptr p8(EVP_PKEY2PKCS8(pkey_.get()));
    require(p8 != nullptr, "EVP_PKEY2PKCS8");
    return derOf(p8.get(), i2d_PKCS8_PRIV_KEY_INFO, "i2d_PKCS8_PRIV_KEY_INFO");
}

Bytes Key::publicDer() const {
    return derOf(pkey_.get(), i2d_PUBKEY, "i2d_PUBKEY");
}

Bytes Key::rsaPrivateDer() const {
    if (type_ != KeyType::Rsa || !hasPrivate_) throw PkiError("test PKI: not an RSA private key");
    // For an RSA key this gives the PKCS#1 RSAPrivateKey rather than PKCS#8, the form
    // wrapRsaKeyPair encrypts.
    return derOf(pkey_.get(), i2d_PrivateKey, "i2d_PrivateKey");
}

Bytes Key::rsaPublicDer() const {
    if (type_ != KeyType::Rsa) throw PkiError("test PKI: not an RSA key");
    return derOf(pkey_.get(), i2d_PublicKey, "i2d_PublicKey");
}

std::string Key::privatePem() const {
    // Reduces the seven-argument writer to the BIO and key pair that textOf passes. The null
    // cipher means the PEM is written unencrypted.
    auto write = [](BIO *bio, const EVP_PKEY *k) {
        return PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    };
    return textOf(pkey_.get(), write, "PEM_write_bio_PrivateKey");
}

std::string Key::publicPem() const {
    return textOf(pkey_.get(), PEM_write_bio_PUBKEY, "PEM_write_bio_PUBKEY");
}

Bytes Key::sm2PublicPoint() const {
    if (type_ != KeyType::Sm2) throw PkiError("test PKI: not an SM2 key");
    Bytes point = encodedPoint(pkey_.get());
    // Callers cut the coordinates out at fixed offsets, so a compressed point, which has 33 bytes,
    // has to be refused here.
    if (point.size() != 65 || point[0] != 0x04) throw PkiError("test PKI: unexpected SM2 point encoding");
    return point;
}

Sm2RawKey Key::sm2Raw() const {
    Bytes point = sm2PublicPoint();
    Sm2RawKey raw;
    std::memcpy(raw.x.data(), point.data() + 1, 32);
    std::memcpy(raw.y.data(), point.data() + 33, 32);
    if (hasPrivate_) {
        BignumPtr d = getBn(pkey_.get(), OSSL_PKEY_PARAM_PRIV_KEY);
        // Padding to 32 bytes keeps a scalar with leading zeros aligned; without it the value
        // would shift within raw.d. For a public key raw.d is not written.
        require(BN_bn2binpad(d.get(), raw.d.data(), 32) == 32, "SM2 private scalar");
    }
    return raw;
}

// For a public key only n and e are filled and the other members stay untouched. Once hasPrivate_
// is set, the CRT values are required as well, so a private key lacking them throws.
RsaComponents Key::rsaComponents() const {
    if (type_ != KeyType::Rsa) throw PkiError("test PKI: not an RSA key");
    RsaComponents c;
    EVP_PKEY *k = pkey_.get();
    c.n = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_N).get());
    c.e = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_E).get());
    if (hasPrivate_) {
        c.d = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_D).get());
        c.p = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_FACTOR1).get());
        c.q = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_FACTOR2).get());
        c.dmp1 = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_EXPONENT1).get());
        c.dmq1 = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_EXPONENT2).get());
        c.iqmp = bnBytes(getBn(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1).get());
    }
    return c;
}

// The type check happens in sm2Raw, which throws for an RSA key.
ECCPUBLICKEYBLOB Key::eccPublicBlob() const {
    Sm2RawKey raw = sm2Raw();
    ECCPUBLICKEYBLOB blob{};
    blob.BitLen = 256;
    putRightAligned(blob.XCoordinate, sizeof blob.XCoordinate, raw.x.data(), 32);
    putRightAligned(blob.YCoordinate, sizeof blob.YCoordinate, raw.y.data(), 32);
    return blob;
}

// An RSA private key passes the first check and is then refused by sm2Raw.
ECCPRIVATEKEYBLOB Key::eccPrivateBlob() const {
    if (!hasPrivate_) throw PkiError("test PKI: no private key");
    Sm2RawKey raw = sm2Raw();
    ECCPRIVATEKEYBLOB blob{};
    blob.BitLen = 256;
    putRightAligned(blob.PrivateKey, sizeof blob.PrivateKey, raw.d.data(), 32);
    return blob;
}

RSAPUBLICKEYBLOB Key::rsaPublicBlob() const {
    RsaComponents c = rsaComponents();
    RSAPUBLICKEYBLOB blob{};
    blob.AlgID = SGD_RSA;
    // The length is counted in whole bytes of n without leading zeros: a 2048-bit modulus has 256
    // bytes and gives 2048. keyFromRsaPublicBlob uses it to find where the modulus starts.
    blob.BitLen = static_cast<ULONG>(c.n.size() * 8);
    putRightAligned(blob.Modulus, sizeof blob.Modulus, c.n.data(), c.n.size());
    putRightAligned(blob.PublicExponent, sizeof blob.PublicExponent, c.e.data(), c.e.size());
    return blob;
}

RSAPRIVATEKEYBLOB Key::rsaPrivateBlob() const {
    if (!hasPrivate_) throw PkiError("test PKI: no private key");
    RsaComponents c = rsaComponents();
    RSAPRIVATEKEYBLOB blob{};
    blob.AlgID = SGD_RSA;
    blob.BitLen = static_cast<ULONG>(c.n.size() * 8);
    putRightAligned(blob.Modulus, sizeof blob.Modulus, c.n.data(), c.n.size());
    putRightAligned(blob.PublicExponent, sizeof blob.PublicExponent, c.e.data(), c.e.size());
    // The private values vary in length because leading zeros were dropped, so each is aligned by
    // its own size. A modulus or factor too large for its field makes putRightAligned throw.
    putRightAligned(blob.PrivateExponent, sizeof blob.PrivateExponent, c.d.data(), c.d.size());
    putRightAligned(blob.Prime1, sizeof blob.Prime1, c.p.data(), c.p.size());
    putRightAligned(blob.Prime2, sizeof blob.Prime2, c.q.data(), c.q.size());
    putRightAligned(blob.Prime1Exponent, sizeof blob.Prime1Exponent, c.dmp1.data(), c.dmp1.size());
    putRightAligned(blob.Prime2Exponent, sizeof blob.Prime2Exponent, c.dmq1.data(), c.dmq1.size());
    putRightAligned(blob.Coefficient, sizeof blob.Coefficient, c.iqmp.data(), c.iqmp.size());
    return blob;
}

// Reads the low 32 bytes of each coordinate. raw.d is not set here, so getting a public key
// depends on Sm2RawKey starting with a zero d.
Key keyFromEccPublicBlob(const ECCPUBLICKEYBLOB &blob) {
    if (blob.BitLen != 256) throw PkiError("test PKI: ECC blob bit length is not 256");
    Sm2RawKey raw;
    std::memcpy(raw.x.data(), blob.XCoordinate + 32, 32);
    std::memcpy(raw.y.data(), blob.YCoordinate + 32, 32);
    return Key::fromSm2Raw(raw);
}

Key keyFromRsaPublicBlob(const RSAPUBLICKEYBLOB &blob) {
    size_t len = blob.BitLen / 8;
    if (len == 0 || len > sizeof blob.Modulus) throw PkiError("test PKI: RSA blob bit length out of range");
    // The modulus occupies the last len bytes of its field. With BitLen 1024, len is 128, so a
    // 256-byte field would be read from offset 128.
    BignumPtr n(BN_bin2bn(blob.Modulus + sizeof blob.Modulus - len, static_cast<int>(len), nullptr));
    // The whole exponent field can be read, since leading zeros do not change the number.
    BignumPtr e(BN_bin2bn(blob.PublicExponent, sizeof blob.PublicExponent, nullptr));
    require(n && e, "BN_bin2bn");
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    require(bld && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
                OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1,
            "RSA public parameters");
    return Key::adopt(fromData("RSA", bld.get(), EVP_PKEY_PUBLIC_KEY).release());
}

}  // namespace tevo::pki
