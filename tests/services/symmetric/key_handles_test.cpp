// Key objects and key handles: creation checks, the current-object rules,
// the streaming calls and their started flag (seen in the token's call
// log), and the failures of the device reported.
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "symm_fixture.h"

namespace {

using namespace symm_test;

class KeyHandles : public SymmTest {
protected:
    // Streams `in` through update calls of the given piece sizes and a final.
    static SGD_UINT32 stream(bool enc, SGD_HANDLE kh, const Bytes &in, std::vector<size_t> pieces, Bytes *out) {
        auto update = enc ? SAF_SymmEncryptUpdate : SAF_SymmDecryptUpdate;
        auto final = enc ? SAF_SymmEncryptFinal : SAF_SymmDecryptFinal;
        out->clear();
        size_t at = 0;
        for (size_t n : pieces) {
            Bytes part(n + 16);
            SGD_UINT32 len = part.size();
            if (SGD_UINT32 rv = update(kh, const_cast<uint8_t *>(in.data() + at), n, part.data(), &len)) return rv;
            out->insert(out->end(), part.begin(), part.begin() + len);
            at += n;
        }
        Bytes last(16);
        SGD_UINT32 len = last.size();
        if (SGD_UINT32 rv = final(kh, last.data(), &len)) return rv;
        out->insert(out->end(), last.begin(), last.begin() + len);
        return SAR_Ok;
    }
};

TEST_F(KeyHandles, CreationChecks) {
    start();
    const std::string n = name("TEVO_SM2");
    const Bytes iv16(16, 3), iv33(33, 3);
    struct Case {
        const char *what;
        uint32_t algId;
        const Bytes *iv;
        uint32_t flag;
        SGD_UINT32 want;
    };
    const std::string longName(256, 'A');
    const Case kCases[] = {
        {"SM4 CBC without IV", SGD_SM4_CBC, nullptr, 1, SAR_IndataErr},
        {"SM4 MAC without IV", SGD_SM4_MAC, nullptr, 1, SAR_IndataErr},
        {"IV beyond the parameter record's 32 bytes", SGD_SM4_CBC, &iv33, 1, SAR_IndataErr},
        {"identifier 0x405", 0x405, &iv16, 1, SAR_NotSupportYetErr},
        {"identifier 0x4001 (software only)", 0x4001, nullptr, 1, SAR_NotSupportYetErr},
        {"flag 2", SGD_SM4_ECB, nullptr, 2, SAR_IndataErr},
        {"SM4 ECB, IV ignored", SGD_SM4_ECB, &iv33, 0, SAR_Ok},
        {"SM1 CBC", SGD_SM1_CBC, &iv16, 1, SAR_Ok},
        {"triple DES ECB", 0x2001, nullptr, 1, SAR_Ok},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        SGD_HANDLE o = nullptr;
        EXPECT_EQ(SAF_CreateSymmKeyObj(h_, &o, u(n), n.size(), c.iv ? p(*c.iv) : nullptr, c.iv ? c.iv->size() : 0,
                                       c.flag, c.algId),
                  c.want);
        EXPECT_EQ(o != nullptr, c.want == SAR_Ok);
    }
    SGD_HANDLE o = nullptr;
    EXPECT_EQ(SAF_CreateSymmKeyObj(h_, &o, u(longName), 256, nullptr, 0, 1, SGD_SM4_ECB), SAR_IndataLenErr);
    EXPECT_EQ(SAF_CreateSymmKeyObj(h_, &o, u(n), 0, nullptr, 0, 1, SGD_SM4_ECB), SAR_IndataErr);
    EXPECT_EQ(SAF_CreateSymmKeyObj(h_, &o, nullptr, 5, nullptr, 0, 1, SGD_SM4_ECB), SAR_IndataErr);
    EXPECT_EQ(SAF_CreateSymmKeyObj(h_, nullptr, u(n), n.size(), nullptr, 0, 1, SGD_SM4_ECB), SAR_IndataErr);
    int other = 0;
    EXPECT_EQ(SAF_CreateSymmKeyObj(&other, &o, u(n), n.size(), nullptr, 0, 1, SGD_SM4_ECB), SAR_ObjErr);
    // 255 bytes are stored; such a name then does not resolve.
    ASSERT_EQ(SAF_CreateSymmKeyObj(h_, &o, u(longName), 255, nullptr, 0, 1, SGD_SM4_ECB), SAR_Ok);
    SGD_HANDLE kh = nullptr;
    EXPECT_EQ(import(o, opensslWrap(encKey("TEVO_SM2"), Bytes(16, 1)), &kh), SAR_IndataErr);
    const std::string log = env_->logText();
    EXPECT_NE(log.find("S_SAF_CreateSymmKeyObj, unsupport uiCryptoAlgID 0x00000405\n"), std::string::npos);
    EXPECT_NE(log.find("S_SAF_CreateSymmKeyObj, uiContainerNameLen > MAX_SAF_CONTAINER_LEN, uiContainerNameLen =  "
                       "256\n"),
              std::string::npos);
    EXPECT_NE(log.find("\"SAF_CreateSymmKeyObj\": hAppHandle is invalid!"), std::string::npos);
}

// An ECB key object ignores the IV it was given: the key handle encrypts as
// plain ECB.
TEST_F(KeyHandles, EcbIgnoresTheIv) {
    start();
    const Bytes key = tevo::test::randomBytes(16, 20), plain = tevo::test::randomBytes(48, 21);
    SGD_HANDLE kh = importKnown("TEVO_SM2", SGD_SM4_ECB, Bytes(16, 0x77), key);
    Bytes cipher;
    ASSERT_EQ(encrypt(kh, plain, &cipher), SAR_Ok);
    EXPECT_EQ(cipher, opensslCipher("SM4-ECB", true, key, {}, plain));
}

// Only the newest key object and key handle are accepted; a destroyed
// object is refused; key handles outlive the object they were made from.
TEST_F(KeyHandles, CurrentObjects) {
    start();
    const Bytes pub = publicBlob(encKey("TEVO_SM2")), wrapped = opensslWrap(encKey("TEVO_SM2"), Bytes(16, 5));
    SGD_HANDLE first = obj("TEVO_SM2", SGD_SM4_ECB), second = obj("TEVO_SM2", SGD_SM4_ECB);
    SGD_HANDLE kh = nullptr;
    Bytes out;
    EXPECT_EQ(generate(first, pub, &out, &kh), SAR_ObjErr);
    EXPECT_EQ(import(first, wrapped, &kh), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroySymmKeyObj(first), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroySymmKeyObj(nullptr), SAR_IndataErr);

    SGD_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(import(second, wrapped, &a), SAR_Ok);
    ASSERT_EQ(SAF_DestroySymmKeyObj(second), SAR_Ok);
    EXPECT_EQ(import(second, wrapped, &kh), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroySymmKeyObj(second), SAR_ObjErr);
    const Bytes plain = tevo::test::randomBytes(30, 22);
    EXPECT_EQ(encrypt(a, plain, &out), SAR_Ok);  // the handle keeps its copy of the object

    // A newer key handle replaces `a`, whose session key is closed at once.
    recordCalls();
    ASSERT_EQ(import(obj("TEVO_SM2", SGD_SM4_ECB), wrapped, &b), SAR_Ok);
    EXPECT_EQ(callsOf("SKF_CloseHandle"), 1u);
    Bytes buf(64);
    SGD_UINT32 len = buf.size();
    EXPECT_EQ(SAF_SymmEncrypt(a, p(plain), plain.size(), buf.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_SymmEncryptUpdate(a, p(plain), plain.size(), buf.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_SymmEncryptFinal(a, buf.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_SymmDecrypt(a, p(plain), plain.size(), buf.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_SymmDecryptUpdate(a, p(plain), plain.size(), buf.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_SymmDecryptFinal(a, buf.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroyKeyHandle(a), SAR_ObjErr);
    EXPECT_EQ(encrypt(b, plain, &out), SAR_Ok);

    // Destroying closes the session key; the handle is refused afterwards.
    EXPECT_EQ(SAF_DestroyKeyHandle(nullptr), SAR_IndataErr);
    recordCalls();
    ASSERT_EQ(SAF_DestroyKeyHandle(b), SAR_Ok);
    EXPECT_EQ(callsOf("SKF_CloseHandle"), 1u);
    EXPECT_EQ(encrypt(b, plain, &out), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroyKeyHandle(b), SAR_ObjErr);
    const std::string log = env_->logText();
    EXPECT_NE(log.find("\"SAF_GenerateKeyWithEPK\": hSymmKeyObj is invalid!"), std::string::npos);
    EXPECT_NE(log.find("\"SAF_SymmEncrypt\": hKeyHandle is invalid!"), std::string::npos);
    EXPECT_NE(log.find("\"SAF_DestroyKeyHandle\": hKeyHandle is null pointer! "), std::string::npos);
}

// A length query, or a buffer too small, of SAF_GenerateKeyWithEPK leaves
// the current key handle as it was; the session key made meanwhile is
// closed at once.
TEST_F(KeyHandles, GenerateWithoutDeliveryKeepsTheCurrentHandle) {
    start();
    const Bytes key = tevo::test::randomBytes(16, 23), plain = tevo::test::randomBytes(20, 24);
    SGD_HANDLE kept = importKnown("TEVO_RSA", SGD_SM4_ECB, {}, key);
    const Bytes pub = publicBlob(encKey("TEVO_RSA"));
    SGD_HANDLE o = obj("TEVO_RSA", SGD_SM4_ECB);
    SGD_HANDLE kh = kept;
    SGD_UINT32 len = 0;
    recordCalls();
    ASSERT_EQ(SAF_GenerateKeyWithEPK(o, p(pub), pub.size(), nullptr, &len, &kh), SAR_Ok);
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(kh, nullptr);
    Bytes small(255);
    len = small.size();
    kh = kept;
    EXPECT_EQ(SAF_GenerateKeyWithEPK(o, p(pub), pub.size(), small.data(), &len, &kh), SAR_IndataErr);
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(kh, kept);
    EXPECT_EQ(callsOf("SKF_RSAExportSessionKey"), 2u);
    EXPECT_EQ(callsOf("SKF_CloseHandle"), 2u);
    Bytes cipher;
    ASSERT_EQ(encrypt(kept, plain, &cipher), SAR_Ok);
    EXPECT_EQ(cipher, opensslCipher("SM4-ECB", true, key, {}, plain));
    EXPECT_NE(env_->logText().find("SAF_GenerateKeyWithEPK bufLen = 256 *puiSymmKeyLen = 255\n"), std::string::npos);
}

// Length queries are answered without the device.
TEST_F(KeyHandles, LengthQueries) {
    start();
    SGD_HANDLE kh = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, Bytes(16, 6));
    const Bytes in(100, 1);
    recordCalls();
    for (auto fn : {SAF_SymmEncrypt, SAF_SymmDecrypt, SAF_SymmEncryptUpdate, SAF_SymmDecryptUpdate}) {
        SGD_UINT32 len = 0;
        EXPECT_EQ(fn(kh, p(in), in.size(), nullptr, &len), SAR_Ok);
        EXPECT_EQ(len, 228u);
    }
    for (auto fn : {SAF_SymmEncryptFinal, SAF_SymmDecryptFinal}) {
        SGD_UINT32 len = 0;
        EXPECT_EQ(fn(kh, nullptr, &len), SAR_Ok);
        EXPECT_EQ(len, 128u);
    }
    EXPECT_EQ(tokenCalls(), "");
}

// The first update initialises the device, later ones do not; a final
// ends the stream and the next update initialises again.  The output
// equals OpenSSL's.
TEST_F(KeyHandles, StreamingInitialisesOncePerStream) {
    start();
    const Bytes key = tevo::test::randomBytes(16, 25), iv = tevo::test::randomBytes(16, 26);
    const Bytes plain = tevo::test::randomBytes(36, 27);
    SGD_HANDLE kh = importKnown("TEVO_RSA", SGD_SM4_CBC, iv, key);
    const Bytes want = opensslCipher("SM4-CBC", true, key, iv, plain);
    for (int round = 0; round < 2; ++round) {
        recordCalls();
        Bytes got;
        ASSERT_EQ(stream(true, kh, plain, {7, 9, 20}, &got), SAR_Ok) << env_->logText();
        EXPECT_EQ(got, want);
        EXPECT_EQ(callsOf("SKF_EncryptInit"), 1u);
        EXPECT_EQ(callsOf("SKF_EncryptUpdate"), 3u);
        recordCalls();
        Bytes back;
        ASSERT_EQ(stream(false, kh, want, {16, 32}, &back), SAR_Ok) << env_->logText();
        EXPECT_EQ(back, plain);
        EXPECT_EQ(callsOf("SKF_DecryptInit"), 1u);
    }
    // Every call locked and unlocked the device.
    EXPECT_EQ(callsOf("SKF_LockDev"), callsOf("SKF_UnlockDev"));
}

// A failed init leaves the stream idle (the next update initialises; the
// device was unlocked); a failed final leaves it started.
TEST_F(KeyHandles, StartedFlagOnFailures) {
    start();
    const Bytes key = tevo::test::randomBytes(16, 28), plain = tevo::test::randomBytes(32, 29);
    SGD_HANDLE kh = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, key);
    Bytes out(64);
    SGD_UINT32 len = out.size();

    recordCalls();
    failNext("SKF_DecryptInit", SAR_FAIL);
    EXPECT_EQ(SAF_SymmDecryptUpdate(kh, p(plain), plain.size(), out.data(), &len), SAR_SymmDecryptErr);
    EXPECT_EQ(tokenCalls(), "SKF_LockDev\nSKF_DecryptInit\nSKF_UnlockDev\n");
    const Bytes cipher = opensslCipher("SM4-ECB", true, key, {}, plain);
    recordCalls();
    Bytes back;
    ASSERT_EQ(stream(false, kh, cipher, {cipher.size()}, &back), SAR_Ok);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(callsOf("SKF_DecryptInit"), 1u);

    // The final fails: the stream stays started, so the next update does
    // not initialise (and, the device's stream being over, fails).
    len = out.size();
    ASSERT_EQ(SAF_SymmDecryptUpdate(kh, p(cipher), cipher.size(), out.data(), &len), SAR_Ok);
    failNext("SKF_DecryptFinal", SAR_FAIL);
    len = out.size();
    EXPECT_EQ(SAF_SymmDecryptFinal(kh, out.data(), &len), SAR_SymmEncryptErr);
    recordCalls();
    len = out.size();
    SAF_SymmDecryptUpdate(kh, p(cipher), cipher.size(), out.data(), &len);
    EXPECT_EQ(callsOf("SKF_DecryptInit"), 0u);
    EXPECT_NE(env_->logText().find("S_SAF_SymmDecryptFinal, SKF_DecryptFinal rv = 0x0A000001\n"), std::string::npos);
}

// The device's failures, and a lock that cannot be had.
TEST_F(KeyHandles, DeviceFailures) {
    start();
    SGD_HANDLE kh = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, Bytes(16, 7));
    const Bytes in(32, 1);
    Bytes out(64);
    struct Case {
        const char *fail;
        SGD_UINT32 (*call)(SGD_HANDLE, const Bytes &, Bytes &);
        SGD_UINT32 want;
        const char *line;
    };
    auto enc = [](SGD_HANDLE k, const Bytes &i, Bytes &o) {
        SGD_UINT32 l = o.size();
        return SAF_SymmEncrypt(k, p(i), i.size(), o.data(), &l);
    };
    auto dec = [](SGD_HANDLE k, const Bytes &i, Bytes &o) {
        SGD_UINT32 l = o.size();
        return SAF_SymmDecrypt(k, p(i), i.size(), o.data(), &l);
    };
    auto encFinal = [](SGD_HANDLE k, const Bytes &, Bytes &o) {
        SGD_UINT32 l = o.size();
        return SAF_SymmEncryptFinal(k, o.data(), &l);
    };
    const Case kCases[] = {
        {"SKF_EncryptInit", enc, SAR_SymmEncryptErr, "S_SAF_SymmEncrypt, SKF_EncryptInit rv = 0x0A000001\n"},
        {"SKF_Encrypt", enc, SAR_SymmEncryptErr, "S_SAF_SymmEncrypt, SKF_Encrypt rv = 0x0A000001\n"},
        {"SKF_DecryptInit", dec, SAR_SymmDecryptErr, "S_SAF_SymmDecrypt, SKF_DecryptInit rv = 0x0A000001\n"},
        {"SKF_Decrypt", dec, SAR_SymmDecryptErr,
         "S_SAF_SymmDecrypt, SKF_Decrypt rv = 0x0A000001 uiInDataLen=32 ulTemp=64\n"},
        {"SKF_EncryptFinal", encFinal, SAR_SymmEncryptErr,
         "S_SAF_SymmEncryptFinal, SKF_EncryptFinal rv = 0x0A000001\n"},
        {"SKF_LockDev", enc, SAR_ObjErr, "SKF_LockDev rv = 0x0A000001"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.fail);
        failNext(c.fail, SAR_FAIL);
        EXPECT_EQ(c.call(kh, in, out), c.want);
        EXPECT_NE(env_->logText().find(c.line), std::string::npos);
    }
}

// The device writes within the length the caller gives: a buffer declared
// too small for the result is refused and nothing lands beyond it.
TEST_F(KeyHandles, OutputStaysWithinTheCallersLength) {
    start();
    SGD_HANDLE kh = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, Bytes(16, 8));
    const Bytes in(100, 1);
    Bytes out(256, 0x5C);
    SGD_UINT32 len = 50;
    EXPECT_EQ(SAF_SymmEncrypt(kh, p(in), in.size(), out.data(), &len), SAR_SymmEncryptErr);
    EXPECT_EQ(Bytes(out.begin() + 50, out.end()), Bytes(206, 0x5C));
    len = 40;
    EXPECT_EQ(SAF_SymmEncryptUpdate(kh, p(in), in.size(), out.data(), &len), SAR_SymmEncryptErr);
    EXPECT_EQ(Bytes(out.begin() + 40, out.end()), Bytes(216, 0x5C));
}

// After SAF_Finalize a key handle's session key has gone with its device:
// the cipher calls refuse the handle, and destroying it frees it.
TEST_F(KeyHandles, KeyHandleAfterFinalize) {
    start();
    SGD_HANDLE kh = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, Bytes(16, 9));
    SGD_HANDLE o = obj("TEVO_SM2", SGD_SM4_ECB);
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;
    Bytes out;
    EXPECT_EQ(encrypt(kh, Bytes(16, 1), &out), SAR_ObjErr);
    EXPECT_EQ(import(o, opensslWrap(encKey("TEVO_SM2"), Bytes(16, 1)), &kh), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroyKeyHandle(kh), SAR_Ok);
    EXPECT_EQ(SAF_DestroyKeyHandle(kh), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroySymmKeyObj(o), SAR_Ok);
}

// A key handle from before a finalise stays dead under the next application
// handle, even one the allocator places where the old one was: its session
// key is neither used nor closed on the devices of the new handle.
TEST_F(KeyHandles, KeyHandleFromAnEarlierApplicationHandle) {
    start();
    SGD_HANDLE old = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, Bytes(16, 9));
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
        SGD_USR_CERT_ENUMLIST list;
        ASSERT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok);
        SGD_UINT32 retry = 0;
        const std::string &visible = name("TEVO_SM2");
        ASSERT_EQ(SAF_Login(h_, 1, u(visible), visible.size(), u("user1234"), 8, &retry), SAR_Ok);
        Bytes out;
        EXPECT_EQ(encrypt(old, Bytes(16, 1), &out), SAR_ObjErr);
        // The next key handle replaces the stale one without closing its session key here.
        recordCalls();
        const Bytes key = tevo::test::randomBytes(16, 40 + round), plain = tevo::test::randomBytes(32, 50 + round);
        SGD_HANDLE fresh = importKnown("TEVO_SM2", SGD_SM4_ECB, {}, key);
        EXPECT_EQ(callsOf("SKF_CloseHandle"), 0u);
        ASSERT_EQ(encrypt(fresh, plain, &out), SAR_Ok) << env_->logText();
        EXPECT_EQ(out, opensslCipher("SM4-ECB", true, key, {}, plain));
        old = fresh;
        ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
        h_ = nullptr;
    }
}

}  // namespace
