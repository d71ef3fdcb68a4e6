// Session keys on the token: generated and exported wrapped, checked by
// unwrapping them with OpenSSL; wrapped by OpenSSL and imported; in every
// case the device's SM4 output checked against OpenSSL's.
#include <gtest/gtest.h>

#include "device/gateway.h"
#include "pki/key_envelope.h"
#include "services/context/context.h"
#include "services/symmetric/clear_key.h"
#include "support/test_env.h"
#include "symm_fixture.h"

namespace {

using namespace symm_test;

struct KeyCase {
    const char *container;
    uint32_t algId;
};
const KeyCase kKeyCases[] = {
    {"TEVO_SM2", SGD_SM4_ECB},
    {"TEVO_SM2", SGD_SM4_CBC},
    {"TEVO_RSA", SGD_SM4_ECB},
    {"TEVO_RSA", SGD_SM4_CBC},
};

class SessionKeys : public SymmTest {};

// The wrapped key of SAF_GenerateKeyWithEPK, under the container's own
// encryption key: OpenSSL unwraps it (DER SM2 ciphertext, PKCS#1 v1.5), and
// the key handle encrypts as OpenSSL's SM4 does with that key.
TEST_F(SessionKeys, GeneratedKeyIsTheWrappedOne) {
    start();
    for (const KeyCase &c : kKeyCases) {
        SCOPED_TRACE(std::string(c.container) + " " + sm4Name(c.algId));
        const Bytes iv = c.algId == SGD_SM4_CBC ? tevo::test::randomBytes(16, 7) : Bytes{};
        SGD_HANDLE kh = nullptr;
        Bytes wrapped;
        ASSERT_EQ(generate(obj(c.container, c.algId, iv), publicBlob(encKey(c.container)), &wrapped, &kh), SAR_Ok)
            << env_->logText();
        const Bytes key = opensslUnwrap(encKey(c.container), wrapped);
        ASSERT_EQ(key.size(), 16u);
        for (size_t n : {1u, 16u, 100u}) {
            const Bytes plain = tevo::test::randomBytes(n, static_cast<uint32_t>(n));
            Bytes cipher, back;
            ASSERT_EQ(encrypt(kh, plain, &cipher), SAR_Ok) << env_->logText();
            EXPECT_EQ(cipher, opensslCipher(sm4Name(c.algId), true, key, iv, plain));
            ASSERT_EQ(decrypt(kh, cipher, &back), SAR_Ok);
            EXPECT_EQ(back, plain);
        }
    }
}

// Keys wrapped by OpenSSL: PKCS#1 v1.5 for the RSA container, the DER SM2
// ciphertext and its raw 04 form for the SM2 container.
TEST_F(SessionKeys, ImportedKeyIsTheWrappedOne) {
    start();
    struct Form {
        const char *what;
        const char *container;
        bool raw;
    };
    for (const Form &f : {Form{"RSA", "TEVO_RSA", false}, Form{"SM2 DER", "TEVO_SM2", false},
                          Form{"SM2 raw", "TEVO_SM2", true}}) {
        for (uint32_t algId : {SGD_SM4_ECB, SGD_SM4_CBC}) {
            SCOPED_TRACE(std::string(f.what) + " " + sm4Name(algId));
            const Bytes key = tevo::test::randomBytes(16, algId), iv = tevo::test::randomBytes(16, 9);
            const Bytes &objIv = algId == SGD_SM4_CBC ? iv : Bytes{};
            Bytes wrapped = opensslWrap(encKey(f.container), key);
            if (f.raw) wrapped = tevo::pki::sm2CipherDerToRaw(wrapped);
            SGD_HANDLE kh = nullptr;
            ASSERT_EQ(import(obj(f.container, algId, objIv), wrapped, &kh), SAR_Ok) << env_->logText();
            const Bytes plain = tevo::test::randomBytes(77, 10);
            Bytes cipher, back;
            ASSERT_EQ(encrypt(kh, plain, &cipher), SAR_Ok);
            EXPECT_EQ(cipher, opensslCipher(sm4Name(algId), true, key, objIv, plain));
            const Bytes theirs = opensslCipher(sm4Name(algId), true, key, objIv, tevo::test::randomBytes(40, 11));
            ASSERT_EQ(decrypt(kh, theirs, &back), SAR_Ok);
            EXPECT_EQ(back, tevo::test::randomBytes(40, 11));
        }
    }
}

// A key generated under the SM2 container's own public key comes back in
// through SAF_ImportEncedKey on that container, as DER and as raw 04 form.
TEST_F(SessionKeys, GeneratedSm2KeyImportsOnItsContainer) {
    start();
    SGD_HANDLE gen = nullptr;
    Bytes wrapped;
    ASSERT_EQ(generate(obj("TEVO_SM2", SGD_SM4_ECB), publicBlob(encKey("TEVO_SM2")), &wrapped, &gen), SAR_Ok);
    ASSERT_EQ(wrapped[0], 0x30);
    const Bytes plain = tevo::test::randomBytes(64, 12);
    Bytes cipher;
    ASSERT_EQ(encrypt(gen, plain, &cipher), SAR_Ok);
    for (const Bytes &form : {wrapped, tevo::pki::sm2CipherDerToRaw(wrapped)}) {
        SGD_HANDLE kh = nullptr;
        ASSERT_EQ(import(obj("TEVO_SM2", SGD_SM4_ECB), form, &kh), SAR_Ok) << env_->logText();
        Bytes back;
        ASSERT_EQ(decrypt(kh, cipher, &back), SAR_Ok);
        EXPECT_EQ(back, plain);
    }
}

// The length a query announces holds the wrapped key of the following
// call (an SM2 ciphertext's DER is shorter when a coordinate has leading
// zeros, so one draw's length would not do), and the query hands out no
// key handle.
TEST_F(SessionKeys, LengthQueryAnnouncesEnoughForTheNextCall) {
    start();
    for (const char *c : {"TEVO_SM2", "TEVO_RSA"}) {
        SCOPED_TRACE(c);
        const Bytes pub = publicBlob(encKey(c));
        for (int i = 0; i < 24; ++i) {
            SGD_HANDLE o = obj(c, SGD_SM4_ECB);
            SGD_UINT32 len = 0;
            SGD_HANDLE kh = reinterpret_cast<SGD_HANDLE>(0x1);
            ASSERT_EQ(SAF_GenerateKeyWithEPK(o, p(pub), pub.size(), nullptr, &len, &kh), SAR_Ok);
            EXPECT_EQ(kh, nullptr);
            Bytes out(len);
            ASSERT_EQ(SAF_GenerateKeyWithEPK(o, p(pub), pub.size(), out.data(), &len, &kh), SAR_Ok)
                << env_->logText();
            EXPECT_LE(len, out.size());
            out.resize(len);
            EXPECT_EQ(opensslUnwrap(encKey(c), out).size(), 16u);
        }
    }
}

TEST_F(SessionKeys, ImportRefusals) {
    start();
    const Bytes key = tevo::test::randomBytes(16, 13);
    SGD_HANDLE kh = nullptr;
    // Over 3000 bytes: refused before the device is touched.
    recordCalls();
    EXPECT_EQ(import(obj("TEVO_SM2", SGD_SM4_ECB), Bytes(3001, 0x30), &kh), SAR_IndataLenErr);
    EXPECT_EQ(tokenCalls(), "");
    struct Bad {
        const char *what;
        const char *container;
        Bytes wrapped;
    };
    Bytes der = opensslWrap(encKey("TEVO_SM2"), key);
    Bytes changed = der;
    changed[changed.size() - 3] ^= 1;  // the C2 bytes: C3 no longer matches
    const Bad kBad[] = {
        {"not an SM2 ciphertext", "TEVO_SM2", Bytes(120, 0x17)},
        {"DER of another shape", "TEVO_SM2", Bytes{0x30, 0x03, 0x02, 0x01, 0x01}},
        {"changed SM2 ciphertext", "TEVO_SM2", changed},
        {"SM2 ciphertext for another key", "TEVO_SM2", opensslWrap(tevo::pki::Key::generateSm2(), key)},
        {"RSA ciphertext for another key", "TEVO_RSA", opensslWrap(tevo::pki::Key::generateRsa(2048), key)},
        {"SM2 ciphertext on the RSA container", "TEVO_RSA", der},
    };
    for (const Bad &b : kBad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(import(obj(b.container, SGD_SM4_ECB), b.wrapped, &kh), SAR_ImportKeyErr);
    }
    EXPECT_NE(env_->logText().find("S_SAF_ImportEncedKey, Wrong format\n"), std::string::npos);
}

TEST_F(SessionKeys, GenerateRefusals) {
    start();
    const Bytes pub = publicBlob(encKey("TEVO_SM2"));
    SGD_HANDLE kh = nullptr;
    Bytes wrapped;
    // Shorter than an ECCPUBLICKEYBLOB: not read past its end.
    EXPECT_EQ(generate(obj("TEVO_SM2", SGD_SM4_ECB), Bytes(pub.begin(), pub.begin() + 100), &wrapped, &kh),
              SAR_IndataErr);
    failNext("SKF_ECCExportSessionKey", SAR_FAIL);
    EXPECT_EQ(generate(obj("TEVO_SM2", SGD_SM4_ECB), pub, &wrapped, &kh), SAR_ExportSessionKeyErr);
    failNext("SKF_RSAExportSessionKey", SAR_FAIL);
    EXPECT_EQ(generate(obj("TEVO_RSA", SGD_SM4_ECB), publicBlob(encKey("TEVO_RSA")), &wrapped, &kh),
              SAR_ExportSessionKeyErr);
    failNext("SKF_LockDev", SAR_FAIL);
    EXPECT_EQ(generate(obj("TEVO_SM2", SGD_SM4_ECB), pub, &wrapped, &kh), SAR_ObjErr);
    failNext("SKF_GetContainerType", SAR_FAIL);
    EXPECT_EQ(generate(obj("TEVO_SM2", SGD_SM4_ECB), pub, &wrapped, &kh), SAR_ObjErr);
    // An algorithm the device has no session key for.
    EXPECT_EQ(generate(obj("TEVO_SM2", SGD_SSF33_ECB), pub, &wrapped, &kh), SAR_ExportSessionKeyErr);
    const std::string log = env_->logText();
    EXPECT_NE(log.find("S_SAF_GenerateKeyWithEPK, SKF_ECCExportSessionKey rv = 0x0A000001\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_GenerateKeyWithEPK, SKF_RSAExportSessionKey rv = 0x0A000001\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_GenerateKeyWithEPK, SKF_GetContainerType rv = 0x0A000001\n"), std::string::npos);
}

// Triple DES session keys on the device, where the token has them.
TEST_F(SessionKeys, TripleDesOnTheDevice) {
    start();
    const Bytes iv = tevo::test::randomBytes(8, 14);
    for (uint32_t algId : {0x2001u, 0x2002u}) {
        SCOPED_TRACE(algId);
        SGD_HANDLE kh = nullptr;
        Bytes wrapped;
        const Bytes &objIv = algId == 0x2002 ? iv : Bytes{};
        SGD_UINT32 rv = generate(obj("TEVO_RSA", algId, objIv), publicBlob(encKey("TEVO_RSA")), &wrapped, &kh);
        if (rv == SAR_ExportSessionKeyErr) GTEST_SKIP() << "the token has no triple DES session keys";
        ASSERT_EQ(rv, SAR_Ok);
        const Bytes key = opensslUnwrap(encKey("TEVO_RSA"), wrapped);
        ASSERT_EQ(key.size(), 24u);
        const Bytes plain = tevo::test::randomBytes(50, 15);
        Bytes cipher;
        ASSERT_EQ(encrypt(kh, plain, &cipher), SAR_Ok) << env_->logText();
        EXPECT_EQ(cipher, opensslCipher(algId == 0x2001 ? "DES-EDE3-ECB" : "DES-EDE3-CBC", true, key, objIv, plain));
    }
}

// SM1 decryption with a clear key goes to the device given to the routine
// (key-pair import gives one): the key is set there.  The token has no SM1,
// and its refusal is a decryption failure.
TEST_F(SessionKeys, ClearKeySm1DecryptionUsesTheDevice) {
    start();
    const tevo::services::SafAppHandle *app = tevo::services::currentApp();
    const auto &entry = app->devices.entries[0];
    const tevo::device::Device dev(*tevo::device::driverFor(entry), entry);
    const Bytes key(16, 1), in(32, 2);
    Bytes out(64);
    uint32_t len = out.size();
    recordCalls();
    EXPECT_EQ(tevo::services::S_SAF_Ext_SymmEncDecData(&dev, 0, SGD_SM1_ECB, nullptr, 0, key.data(), 16, in.data(),
                                                       in.size(), out.data(), &len),
              SAR_SymmDecryptErr);
    EXPECT_EQ(tokenCalls(), "SKF_SetSymmKey\n");
    EXPECT_EQ(tevo::services::S_SAF_Ext_SymmEncDecData(nullptr, 0, SGD_SM1_ECB, nullptr, 0, key.data(), 16,
                                                       in.data(), in.size(), out.data(), &len),
              SAR_IndataErr);
}

}  // namespace
