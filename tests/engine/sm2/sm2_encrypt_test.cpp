/*
 * Checks SM2 encryption in three ways: against a published ciphertext with a fixed scalar, by
 * letting OpenSSL decrypt what the engine produced, and by feeding in bad arguments. The engine's
 * output is 0x04, x, y, a 32-byte hash and then the encrypted message, which makes 97 bytes more
 * than the message. OpenSSL wants DER, so toDer converts the output before it is decrypted.
 */
#include "engine/sm2/sm2_encrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/sm2/sm2_convert.h"
#include "engine_test_util.h"
#include "support/test_env.h"

namespace {

using namespace tevo::test::sm2;

// The engine's raw ciphertext, minus its 0x04, as DER through SM2Cipher2Asn1.
Bytes toDer(const Bytes &raw) {
    // With a null output the call only returns the DER length; the second call fills a buffer of
    // that size and must report the same length. The size is not fixed, because DER integers drop
    // leading zero bytes and may gain a sign byte.
    const int32_t len = SM2Cipher2Asn1(raw.data() + 1, static_cast<uint32_t>(raw.size() - 1), nullptr);
    EXPECT_GT(len, 0);
    Bytes der(static_cast<size_t>(len));
    EXPECT_EQ(SM2Cipher2Asn1(raw.data() + 1, static_cast<uint32_t>(raw.size() - 1), der.data()), len);
    return der;
}

// GB/T 32918.5 encryption example with its fixed k.
TEST(Sm2Encrypt, StandardExampleWithItsScalar) {
    auto key = keyFromPrivate(fromHex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8"));
    const std::string msg = "encryption standard";
    const Bytes k = fromHex("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
    // 19 message bytes + 97 = 116.
    Bytes out(msg.size() + 97);
    // The scalar is normally random; passing it in makes the ciphertext repeatable, so it can be
    // compared byte for byte.
    ASSERT_EQ(tevo::engine::sm2::encryptWithScalar(enginePublicKey(key.get()),
                                                   reinterpret_cast<const uint8_t *>(msg.data()),
                                                   static_cast<uint32_t>(msg.size()), k.data(), out.data()),
              0);
    EXPECT_EQ(toHex(out),
              "04"
              "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
              "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0"
              "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766"
              "21886CA989CA9C7D58087307CA93092D651EFA");
    // Decrypting with the private key also shows that the SM2Cipher2Asn1 conversion keeps the
    // parts in the right order.
    const Bytes plain = opensslDecrypt(key.get(), toDer(out));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), msg);
}

// Random k: OpenSSL decrypts what the engine encrypts, by key and by
// certificate, and two encryptions of the same message differ.
TEST(Sm2Encrypt, OpenSslDecryptsEngineCiphertexts) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    // The certificate carries the same public key, so one private key opens both ciphertexts.
    const Bytes cert = selfSignedCert(key.get());
    // The key stream comes in 32-byte SM3 blocks: 32 uses exactly one, 33 starts a second, and
    // 1000 takes 32 blocks with the last one cut short.
    for (size_t len : {1u, 16u, 32u, 33u, 1000u}) {
        const Bytes msg = tevo::test::randomBytes(len, static_cast<uint32_t>(len) + 5);
        Bytes out(len + 97, 0);
        uint32_t outLen = 0;
        ASSERT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), static_cast<uint32_t>(len), out.data(), &outLen), 0);
        EXPECT_EQ(outLen, len + 97);
        EXPECT_EQ(out[0], 0x04);
        EXPECT_EQ(opensslDecrypt(key.get(), toDer(out)), msg) << len;

        Bytes byCert(len + 97, 0);
        uint32_t byCertLen = 0;
        ASSERT_EQ(TEVO_Openssl_SM2_EncryptByCert(cert.data(), static_cast<uint32_t>(cert.size()), msg.data(),
                                                 static_cast<uint32_t>(len), byCert.data(), &byCertLen),
                  0);
        EXPECT_EQ(byCertLen, len + 97);
        // Equal outputs would mean that the same k was used twice, which would give both messages
        // the same key stream.
        EXPECT_NE(byCert, out);
        EXPECT_EQ(opensslDecrypt(key.get(), toDer(byCert)), msg) << len;
    }
}

// Exactly message length + 97 bytes are written.
TEST(Sm2Encrypt, WritesNoMoreThanItsLength) {
    auto key = newKey();
    const Bytes msg = {0xAB};
    // One message byte + 97 = 98, followed by 32 guard bytes that must keep their 0xCC.
    Bytes out(98 + 32, 0xCC);
    uint32_t outLen = 0;
    ASSERT_EQ(TEVO_Openssl_SM2_PublicEncrypt(enginePublicKey(key.get()), msg.data(), 1, out.data(), &outLen), 0);
    EXPECT_EQ(outLen, 98u);
    EXPECT_EQ(Bytes(out.begin() + 98, out.end()), Bytes(32, 0xCC));
}

// outLen starts at 7 and out is filled with 0xCC. Both are shared by the calls below and checked
// once at the end, so a write by one failing call shows up there.
TEST(Sm2Encrypt, ArgumentAndKeyChecks) {
    auto key = newKey();
    const ECCPUBLICKEYBLOB pub = enginePublicKey(key.get());
    const Bytes cert = selfSignedCert(key.get());
    const auto certLen = static_cast<uint32_t>(cert.size());
    const Bytes msg(16, 1);
    Bytes out(200, 0xCC);
    uint32_t outLen = 7;
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, nullptr, 16, out.data(), &outLen), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), 0, out.data(), &outLen), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), 16, nullptr, &outLen), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), 16, out.data(), nullptr), -501);
    // In 32 bits 0xFFFFFFFF + 97 wraps to 96, which would look like a small output. The length has
    // to be refused before the 16-byte message is read.
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(pub, msg.data(), 0xFFFFFFFFu, out.data(), &outLen), -501);
    ECCPUBLICKEYBLOB offCurve = pub;
    // Byte 5 lies inside the value, as the engine form puts the coordinate first. With x changed
    // and y kept, the point leaves the curve, which has its own code, -10, apart from the -501 for
    // arguments.
    offCurve.XCoordinate[5] ^= 0x10;
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(offCurve, msg.data(), 16, out.data(), &outLen), -10);
    EXPECT_EQ(TEVO_Openssl_SM2_EncryptByCert(nullptr, certLen, msg.data(), 16, out.data(), &outLen), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_EncryptByCert(cert.data(), 0, msg.data(), 16, out.data(), &outLen), -501);
    EXPECT_EQ(TEVO_Openssl_SM2_EncryptByCert(cert.data(), certLen, msg.data(), 0, out.data(), &outLen), -501);
    // One byte short, the certificate no longer parses; that gives -27 and not an argument error.
    EXPECT_EQ(TEVO_Openssl_SM2_EncryptByCert(cert.data(), certLen - 1, msg.data(), 16, out.data(), &outLen), -27);
    // Failures leave the outputs alone.
    EXPECT_EQ(outLen, 7u);
    EXPECT_EQ(out, Bytes(200, 0xCC));
}

}  // namespace
