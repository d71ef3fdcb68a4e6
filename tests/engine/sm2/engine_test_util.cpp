/*
 * Makes SM2 keys, signatures, ciphertexts and certificates with OpenSSL and reshapes some of them
 * for the engine, so that tests can compare the two. The key makers return an owning pointer,
 * whose raw key the signing, encryption, decryption and certificate helpers borrow.
 * enginePublicKey and engineSignature move 32-byte values into the blobs, while tlv and cat build
 * DER by hand without OpenSSL. A failed require throws and ends the test; opensslDecrypt returns
 * an empty result instead, so a test can expect a refusal.
 */
#include "engine_test_util.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>
#include <stdexcept>

namespace tevo::test::sm2 {
namespace {

using tevo::base::OsslPtr;
using PctxPtr = tevo::base::EvpPkeyCtxPtr;
using MdCtxPtr = tevo::base::EvpMdCtxPtr;
using BnPtr = tevo::base::BnPtr;

// Throwing leaves the calling helper at once, and the smart pointers on its stack free what was
// built so far.
void require(bool ok, const char *what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// A digest-sign context with the SM2 signer ID set.  The key context set
// with EVP_MD_CTX_set_pkey_ctx stays the caller's to free, so both travel
// together.
struct SignContext {
    PctxPtr pctx;
    // Declared after pctx and so destroyed before it: the digest context never outlives the key
    // context it points at.
    MdCtxPtr md;
};

SignContext signContext(EVP_PKEY *key, const std::string &id) {
    SignContext c{PctxPtr(EVP_PKEY_CTX_new(key, nullptr)), MdCtxPtr(EVP_MD_CTX_new())};
    require(c.md && c.pctx, "alloc");
    // SM2 hashes the signer ID into a prefix that goes before the message, so the ID must be in
    // place before any message data is hashed.
    require(EVP_PKEY_CTX_set1_id(c.pctx.get(), id.data(), id.size()) == 1, "set1_id");
    EVP_MD_CTX_set_pkey_ctx(c.md.get(), c.pctx.get());
    require(EVP_DigestSignInit(c.md.get(), nullptr, EVP_sm3(), nullptr, key) == 1, "digest sign init");
    return c;
}

}  // namespace

Bytes fromHex(const std::string &hex) {
    Bytes out;
    // -1 means no high digit is waiting. For "4f" the first pass stores 4 and the second pushes 4
    // * 16 + 15 = 79.
    int hi = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n') {
            continue;
        }
        // The last branch takes whatever is left as an uppercase digit, so the input must hold hex
        // digits, spaces and newlines only.
        const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

std::string toHex(const uint8_t *p, size_t n) {
    static const char *digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

PkeyPtr newKey() {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    require(key != nullptr, "keygen");
    return key;
}

PkeyPtr keyFromPrivate(const Bytes &d) {
    OsslPtr<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(NID_sm2));
    tevo::base::EcPointPtr pub(EC_POINT_new(group.get()));
    BnPtr priv(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
    // With the second point and its factor null, EC_POINT_mul computes d times the curve's
    // generator, which is the public key of d.
    require(group && pub && priv && EC_POINT_mul(group.get(), pub.get(), priv.get(), nullptr, nullptr, nullptr) == 1,
            "public point");
    uint8_t point[65];
    require(EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, point, sizeof point,
                               nullptr) == sizeof point,
            "point2oct");
    tevo::base::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    // The builder keeps references to priv and point, not copies, so both must live until
    // OSSL_PARAM_BLD_to_param has run. The size 0 makes it measure "SM2" itself.
    require(bld && OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) == 1 &&
                OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) == 1 &&
                OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) == 1,
            "params");
    tevo::base::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PctxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY *key = nullptr;
    require(params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) == 1,
            "fromdata");
    return PkeyPtr(key);
}

Bytes publicPoint(EVP_PKEY *key) {
    Bytes out(65);
    size_t len = 0;
    // The length check refuses a compressed point of 33 bytes, since enginePublicKey relies on
    // fixed offsets for x and y.
    require(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len) == 1 &&
                len == 65,
            "public key");
    return out;
}

ECCPUBLICKEYBLOB enginePublicKey(EVP_PKEY *key) {
    const Bytes point = publicPoint(key);
    ECCPUBLICKEYBLOB blob{};
    blob.BitLen = 256;
    // Byte 0 of the point is the 0x04 marker, so x is bytes 1 to 32 and y bytes 33 to 64. They go
    // to the start of their fields, and the zeroed rest stays zero.
    std::memcpy(blob.XCoordinate, point.data() + 1, 32);
    std::memcpy(blob.YCoordinate, point.data() + 33, 32);
    return blob;
}

Bytes opensslSign(EVP_PKEY *key, const Bytes &msg, const std::string &id) {
    SignContext c = signContext(key, id);
    size_t len = 0;
    require(EVP_DigestSign(c.md.get(), nullptr, &len, msg.data(), msg.size()) == 1, "sign size");
    Bytes sig(len);
    require(EVP_DigestSign(c.md.get(), sig.data(), &len, msg.data(), msg.size()) == 1, "sign");
    // The size query gives an upper bound. The DER is shorter when r or s needs fewer bytes, so
    // the result is cut to the length really written.
    sig.resize(len);
    return sig;
}

Bytes opensslDecrypt(EVP_PKEY *key, const Bytes &der) {
    PctxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t len = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1) {
        return {};
    }
    Bytes out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1) {
        return {};
    }
    out.resize(len);
    return out;
}

Bytes opensslEncrypt(EVP_PKEY *key, const Bytes &msg) {
    PctxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t len = 0;
    require(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
                EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()) == 1,
            "encrypt size");
    Bytes out(len);
    require(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()) == 1, "encrypt");
    out.resize(len);
    return out;
}

Bytes selfSignedCert(EVP_PKEY *key) {
    tevo::base::X509Ptr cert(X509_new());
    require(cert != nullptr, "x509");
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("sm2 test"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    require(X509_set_pubkey(cert.get(), key) == 1, "set pubkey");
    SignContext c = signContext(key, "1234567812345678");
    // Signing comes last because it covers the encoded fields; a change made after it would no
    // longer match the signature.
    require(X509_sign_ctx(cert.get(), c.md.get()) > 0, "x509 sign");
    const int len = i2d_X509(cert.get(), nullptr);
    Bytes der(static_cast<size_t>(len));
    // i2d_X509 moves the pointer it is given past the output, so it gets a copy and der keeps its
    // start.
    unsigned char *p = der.data();
    i2d_X509(cert.get(), &p);
    return der;
}

ECCSIGNATUREBLOB engineSignature(const Bytes &derSig) {
    const unsigned char *p = derSig.data();
    tevo::base::EcdsaSigPtr sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derSig.size())));
    require(sig != nullptr, "d2i sig");
    ECCSIGNATUREBLOB blob{};
    // Pads on the left to 32 bytes, as DER drops leading zeros: an r of 01 02 becomes thirty zero
    // bytes, then 01 02. The numbers still belong to sig.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), blob.r, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), blob.s, 32);
    return blob;
}

// Picks the shortest DER length form: 5 gives 05, 200 gives 81 C8 and 300 gives 82 01 2C. Content
// must stay below 65536 bytes, as two length bytes hold no more.
Bytes tlv(uint8_t tag, const Bytes &content) {
    // Byte by byte: GCC 12 at -O3 misreads inserts of initializer lists here
    // as out-of-bounds copies.
    const size_t n = content.size();
    Bytes out;
    out.reserve(n + 4);
    out.push_back(tag);
    if (n >= 256) {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
    } else if (n >= 128) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

}  // namespace tevo::test::sm2
