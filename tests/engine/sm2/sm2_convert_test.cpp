/*
 * Checks the conversions of SM2 ciphertexts and signatures between raw bytes, DER and the SKF
 * blobs. Inputs come from the engine, from OpenSSL or from hand-built DER, and results are
 * compared with the source bytes or with OpenSSL's encoding. The encoders are called first with a
 * null output to learn the size, then again with a buffer of that size. Decoded signatures have
 * their values at the start of the 64-byte fields, while the signature encoder reads the last 32
 * bytes, so round trips shift them in between. Expected errors are -1 for malformed data and -501
 * for a null argument.
 */
#include "engine/sm2/sm2_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include "base/engine_log.h"
#include "base/ossl_ptr.h"
#include "engine/sm2/internal.h"
#include "engine/sm2/sm2_encrypt.h"
#include "engine_test_util.h"
#include "support/test_env.h"

namespace {

using namespace tevo::test::sm2;

// 164 is the blob up to its cipher bytes: 64 for x, 64 for y, 32 for the hash and 4 for the
// length. The last 64 bytes are a guard area, where a write past the blob shows as a byte other
// than 0xCC.
std::vector<uint8_t> blobBuffer(size_t extra) { return std::vector<uint8_t>(164 + extra + 64, 0xCC); }
// The pointer looks into the vector's own storage, so it holds only while the vector lives and
// isn't resized.
ECCCIPHERBLOB *asBlob(std::vector<uint8_t> &b) { return reinterpret_cast<ECCCIPHERBLOB *>(b.data()); }

Bytes engineCiphertext(EVP_PKEY *key, const Bytes &msg) {
    // 97 is the 0x04 marker plus x, y and hash of 32 bytes each; the encrypted bytes that follow
    // are as long as the message.
    Bytes out(msg.size() + 97);
    uint32_t len = 0;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so need
    // a void function.
    EXPECT_EQ(TEVO_Openssl_SM2_PublicEncrypt(enginePublicKey(key), msg.data(), static_cast<uint32_t>(msg.size()),
                                             out.data(), &len),
              0);
    return out;
}

TEST(Sm2Convert, CiphertextRoundTrips) {
    auto key = newKey();
    // The sizes reach different DER length forms. With 16 bytes the SEQUENCE content is at most 35
    // + 35 + 34 + 18 = 122, still the short form; with 200 the OCTET STRING needs 0x81 and the
    // SEQUENCE 0x82.
    for (size_t m : {1u, 16u, 200u}) {
        const Bytes raw = engineCiphertext(key.get(), tevo::test::randomBytes(m, 3));
        ASSERT_EQ(raw.size(), m + 97);
        // SM2Cipher2Asn1 takes x, y, hash and cipher without the 0x04 marker, hence the offset of
        // 1. Asn12ECCCipherBlob below gets the raw form with the marker.
        const int32_t derLen = SM2Cipher2Asn1(raw.data() + 1, static_cast<uint32_t>(raw.size() - 1), nullptr);
        ASSERT_GT(derLen, 0);
        Bytes der(static_cast<size_t>(derLen));
        ASSERT_EQ(SM2Cipher2Asn1(raw.data() + 1, static_cast<uint32_t>(raw.size() - 1), der.data()), derLen);

        auto fromDer = blobBuffer(m);
        auto fromRaw = blobBuffer(m);
        EXPECT_EQ(Asn12ECCCipherBlob(der.data(), static_cast<uint32_t>(der.size()), asBlob(fromDer)),
                  static_cast<int32_t>(164 + m));
        EXPECT_EQ(Asn12ECCCipherBlob(raw.data(), static_cast<uint32_t>(raw.size()), asBlob(fromRaw)),
                  static_cast<int32_t>(164 + m));
        // Compares the whole buffers, so the padding and the guard bytes must agree too, not just
        // the values.
        EXPECT_EQ(fromDer, fromRaw);
        const ECCCIPHERBLOB *blob = asBlob(fromDer);
        EXPECT_EQ(blob->CipherLen, m);
        EXPECT_EQ(Bytes(blob->XCoordinate, blob->XCoordinate + 32), Bytes(32, 0));   // device form
        EXPECT_EQ(toHex(blob->XCoordinate + 32, 32), toHex(raw.data() + 1, 32));
        EXPECT_EQ(toHex(blob->YCoordinate + 32, 32), toHex(raw.data() + 33, 32));
        EXPECT_EQ(toHex(blob->HASH, 32), toHex(raw.data() + 65, 32));
        EXPECT_EQ(toHex(blob->Cipher, m), toHex(raw.data() + 97, m));
        EXPECT_EQ(fromDer[164 + m], 0xCC);   // nothing written past the blob

        const int32_t again = ECCCipherBlob2Asn1(blob, nullptr);
        ASSERT_EQ(again, derLen);
        Bytes der2(static_cast<size_t>(again));
        EXPECT_EQ(ECCCipherBlob2Asn1(blob, der2.data()), again);
        // DER has one encoding for given values, so the way back through the blob must give the
        // same bytes.
        EXPECT_EQ(der2, der);
    }
}

// OpenSSL's own DER ciphertext is the same SM2Cipher: it converts to a
// blob and back byte for byte.
TEST(Sm2Convert, OpenSslCiphertextThroughTheBlob) {
    auto key = newKey();
    const Bytes der = opensslEncrypt(key.get(), Bytes(40, 0x41));
    // The DER is longer than the 40 cipher bytes inside it, so its size is more than enough for
    // the blob's variable part.
    auto buf = blobBuffer(der.size());
    ASSERT_EQ(Asn12ECCCipherBlob(der.data(), static_cast<uint32_t>(der.size()), asBlob(buf)), 164 + 40);
    Bytes back(static_cast<size_t>(ECCCipherBlob2Asn1(asBlob(buf), nullptr)));
    ASSERT_EQ(ECCCipherBlob2Asn1(asBlob(buf), back.data()), static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, der);
}

TEST(Sm2Convert, MalformedCiphertextsAreRefused) {
    // The leading bytes have a clear top bit, so x and y are positive INTEGERs of exactly 32 bytes
    // with no sign byte.
    const Bytes x(32, 0x11), y(32, 0x22), h(32, 0x33), c(5, 0x44);
    // Its content is 34 + 34 + 34 + 7 = 109 bytes, so the header is two bytes long. The last case
    // relies on that when it replaces the header with one that claims 0x1000 bytes.
    const Bytes good = seq({integer(x), integer(y), octets(h), octets(c)});
    const struct {
        const char *what;
        Bytes in;
    } cases[] = {
        {"first byte 0x31", cat({{0x31}, Bytes(good.begin() + 1, good.end())})},
        {"first byte 0x00", Bytes(120, 0)},
        {"raw shorter than 97", cat({{0x04}, Bytes(95, 1)})},
        {"three elements", seq({integer(x), integer(y), octets(h)})},
        {"five elements", seq({integer(x), integer(y), octets(h), octets(c), octets(c)})},
        {"types out of order", seq({integer(x), octets(y), integer(h), octets(c)})},
        {"x of 33 value bytes", seq({integer(cat({{0x01}, x})), integer(y), octets(h), octets(c)})},
        {"negative y", seq({integer(x), integer(cat({{0x80}, Bytes(31, 0)})), octets(h), octets(c)})},
        {"hash of 31 bytes", seq({integer(x), integer(y), octets(Bytes(31, 3)), octets(c)})},
        {"hash of 33 bytes", seq({integer(x), integer(y), octets(Bytes(33, 3)), octets(c)})},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"byte after the DER", cat({good, {0x00}})},
        {"length beyond the input", cat({{0x30, 0x82, 0x10, 0x00}, Bytes(good.begin() + 2, good.end())})},
    };
    for (const auto &tc : cases) {
        auto buf = blobBuffer(tc.in.size());
        EXPECT_EQ(Asn12ECCCipherBlob(tc.in.data(), static_cast<uint32_t>(tc.in.size()), asBlob(buf)), -1) << tc.what;
        // From offset 164 on nothing may change, so a refusal has to come before cipher bytes are
        // copied. The first 164 bytes aren't checked here.
        EXPECT_EQ(Bytes(buf.begin() + 164, buf.end()), Bytes(buf.size() - 164, 0xCC)) << tc.what;
    }
    auto buf = blobBuffer(good.size());
    // The unbroken input must pass, 164 + 5 = 169, which shows that the refusals above come from
    // the change made in each case.
    EXPECT_EQ(Asn12ECCCipherBlob(good.data(), static_cast<uint32_t>(good.size()), asBlob(buf)), 169);
    EXPECT_EQ(Asn12ECCCipherBlob(nullptr, 10, asBlob(buf)), -501);
    EXPECT_EQ(Asn12ECCCipherBlob(good.data(), static_cast<uint32_t>(good.size()), nullptr), -501);
    // The minimum is 96 bytes: x, y and hash with an empty cipher. x holds just 32 bytes, so the
    // length must be refused before the data is read.
    EXPECT_EQ(SM2Cipher2Asn1(x.data(), 95, nullptr), -1);
    EXPECT_EQ(SM2Cipher2Asn1(nullptr, 96, nullptr), -501);
    EXPECT_EQ(ECCCipherBlob2Asn1(nullptr, nullptr), -501);
}

// A short x is right-aligned to end at offset 64.
TEST(Sm2Convert, ShortCoordinatesAreRightAligned) {
    const Bytes x = {0x01, 0x02}, y(31, 0x22), h(32, 0x33);
    // The cipher part is empty, which is accepted and gives a blob of exactly 164 bytes.
    const Bytes der = seq({integer(x), integer(y), octets(h), octets({})});
    auto buf = blobBuffer(0);
    ASSERT_EQ(Asn12ECCCipherBlob(der.data(), static_cast<uint32_t>(der.size()), asBlob(buf)), 164);
    // Two hex digits a byte: 62 zero bytes make 124 zeros before 0102. The 31-byte y leaves 33
    // zero bytes, so 66 zeros and then 62 digits.
    EXPECT_EQ(toHex(buf.data(), 64), std::string(124, '0') + "0102");
    EXPECT_EQ(toHex(buf.data() + 64, 64), std::string(66, '0') + std::string(62, '2'));
}

TEST(Sm2Convert, SignatureRoundTripsWithOpenSsl) {
    auto key = newKey();
    for (int i = 0; i < 4; ++i) {
        const Bytes der = opensslSign(key.get(), tevo::test::randomBytes(10, static_cast<uint32_t>(i)));
        ECCSIGNATUREBLOB engine{};
        ASSERT_EQ(Asn12SM2Sign(der.data(), static_cast<uint32_t>(der.size()), &engine), 0);
        const ECCSIGNATUREBLOB want = engineSignature(der);
        // want starts zeroed, so comparing the whole struct also requires zeros in the second half
        // of both fields.
        EXPECT_EQ(std::memcmp(&engine, &want, sizeof engine), 0);

        ECCSIGNATUREBLOB device{};
        // ECCSignBlob2Asn1 reads the last 32 bytes of each field and Asn12SM2Sign fills the first
        // 32, so its result can't be passed back without this shift.
        std::memcpy(device.r + 32, engine.r, 32);
        std::memcpy(device.s + 32, engine.s, 32);
        const int32_t len = ECCSignBlob2Asn1(&device, nullptr);
        ASSERT_EQ(len, static_cast<int32_t>(der.size()));
        Bytes back(static_cast<size_t>(len));
        EXPECT_EQ(ECCSignBlob2Asn1(&device, back.data()), len);
        EXPECT_EQ(back, der);
    }
    EXPECT_EQ(ECCSignBlob2Asn1(nullptr, nullptr), -501);
}

TEST(Sm2Convert, SignatureLayouts) {
    const Bytes r32 = cat({{0x80}, Bytes(31, 0x5A)});   // needs a 0x00 sign byte: 33 content bytes
    const Bytes r31 = Bytes(31, 0x61);
    const Bytes s = Bytes(32, 0x33);
    // Left unset, so the zero checks below hold only if the call clears the unused halves itself.
    ECCSIGNATUREBLOB out;

    // 33 content bytes are fine here because the first is just the sign byte; the value still fits
    // in 32 bytes.
    const Bytes signByte = seq({integer(cat({{0x00}, r32})), integer(s)});
    ASSERT_EQ(Asn12SM2Sign(signByte.data(), static_cast<uint32_t>(signByte.size()), &out), 0);
    EXPECT_EQ(toHex(out.r, 32), toHex(r32));
    EXPECT_EQ(toHex(out.s, 32), toHex(s));
    EXPECT_EQ(Bytes(out.r + 32, out.r + 64), Bytes(32, 0));
    EXPECT_EQ(Bytes(out.s + 32, out.s + 64), Bytes(32, 0));

    const Bytes shortR = seq({integer(r31), integer(s)});
    ASSERT_EQ(Asn12SM2Sign(shortR.data(), static_cast<uint32_t>(shortR.size()), &out), 0);
    // A 31-byte r is padded on the left, so it starts at index 1.
    EXPECT_EQ(out.r[0], 0);
    EXPECT_EQ(toHex(out.r + 1, 31), toHex(r31));

    Bytes raw = tevo::test::randomBytes(64, 9);
    raw[0] = 0x5A;   // not a SEQUENCE
    // Overwrites the earlier result, so the zero second half checked below must come from this
    // call.
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(Asn12SM2Sign(raw.data(), 64, &out), 0);
    EXPECT_EQ(toHex(out.r, 32), toHex(raw.data(), 32));
    EXPECT_EQ(toHex(out.s, 32), toHex(raw.data() + 32, 32));
    EXPECT_EQ(Bytes(out.r + 32, out.r + 64), Bytes(32, 0));

    // Raw r || s that merely starts like a SEQUENCE header is still raw.
    Bytes lookalike = cat({{0x30, 0x3E}, Bytes(62, 0xFF)});
    // 0x3E is 62, exactly the bytes that follow, so the header fits the input, but 0xFF doesn't
    // start an INTEGER. The first bytes alone can't settle the format: input of 64 bytes that
    // fails as DER must be read as raw.
    ASSERT_EQ(Asn12SM2Sign(lookalike.data(), 64, &out), 0);
    EXPECT_EQ(toHex(out.r, 32), toHex(lookalike.data(), 32));
}

TEST(Sm2Convert, MalformedSignaturesAreRefused) {
    const Bytes r(32, 0x41), s(32, 0x42);
    const Bytes good = seq({integer(r), integer(s)});
    // No case may be 64 bytes long, as that would be taken as raw r and s. The good encoding has
    // 70 bytes, so cutting or adding one gives 69 or 71, and a single INTEGER gives 36.
    const struct {
        const char *what;
        Bytes in;
    } cases[] = {
        {"three INTEGERs", seq({integer(r), integer(s), integer(s)})},
        {"one INTEGER", seq({integer(r)})},
        {"OCTET STRING for s", seq({integer(r), octets(s)})},
        {"r of 33 value bytes", seq({integer(cat({{0x01}, r})), integer(s)})},
        {"negative s", seq({integer(r), integer(cat({{0xFF}, Bytes(31, 1)}))})},
        {"not DER, 63 bytes", Bytes(63, 0x11)},
        {"not DER, 65 bytes", Bytes(65, 0x11)},
        {"truncated DER", Bytes(good.begin(), good.end() - 1)},
        {"byte after the DER", cat({good, {0x00}})},
    };
    for (const auto &tc : cases) {
        ECCSIGNATUREBLOB out;
        std::memset(&out, 0xEE, sizeof out);
        EXPECT_EQ(Asn12SM2Sign(tc.in.data(), static_cast<uint32_t>(tc.in.size()), &out), -1) << tc.what;
        // 128 bytes from out.r cover both r and the s right after it. Callers get zeros on a
        // refusal, not leftovers.
        EXPECT_EQ(Bytes(out.r, out.r + 128), Bytes(128, 0)) << tc.what;   // zeroed first
    }
    ECCSIGNATUREBLOB out;
    EXPECT_EQ(Asn12SM2Sign(nullptr, 64, &out), -501);
    EXPECT_EQ(Asn12SM2Sign(good.data(), static_cast<uint32_t>(good.size()), nullptr), -501);
}

// The DER encoders give the bytes OpenSSL's encoders give for the same
// parts (ECDSA-Sig-Value, and the SM2Cipher template): for values with
// leading zeros, a high bit or all zero, and for C2 lengths on both sides
// of each length form of the OCTET STRING and of the SEQUENCE around it.
TEST(Sm2Convert, EncodingsMatchOpenSslByteForByte) {
    // As INTEGERs these take 1, 30, 33, 32 and 33 content bytes: zero keeps one byte, other
    // leading zeros go, and a set top bit needs a 0x00 before it. The fourth drops its zero and
    // gets it back as the sign byte.
    const Bytes values[] = {
        Bytes(32, 0x00),
        cat({{0x00, 0x00}, Bytes(30, 0x7F)}),
        cat({{0x80}, Bytes(31, 0x01)}),
        cat({{0x00}, Bytes(31, 0x80)}),
        Bytes(32, 0xFF),
    };
    auto bn = [](const Bytes &v) { return tevo::base::BnPtr(BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr)); };
    // Sizes the output with a null call and then encodes through a copy of the pointer, which i2d
    // moves forward. Works for both object types used below.
    auto derOf = [](auto *obj, auto i2d) {
        Bytes out(static_cast<size_t>(i2d(obj, nullptr)));
        unsigned char *p = out.data();
        i2d(obj, &p);
        return out;
    };

    for (const Bytes &r : values) {
        for (const Bytes &s : values) {
            tevo::base::EcdsaSigPtr sig(ECDSA_SIG_new());
            // ECDSA_SIG_set0 takes ownership of both numbers, so the smart pointers must let go of
            // them or they would be freed twice.
            ASSERT_EQ(ECDSA_SIG_set0(sig.get(), bn(r).release(), bn(s).release()), 1);
            const Bytes want = derOf(sig.get(), i2d_ECDSA_SIG);
            ECCSIGNATUREBLOB device{};
            std::memcpy(device.r + 32, r.data(), 32);
            std::memcpy(device.s + 32, s.data(), 32);
            ASSERT_EQ(ECCSignBlob2Asn1(&device, nullptr), static_cast<int32_t>(want.size()));
            Bytes got(want.size());
            ASSERT_EQ(ECCSignBlob2Asn1(&device, got.data()), static_cast<int32_t>(want.size()));
            EXPECT_EQ(toHex(got), toHex(want));
        }
    }

    size_t n = 0;
    // 127/128, 255/256 and 65535/65536 are the edges of the OCTET STRING's length forms. The
    // SEQUENCE crosses its own earlier: at 50 its content is 35 + 3 + 34 + 52 = 124, and at 127 it
    // is already 230.
    for (size_t c2 : {0u, 1u, 50u, 127u, 128u, 255u, 256u, 65535u, 65536u}) {
        SCOPED_TRACE(c2);
        // n moves on by two a round, so the lengths meet changing pairs of values: first 0 and 1,
        // then 2 and 3, then 4 and 0.
        const Bytes &x = values[n++ % 5], &y = values[n++ % 5], hash(32, 0x3C);
        const Bytes cipher = tevo::test::randomBytes(c2, static_cast<uint32_t>(c2));
        tevo::base::OsslPtr<sm2_cipher_t, sm2_cipher_t_free> obj(sm2_cipher_t_new());
        // BN_to_ASN1_INTEGER copies the value into the object's own field, so the temporary
        // numbers may die at the end of this statement.
        ASSERT_TRUE(obj && BN_to_ASN1_INTEGER(bn(x).get(), obj->x) && BN_to_ASN1_INTEGER(bn(y).get(), obj->y) &&
                    ASN1_OCTET_STRING_set(obj->hash, hash.data(), 32) &&
                    ASN1_OCTET_STRING_set(obj->cipherText, cipher.data(), static_cast<int>(c2)));
        const Bytes want = derOf(obj.get(), i2d_sm2_cipher_t);

        const Bytes raw = cat({x, y, hash, cipher});
        const auto rawLen = static_cast<uint32_t>(raw.size());
        ASSERT_EQ(SM2Cipher2Asn1(raw.data(), rawLen, nullptr), static_cast<int32_t>(want.size()));
        Bytes got(want.size());
        ASSERT_EQ(SM2Cipher2Asn1(raw.data(), rawLen, got.data()), static_cast<int32_t>(want.size()));
        EXPECT_EQ(got, want);

        auto buf = blobBuffer(c2);
        ECCCIPHERBLOB *blob = asBlob(buf);
        // The first 32 bytes of both coordinate fields keep their 0xCC fill. The match with want
        // below thus also shows that the encoder ignores them.
        std::memcpy(blob->XCoordinate + 32, x.data(), 32);
        std::memcpy(blob->YCoordinate + 32, y.data(), 32);
        std::memcpy(blob->HASH, hash.data(), 32);
        blob->CipherLen = static_cast<uint32_t>(c2);
        // An empty vector may have a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (c2 > 0) std::memcpy(blob->Cipher, cipher.data(), c2);
        Bytes fromBlob(want.size());
        ASSERT_EQ(ECCCipherBlob2Asn1(blob, fromBlob.data()), static_cast<int32_t>(want.size()));
        EXPECT_EQ(fromBlob, want);
    }
}

// A parse failure dumps the input as "pdata", then writes the result line.
TEST(Sm2Convert, ParseFailureLog) {
    const std::string dir = tevo::test::freshCommonAppData(true);
    tevo::elog::resetPathForTest();
    // 0x31 isn't a SEQUENCE tag and four bytes can't be raw r and s, so both readings fail.
    const Bytes in = {0x31, 0x02, 0xAB, 0xCD};
    ECCSIGNATUREBLOB out;
    ASSERT_EQ(Asn12SM2Sign(in.data(), 4, &out), -1);
    const std::string log = tevo::test::readLog(dir + "/TEVO/log/tevo_openssl_api.log");
    const std::string head = "pdata = 31 02 AB CD [4]\nFile " + tevo::test::sourceDir() + "/src/engine/sm2/sm2_convert.cpp; Line ";
    // rfind from position 0 is a starts-with check. It has to be an ASSERT, since the substr below
    // would throw on a log shorter than head.
    ASSERT_EQ(log.rfind(head, 0), 0u) << log;
    // The source line is matched as any number, so edits to the converter don't break the test.
    // regex_match must consume the whole rest, so no further log line may follow.
    EXPECT_TRUE(std::regex_match(log.substr(head.size()),
                                 std::regex("[0-9]+ # \\*{6}>Asn12SM2Sign, rv = -1:0xFFFFFFFF\n")))
        << log;
}

}  // namespace
