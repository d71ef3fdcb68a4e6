/*
 * Tests the two ways of checking an SM2 signature, by raw public key and by DER certificate,
 * through the exact code each call returns. Keys, certificates and most signatures are made with
 * OpenSSL, the digest e usually comes from the engine itself, and the blobs are then changed one
 * field at a time. An accepted signature gives 0, a refused one -51, a key off the curve -10, an
 * unusable certificate -27 and a bad argument -501. One further test reads back the log line that
 * a refused signature leaves.
 */
#include "engine/sm2/sm2_verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>

#include "base/engine_log.h"
#include "base/ossl_ptr.h"
#include "engine/sm2/sm2_digest.h"
#include "engine_test_util.h"
#include "support/test_env.h"

namespace {

using namespace tevo::test::sm2;

// The ID and the public key go into e along with the message, so callers must pass the ID used for
// signing and the signer's own key. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot stand in a function that returns Bytes.
Bytes engineDigest(const ECCPUBLICKEYBLOB &pub, const Bytes &msg, const std::string &id = kSm2DefaultId) {
    Bytes e(32);
    uint32_t len = 0;
    EXPECT_EQ(TEVO_Openssl_SM3_HashForSign(pub, reinterpret_cast<const uint8_t *>(id.data()),
                                           static_cast<uint32_t>(id.size()), msg.data(),
                                           static_cast<uint32_t>(msg.size()), e.data(), &len),
              0);
    return e;
}

// GB/T 32918.5 signature example: e and (r, s) with the standard's key.
TEST(Sm2Verify, StandardExample) {
    ECCPUBLICKEYBLOB pub{};
    std::memcpy(pub.XCoordinate, fromHex("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020").data(), 32);
    std::memcpy(pub.YCoordinate, fromHex("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13").data(), 32);
    const Bytes e = fromHex("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
    ECCSIGNATUREBLOB sig{};
    std::memcpy(sig.r, fromHex("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3").data(), 32);
    std::memcpy(sig.s, fromHex("B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA").data(), 32);
    EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), 0);
    // The last byte of s goes from AA to AB. The new s is still between 1 and n - 1, so a range
    // check alone cannot refuse it.
    sig.s[31] ^= 1;
    EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), -51);
}

// Signatures made by OpenSSL (with the default ID and with another one)
// verify by key and by certificate; any one-bit change of e, r or s fails.
TEST(Sm2Verify, OpenSslSignaturesVerifyAndOneBitChangesFail) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    const Bytes cert = selfSignedCert(key.get());
    // The verify calls take no ID; it reaches them only through e, so signing and hashing must use
    // the same one.
    for (const std::string &id : {std::string(kSm2DefaultId), std::string("alice@example.org")}) {
        for (size_t len : {1u, 100u, 1000u}) {
            const Bytes msg = tevo::test::randomBytes(len, static_cast<uint32_t>(len));
            const ECCSIGNATUREBLOB sig = engineSignature(opensslSign(key.get(), msg, id));
            Bytes e = engineDigest(pub, msg, id);
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), 0) << id << " " << len;
            EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), static_cast<uint32_t>(cert.size()), e.data(), 32, sig),
                      0);

            // The position varies with the length: 1 gives bit 7 (byte 0, mask 0x80), 100 gives
            // 700 % 256 = 188 (byte 23, mask 0x10), and 1000 gives 7000 % 256 = 88 (byte 11, mask
            // 0x01).
            const size_t bit = len * 7 % 256;
            ECCSIGNATUREBLOB badR = sig, badS = sig;
            badR.r[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            badS.s[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, badR), -51);
            EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), static_cast<uint32_t>(cert.size()), e.data(), 32, badS),
                      -51);
            // This changes e in place, so it has to follow the checks of badR and badS, which need
            // the genuine digest.
            e[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), -51);
        }
    }
    // A signature for another key does not verify.
    auto other = newKey();
    const Bytes msg = {1, 2, 3};
    // The digest is taken with the signer's key, so it fits the signature and the key handed to
    // the check is the only mismatch.
    const Bytes e = engineDigest(pub, msg);
    EXPECT_EQ(TEVO_Openssl_SM2_Verify(enginePublicKey(other.get()), e.data(), 32,
                                      engineSignature(opensslSign(key.get(), msg))),
              -51);
}

// The by-certificate form reads e as one number of any length: a 20-byte
// e is the 32-byte e with 12 leading zeros, and a 48-byte e equal to the
// 32-byte one modulo n verifies with the same signature.
TEST(Sm2Verify, ByCertReadsDigestsOfAnyLengthAsNumbers) {
    auto key = newKey();
    const Bytes cert = selfSignedCert(key.get());
    const auto certLen = static_cast<uint32_t>(cert.size());
    // No message digest is set on the context, so OpenSSL signs the 32 bytes directly as e,
    // without ZA or hashing. sigLen goes in as the buffer size and comes back as the real DER
    // length; two 32-byte integers need at most 72 bytes, so 80 is enough.
    auto signDigest = [&](const Bytes &e32) {
        tevo::base::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
        size_t sigLen = 80;
        Bytes der(sigLen);
        EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_sign(ctx.get(), der.data(), &sigLen, e32.data(), e32.size()), 1);
        der.resize(sigLen);
        return engineSignature(der);
    };

    Bytes e32 = tevo::test::randomBytes(32, 11);
    // The zeros must be in place before signing, so that the signature belongs to the value that
    // the last 20 bytes hold alone.
    std::fill(e32.begin(), e32.begin() + 12, 0);
    const ECCSIGNATUREBLOB sig20 = signDigest(e32);
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), certLen, e32.data() + 12, 20, sig20), 0);

    const Bytes e = tevo::test::randomBytes(32, 12);
    const ECCSIGNATUREBLOB sig = signDigest(e);
    tevo::base::BnPtr v(BN_bin2bn(e.data(), 32, nullptr));
    tevo::base::BnPtr n(
        BN_bin2bn(fromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123").data(), 32, nullptr));
    // n * 2^128 is a multiple of n, so adding it leaves e unchanged modulo n. It takes 256 + 128 =
    // 384 bits, and since n starts with FFFFFFFE the sum with a 256-bit e still fits in 48 bytes.
    BN_lshift(n.get(), n.get(), 128);
    BN_add(v.get(), v.get(), n.get());
    Bytes e48(48);
    ASSERT_EQ(BN_bn2binpad(v.get(), e48.data(), 48), 48);
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), certLen, e48.data(), 48, sig), 0);
    // The top byte goes from FF to 7F, which takes away 2^383. That is no multiple of the odd
    // prime n, so the residue changes.
    e48[0] ^= 0x80;
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), certLen, e48.data(), 48, sig), -51);
}

TEST(Sm2Verify, RangeAndArgumentChecks) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    const Bytes cert = selfSignedCert(key.get());
    const Bytes msg = {9, 9, 9};
    const ECCSIGNATUREBLOB good = engineSignature(opensslSign(key.get(), msg));
    const Bytes e = engineDigest(pub, msg);
    const Bytes n = fromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");

    // The lambdas capture nothing, since only then do they convert to plain function pointers; n
    // is therefore passed as an argument.
    const struct {
        const char *what;
        void (*change)(ECCSIGNATUREBLOB &, const Bytes &n);
    } bad[] = {
        {"r = 0", [](ECCSIGNATUREBLOB &s, const Bytes &) { std::memset(s.r, 0, 32); }},
        {"r = n", [](ECCSIGNATUREBLOB &s, const Bytes &n) { std::memcpy(s.r, n.data(), 32); }},
        {"s = 0", [](ECCSIGNATUREBLOB &s, const Bytes &) { std::memset(s.s, 0, 32); }},
        {"s = n", [](ECCSIGNATUREBLOB &s, const Bytes &n) { std::memcpy(s.s, n.data(), 32); }},
        {"r = FF..", [](ECCSIGNATUREBLOB &s, const Bytes &) { std::memset(s.r, 0xFF, 32); }},
    };
    for (const auto &b : bad) {
        // Each case starts from a fresh copy of the good signature, so changes do not add up.
        ECCSIGNATUREBLOB sig = good;
        b.change(sig, n);
        EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), -51) << b.what;
    }
    // r + s = n gives t = 0.
    {
        ECCSIGNATUREBLOB sig = good;
        tevo::base::BnPtr r(BN_bin2bn(sig.r, 32, nullptr)), nb(BN_bin2bn(n.data(), 32, nullptr)), s(BN_new());
        // With r between 1 and n - 1, n - r lies in the same range, so separate range checks on r
        // and s both pass.
        BN_sub(s.get(), nb.get(), r.get());
        BN_bn2binpad(s.get(), sig.s, 32);
        EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 32, sig), -51);
    }
    // The form that takes a key insists on 32 bytes, while the certificate form accepts other
    // lengths.
    EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, e.data(), 20, good), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_Verify(pub, nullptr, 32, good), -501);
    // An x has at most two y values on the curve, y and p - y, so changing y by one leaves the
    // curve except by a negligible chance. The signature stays good because a failed signature
    // range check would answer -51 first.
    ECCPUBLICKEYBLOB offCurve = pub;
    offCurve.YCoordinate[31] ^= 1;
    EXPECT_EQ(TEVO_Openssl_SM2_Verify(offCurve, e.data(), 32, good), -10);

    const auto certLen = static_cast<uint32_t>(cert.size());
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(nullptr, certLen, e.data(), 32, good), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), 0, e.data(), 32, good), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), certLen, nullptr, 32, good), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), certLen, e.data(), 0, good), -501);
    // Half the length cuts the DER short of what its outer header announces, so it cannot be
    // parsed.
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(cert.data(), certLen / 2, e.data(), 32, good), -27);
    const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(junk.data(), 5, e.data(), 32, good), -27);
}

// An RSA certificate has no SM2 point: -27.
TEST(Sm2Verify, ByCertRejectsNonSm2Keys) {
    // The function is variadic and reads the RSA key size as a size_t, so a plain int literal
    // would have the wrong type.
    tevo::base::EvpPkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
    ASSERT_NE(rsa, nullptr);
    tevo::base::X509Ptr x(X509_new());
    X509_set_pubkey(x.get(), rsa.get());
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    ASSERT_GT(X509_sign(x.get(), rsa.get(), EVP_sha256()), 0);
    Bytes der(static_cast<size_t>(i2d_X509(x.get(), nullptr)));
    // The first i2d_X509 call only measures. The second writes and moves the pointer past the
    // output, hence the separate p.
    unsigned char *p = der.data();
    i2d_X509(x.get(), &p);
    const Bytes e(32, 1);
    // The signature is all zero, which the key form answers with -51; getting -27 shows that the
    // certificate is judged first.
    EXPECT_EQ(TEVO_Openssl_SM2_VerifyByCert(der.data(), static_cast<uint32_t>(der.size()), e.data(), 32,
                                            ECCSIGNATUREBLOB{}),
              -27);
}

// The directory and the path reset must come before the failing call, whose line is read back from
// under dir.
TEST(Sm2Verify, InvalidSignatureWritesItsResultLine) {
    const std::string dir = tevo::test::freshCommonAppData(true);
    tevo::elog::resetPathForTest();
    auto key = newKey();
    const Bytes e(32, 7);
    ASSERT_EQ(TEVO_Openssl_SM2_Verify(enginePublicKey(key.get()), e.data(), 32, ECCSIGNATUREBLOB{}), -51);
    const std::string log = tevo::test::readLog(dir + "/TEVO/log/tevo_openssl_api.log");
    const std::string prefix = "File " + tevo::test::sourceDir() + "/src/engine/sm2/sm2_verify.cpp; Line ";
    // rfind with position 0 tests for a prefix. Together with regex_match, which must consume the
    // whole rest, it means the log holds exactly one line. The hex part is -51 as 32 bits: 2^32 -
    // 51 = 0xFFFFFFCD.
    ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
    const std::string rest = log.substr(prefix.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex("[0-9]+ # \\*{6}>TEVO_Openssl_SM2_Verify, rv = -51:0xFFFFFFCD\n")))
        << log;
}

}  // namespace
