/*
 * Builds DER structures by hand and checks how the engine takes them apart, for SM2 enveloped keys
 * and for a key-pair container. A valid structure is parsed and its fields are compared in their
 * two layouts: device form puts a 32-byte value at the end of a 64-byte field, engine form at the
 * start. Broken variants must be refused with the output untouched. Two tests read the log, one
 * for its exact text and one to see that key bytes stay out of it. Parsed enveloped-key parts own
 * buffers that their free function releases.
 */
#include "engine/sm2/sm2_enveloped_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "base/engine_log.h"
#include "base/ossl_ptr.h"
#include "engine/sm2/sm2_key_pair.h"
#include "engine_test_util.h"
#include "support/test_env.h"

namespace {

using namespace tevo::test::sm2;

// The first i2d call returns only the length. The second moves the pointer it is given past the
// written bytes, so it gets the copy p. The 1 passed to OBJ_txt2obj restricts it to dotted
// numbers, not names.
Bytes oid(const char *dotted) {
    const tevo::base::OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free> o(OBJ_txt2obj(dotted, 1));
    Bytes der(static_cast<size_t>(i2d_ASN1_OBJECT(o.get(), nullptr)));
    unsigned char *p = der.data();
    i2d_ASN1_OBJECT(o.get(), &p);
    return der;
}
// A BIT STRING starts with a count of unused bits in its last byte; 0x00 says that the content is
// whole bytes.
Bytes bits(const Bytes &content) { return tlv(0x03, cat({{0x00}, content})); }
const Bytes kNull = {0x05, 0x00};

// A valid envelope by default, with a different fill byte in each part so that mixed-up fields
// show. y has 31 bytes on purpose, to exercise the zero padding. Tests change one member and then
// call der().
struct EnvelopeParts {
    Bytes alg = seq({oid("1.2.156.10197.1.104"), kNull});
    Bytes x = Bytes(32, 0x11), y = Bytes(31, 0x22), hash = Bytes(32, 0x33), cipher = Bytes(16, 0x44);
    Bytes pub = cat({{0x04}, Bytes(32, 0x55), Bytes(32, 0x66)});
    Bytes priv = Bytes(64, 0x77);
    Bytes der() const {
        return seq({alg, seq({integer(x), integer(y), octets(hash), octets(cipher)}), bits(pub), bits(priv)});
    }
};

TEST(Sm2EnvelopedKey, ParsesIntoItsParts) {
    const EnvelopeParts e;
    const Bytes der = e.der();
    ASSERT_EQ(IsSm2EnvelopedKey(der.data(), static_cast<uint32_t>(der.size())), 1);
    Sm2EnvelopedKeyParts parts;
    ASSERT_EQ(TEVO_Openssl_Parse_SM2_EnvelopedKey(der.data(), static_cast<uint32_t>(der.size()), &parts), 0);
    EXPECT_EQ(parts.symAlgId, 108u);
    // Device form: 32 zero bytes, then the 32 value bytes, which is 64 zeros and 64 ones in hex.
    EXPECT_EQ(toHex(parts.cipher.XCoordinate, 64), std::string(64, '0') + std::string(64, '1'));
    // The 31-byte y gets one more byte of padding: 33 zero bytes are 66 hex digits, and 31 value
    // bytes are 62.
    EXPECT_EQ(toHex(parts.cipher.YCoordinate, 64), std::string(66, '0') + std::string(62, '2'));
    EXPECT_EQ(toHex(parts.cipher.HASH, 32), std::string(64, '3'));
    ASSERT_EQ(parts.cipher.CipherLen, 16u);
    EXPECT_EQ(toHex(parts.cipher.Cipher, 16), std::string(32, '4'));
    EXPECT_EQ(parts.pubKey.BitLen, 256u);
    EXPECT_EQ(toHex(parts.pubKey.XCoordinate, 64), std::string(64, '5') + std::string(64, '0'));   // engine form
    EXPECT_EQ(toHex(parts.pubKey.YCoordinate, 64), std::string(64, '6') + std::string(64, '0'));
    ASSERT_EQ(parts.encryptedPrivateKeyLen, 64u);
    EXPECT_EQ(toHex(parts.encryptedPrivateKey, 64), std::string(128, '7'));

    // The cipher part as a device-form blob: -500 below 164 + n, then n + 96.
    std::vector<uint8_t> buf(300, 0xCC);
    auto *blob = reinterpret_cast<ECCCIPHERBLOB *>(buf.data());
    // The fixed part is 64 + 64 + 32 + 4 = 164 bytes, so a 16-byte cipher needs 180, and 179 is
    // one too few. The call then stores the needed size in len and leaves the buffer alone.
    uint32_t len = 179;
    EXPECT_EQ(TEVO_Openssl_SM2Cipher2ECCCipherBlob(&parts.cipher, blob, &len), -500);
    EXPECT_EQ(len, 180u);
    EXPECT_EQ(buf, std::vector<uint8_t>(300, 0xCC));
    len = 180;
    ASSERT_EQ(TEVO_Openssl_SM2Cipher2ECCCipherBlob(&parts.cipher, blob, &len), 0);
    // On success len becomes 112, although 180 bytes were written, so it cannot be taken as the
    // size of the blob.
    EXPECT_EQ(len, 16u + 96u);
    // Reads 160 bytes from XCoordinate on, which relies on X, Y and HASH lying next to each other
    // without padding.
    EXPECT_EQ(toHex(buf.data(), 164), toHex(parts.cipher.XCoordinate, 160) + "10000000");   // CipherLen 16, LE
    EXPECT_EQ(toHex(buf.data() + 164, 16), std::string(32, '4'));
    EXPECT_EQ(buf[180], 0xCC);

    // Clearing the pointers and lengths along with the release keeps stale addresses out of the
    // record.
    TEVO_Openssl_Free_SM2_EnvelopedKeyParts(&parts);
    EXPECT_EQ(parts.cipher.Cipher, nullptr);
    EXPECT_EQ(parts.cipher.CipherLen, 0u);
    EXPECT_EQ(parts.encryptedPrivateKey, nullptr);
    EXPECT_EQ(parts.encryptedPrivateKeyLen, 0u);
}

// An unknown algorithm is not a parse error: the call still succeeds and reports code 0, so a
// caller has to check symAlgId itself.
TEST(Sm2EnvelopedKey, AlgorithmCodes) {
    const struct {
        const char *oid;
        uint32_t code;
    } cases[] = {{"1.2.156.10197.1.104", 108}, {"1.2.156.10197.1.102", 103}, {"1.2.156.10197.1.103", 0},
                 {"2.16.840.1.101.3.4.1.2", 0}};
    for (const auto &c : cases) {
        EnvelopeParts e;
        e.alg = seq({oid(c.oid), kNull});
        const Bytes der = e.der();
        Sm2EnvelopedKeyParts parts;
        ASSERT_EQ(TEVO_Openssl_Parse_SM2_EnvelopedKey(der.data(), static_cast<uint32_t>(der.size()), &parts), 0);
        EXPECT_EQ(parts.symAlgId, c.code) << c.oid;
        // Each successful parse allocates, so the parts are released before the next round reuses
        // the name.
        TEVO_Openssl_Free_SM2_EnvelopedKeyParts(&parts);
    }
}

// With a capacity of 195 a 32-byte cipher needs 196; with 196 the length is 128.
TEST(Sm2EnvelopedKey, CipherBlobCapacityEdge) {
    Sm2EnvelopedCipher c{};
    Bytes cipher(32, 9);
    c.CipherLen = 32;
    // Here the record borrows the vector's memory, so it must not go to the free function.
    c.Cipher = cipher.data();
    std::vector<uint8_t> buf(196);
    uint32_t len = 195;
    EXPECT_EQ(TEVO_Openssl_SM2Cipher2ECCCipherBlob(&c, reinterpret_cast<ECCCIPHERBLOB *>(buf.data()), &len), -500);
    EXPECT_EQ(len, 196u);
    // len still holds the 196 from the refused call, which is how a caller can ask for the size
    // and then retry. The result is 32 + 96 = 128.
    EXPECT_EQ(TEVO_Openssl_SM2Cipher2ECCCipherBlob(&c, reinterpret_cast<ECCCIPHERBLOB *>(buf.data()), &len), 0);
    EXPECT_EQ(len, 128u);
    EXPECT_EQ(TEVO_Openssl_SM2Cipher2ECCCipherBlob(nullptr, reinterpret_cast<ECCCIPHERBLOB *>(buf.data()), &len),
              -501);
}

TEST(Sm2EnvelopedKey, MalformedInputIsRefused) {
    // Applies one change to a fresh valid envelope, so each variant differs from the good one in a
    // single respect.
    const auto variant = [](auto change) {
        EnvelopeParts e;
        change(e);
        return e.der();
    };
    const Bytes good = EnvelopeParts().der();
    const struct {
        const char *what;
        Bytes in;
    } cases[] = {
        {"x of 33 value bytes", variant([](EnvelopeParts &e) { e.x = cat({{0x01}, Bytes(32, 1)}); })},
        {"hash of 33 bytes", variant([](EnvelopeParts &e) { e.hash = Bytes(33, 3); })},
        {"hash of 31 bytes", variant([](EnvelopeParts &e) { e.hash = Bytes(31, 3); })},
        {"public key of 64 bytes", variant([](EnvelopeParts &e) { e.pub.pop_back(); })},
        {"compressed public key", variant([](EnvelopeParts &e) { e.pub[0] = 0x02; })},
        {"no NULL in the algorithm", variant([](EnvelopeParts &e) { e.alg = seq({oid("1.2.156.10197.1.104")}); })},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"byte after the DER", cat({good, {0x00}})},
        {"not DER", Bytes(50, 0x42)},
        {"a bare SM2Cipher", seq({integer(Bytes(32, 1)), integer(Bytes(32, 2)), octets(Bytes(32, 3)), octets({})})},
    };
    // The quick check and the full parser must agree on each input: 0 from the first goes with -1
    // from the second.
    for (const auto &tc : cases) {
        const auto len = static_cast<uint32_t>(tc.in.size());
        EXPECT_EQ(IsSm2EnvelopedKey(tc.in.data(), len), 0) << tc.what;
        Sm2EnvelopedKeyParts parts;
        // Filled with 0xEE so that a write to symAlgId before the failure would be noticed.
        std::memset(&parts, 0xEE, sizeof parts);
        EXPECT_EQ(TEVO_Openssl_Parse_SM2_EnvelopedKey(tc.in.data(), len, &parts), -1) << tc.what;
        EXPECT_EQ(parts.symAlgId, 0xEEEEEEEEu) << tc.what;   // untouched
    }
    EXPECT_EQ(IsSm2EnvelopedKey(nullptr, 10), 0);
    Sm2EnvelopedKeyParts parts;
    // A null pointer is an argument error, -501, while bytes that do not parse give -1.
    EXPECT_EQ(TEVO_Openssl_Parse_SM2_EnvelopedKey(nullptr, 10, &parts), -501);
}

TEST(Sm2EnvelopedKey, ParseFailureLog) {
    const std::string dir = tevo::test::freshCommonAppData(true);
    tevo::elog::resetPathForTest();
    // An empty SEQUENCE: well-formed DER, but the required members are absent, so the failure
    // comes from the template and not from the encoding.
    const Bytes in = {0x30, 0x00};
    Sm2EnvelopedKeyParts parts;
    ASSERT_EQ(TEVO_Openssl_Parse_SM2_EnvelopedKey(in.data(), 2, &parts), -1);
    const std::string log = tevo::test::readLog(dir + "/TEVO/log/tevo_openssl_api.log");
    // The pattern must cover the entire log: a line naming the failed decode step, a dump of the
    // input with its length, then the result line. -1 prints as 0xFFFFFFFF in 32 bits.
    EXPECT_TRUE(std::regex_match(
        log, std::regex(R"(\[ERR\]\[[-0-9: ]+\]\[sm2_enveloped_key\.cpp\]\[[0-9]+\] )"
                        R"(TEVO_Openssl_Parse_SM2_EnvelopedKey->d2i_sm2_envelop_key_t\n)"
                        R"(pdata = 30 00 \[2\]\n)"
                        R"(File .*/src/engine/sm2/sm2_enveloped_key\.cpp; Line [0-9]+ # )"
                        R"(\*{6}>TEVO_Openssl_Parse_SM2_EnvelopedKey, rv = -1:0xFFFFFFFF\n)")))
        << log;
}

// Key-pair container: extras, then x, y and d in PrintableStrings.
Bytes printable(const Bytes &v) { return tlv(0x13, v); }
// The extras are six strings and two integers. The PrintableStrings for x, y and d carry raw
// binary, not text.
Bytes caData(const Bytes &x, const Bytes &y, const Bytes &d) {
    const Bytes extra = seq({printable({'a'}), printable({'b'}), printable({'c'}), printable({'d'}),
                             printable({'e'}), printable({'f'}), integer({1}), integer({2})});
    return seq({extra, printable(x), printable(y), printable(d)});
}

TEST(Sm2KeyPair, ContainerToDeviceForm) {
    const Bytes x = tevo::test::randomBytes(32, 1), y = tevo::test::randomBytes(32, 2), d = tevo::test::randomBytes(32, 3);
    const Bytes der = caData(x, y, d);
    ECCPUBLICKEYBLOB pub;
    ECCPRIVATEKEYBLOB priv;
    // The 0xEE fill proves that the zeros expected below were written by the conversion and were
    // not there before.
    std::memset(&pub, 0xEE, sizeof pub);
    std::memset(&priv, 0xEE, sizeof priv);
    ASSERT_EQ(TEVO_Openssl_DA_SM2_KeyPair2GMType(der.data(), static_cast<uint32_t>(der.size()), &pub, &priv), 0);
    EXPECT_EQ(pub.BitLen, 256u);
    EXPECT_EQ(priv.BitLen, 256u);
    const auto *p = reinterpret_cast<const uint8_t *>(&pub);
    // Skips the 4-byte BitLen and reads X and Y as one run of 128 bytes. Both are in device form,
    // with 32 zero bytes ahead of each value.
    EXPECT_EQ(toHex(p + 4, 128), std::string(64, '0') + toHex(x) + std::string(64, '0') + toHex(y));
    const auto *q = reinterpret_cast<const uint8_t *>(&priv);
    EXPECT_EQ(toHex(q + 4, 64), std::string(64, '0') + toHex(d));
}

TEST(Sm2KeyPair, MalformedContainersAreRefusedWithoutLoggingTheKey) {
    const std::string dir = tevo::test::freshCommonAppData(true);
    tevo::elog::resetPathForTest();
    // One repeated byte makes key material easy to find in the log: a hex dump of it would contain
    // "A5 A5".
    const Bytes k32(32, 0xA5), good = caData(k32, k32, k32);
    const struct {
        const char *what;
        Bytes in;
    } cases[] = {
        {"x of 31 bytes", caData(Bytes(31, 0xA5), k32, k32)},
        {"y of 33 bytes", caData(k32, Bytes(33, 0xA5), k32)},
        {"d of 64 bytes", caData(k32, k32, Bytes(64, 0xA5))},
        {"no extras", seq({printable(k32), printable(k32), printable(k32)})},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"byte after the DER", cat({good, {0x00}})},
    };
    for (const auto &tc : cases) {
        ECCPUBLICKEYBLOB pub;
        ECCPRIVATEKEYBLOB priv;
        std::memset(&pub, 0xEE, sizeof pub);
        std::memset(&priv, 0xEE, sizeof priv);
        EXPECT_EQ(TEVO_Openssl_DA_SM2_KeyPair2GMType(tc.in.data(), static_cast<uint32_t>(tc.in.size()), &pub, &priv),
                  -1)
            << tc.what;
        // BitLen keeps its fill in both outputs, so a refused container leaves no half-written key
        // behind.
        EXPECT_EQ(pub.BitLen, 0xEEEEEEEEu) << tc.what;
        EXPECT_EQ(priv.BitLen, 0xEEEEEEEEu) << tc.what;
    }
    // The log now holds the lines of all the cases together, so the searches look for the expected
    // text and not for a full match.
    const std::string log = tevo::test::readLog(dir + "/TEVO/log/tevo_openssl_api.log");
    EXPECT_NE(log.find("TEVO_Openssl_DA_SM2_KeyPair2GMType->d2i_da_sm2_ca_data_t\n"), std::string::npos) << log;
    EXPECT_NE(log.find("******>TEVO_Openssl_DA_SM2_KeyPair2GMType, rv = -1:0xFFFFFFFF\n"), std::string::npos);
    // The container holds the private value d, so this failure must be logged without the input
    // dump that the enveloped-key parser writes.
    EXPECT_EQ(log.find("A5 A5"), std::string::npos) << log;
}

}  // namespace
