// Enveloped messages (PKCS#7 and GM) and CMS envelopes over the software
// token, with OpenSSL's command line and library as the other party: it
// opens what we build and builds what we open.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/asn1/der.h"
#include "pki/test_pki.h"
#include "services/messages/envelope_builder.h"
#include "services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using saf_test::Bytes;
using saf_test::u;
namespace der = tevo::engine::der;
namespace msg = tevo::services::messages;

// These select the content cipher. The CMS encoder also takes one of the key algorithms on the
// next line, while the PKCS#7 and GM encoders take no key algorithm.
constexpr SGD_UINT32 kSm1 = 0x102, kSm4Ecb = 0x401, kSm4Cbc = 0x402, kDes3Cbc = 0x2002;
constexpr SGD_UINT32 kRsa = 0x00010000, kSm2 = 0x00020100;
constexpr SGD_UINT32 kCmsParseErr = 0xFFFFFFC5u;  // -59

std::string fileText(const Bytes &b) { return std::string(b.begin(), b.end()); }

using EncodeFn = SGD_UINT32 (*)(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *, SGD_UINT32, SGD_UINT32, SGD_UCHAR *,
                                SGD_UINT32 *);
using DecodeFn = SGD_UINT32 (*)(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32, SGD_UINT32, SGD_UCHAR *, SGD_UINT32,
                                SGD_UCHAR *, SGD_UINT32 *);

// The parts of a PKCS#7-form envelope (either dialect: the outer type is
// read through the [0] content).
struct Pkcs7View {
    std::string outerOid, contentTypeOid, contentAlgOid, keyEncOid;
    // The value -1 cannot be mistaken for a version that was read, since the envelopes carry 0 or
    // 1 here.
    long version = -1, recipientVersion = -1;
    Bytes iv, encryptedKey, content;
};

// d2i_ASN1_OBJECT needs the tag and length bytes too, so it gets the whole element and not just
// the value. The final 1 asks for dotted numbers instead of names, so results do not depend on
// which names OpenSSL knows. An unreadable element gives an empty string.
std::string oidOf(const der::Tlv &t) {
    const uint8_t *p = t.whole;
    ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(t.wholeLength));
    char buf[128] = {};
    if (o) OBJ_obj2txt(buf, sizeof buf, o, 1);
    ASN1_OBJECT_free(o);
    return buf;
}

// Reads the bytes as big-endian and unsigned: 01 00 gives 256, and an empty value gives 0. The
// sign bit is not honoured, so this suits only small non-negative integers such as versions.
long smallInt(const der::Tlv &t) {
    long v = 0;
    for (size_t i = 0; i < t.length; ++i) v = (v << 8) | t.value[i];
    return v;
}

// Walks the envelope with the bounds-checked reader; false when its shape differs.
bool view(const Bytes &env, Pkcs7View *v) {
    // Each enter() hands the contents of an element to a child cursor and moves the parent past
    // it. That is why atEnd() on the parent shows that nothing follows the element.
    der::Cursor top(env.data(), env.size()), ci, x, ed, set, ri, alg, eci, calg;
    der::Tlv t, ver, rver, ias, kea, ek, ct, ivt, content;
    // The outer SEQUENCE must use up the input, so bytes after the envelope make the view fail.
    if (!top.enter(der::kTagSequence, &ci) || !top.atEnd() || !ci.expect(der::kTagOid, &t)) return false;
    v->outerOid = oidOf(t);
    if (!ci.enter(0xA0, &x) || !x.enter(der::kTagSequence, &ed) || !ed.expect(der::kTagInteger, &ver)) return false;
    v->version = smallInt(ver);
    // set.atEnd() demands exactly one recipient.
    if (!ed.enter(der::kTagSet, &set) || !set.enter(der::kTagSequence, &ri) || !set.atEnd()) return false;
    // The elements must be read in their order. The issuer and serial number in ias are stepped
    // over as a whole and not compared with the certificate.
    if (!ri.expect(der::kTagInteger, &rver) || !ri.expect(der::kTagSequence, &ias) ||
        !ri.enter(der::kTagSequence, &alg) || !alg.expect(der::kTagOid, &kea) || !ri.expect(der::kTagOctetString, &ek))
        return false;
    v->recipientVersion = smallInt(rver);
    v->keyEncOid = oidOf(kea);
    v->encryptedKey.assign(ek.value, ek.value + ek.length);
    // The tag 0x80 is a primitive [0], so only content in one piece is accepted. The variable t is
    // reused for the content cipher here, which is possible because outerOid has already been
    // taken from it.
    if (!ed.enter(der::kTagSequence, &eci) || !eci.expect(der::kTagOid, &ct) || !eci.enter(der::kTagSequence, &calg) ||
        !calg.expect(der::kTagOid, &t) || !calg.expect(der::kTagOctetString, &ivt) || !eci.expect(0x80, &content))
        return false;
    v->contentTypeOid = oidOf(ct);
    v->contentAlgOid = oidOf(t);
    v->iv.assign(ivt.value, ivt.value + ivt.length);
    v->content.assign(content.value, content.value + content.length);
    // The fields of v are already filled when this last check fails, so a caller must look at the
    // result before using them.
    return ed.atEnd();
}

// A negative rsaPadding skips the padding setting, which is needed for SM2 keys, where it does not
// apply. With RSA_NO_PADDING the raw block comes back with its padding still in place. Any failure
// gives an empty result.
Bytes pkeyDecrypt(const tevo::pki::Key &key, const Bytes &in, int rsaPadding) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    Bytes out;
    size_t n = 0;
    if (ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
        (rsaPadding < 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, rsaPadding) == 1) &&
        EVP_PKEY_decrypt(ctx, nullptr, &n, in.data(), in.size()) == 1) {
        // The first call gives only an upper bound for the length. The second sets the true one,
        // so the buffer is cut down afterwards.
        out.resize(n);
        if (EVP_PKEY_decrypt(ctx, out.data(), &n, in.data(), in.size()) == 1)
            out.resize(n);
        else
            out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The key and IV are passed as bare pointers, so the caller must supply the lengths the cipher
// expects. An empty IV becomes null, as ECB needs none. A failed decryption gives an empty result,
// which cannot equal the test data.
Bytes cipherDecrypt(const EVP_CIPHER *c, const Bytes &key, const Bytes &iv, const Bytes &in) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // EVP_DecryptUpdate may write up to one block more than its input. The 32 spare bytes cover
    // the 8-byte and 16-byte blocks used here.
    Bytes out(in.size() + 32);
    int n1 = 0, n2 = 0;
    // OpenSSL removes the block padding in the final step, so the plaintext length is n1 + n2 and
    // not the input length.
    const bool ok = EVP_DecryptInit_ex(ctx, c, nullptr, key.data(), iv.empty() ? nullptr : iv.data()) == 1 &&
                    EVP_DecryptUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Gives each test one device with an SM2 container, an RSA container of the default size and a
// 1024-bit RSA container. The helpers take these plain names, and name() turns them into the ones
// the SAF calls expect.
class EnvelopeTest : public saf_test::TokenTest {
protected:
    void SetUp() override {
        tevo::pki::DeviceLayout d;
        tevo::pki::ContainerSpec sm2, rsa, rsa1024;
        sm2.name = "TEVO_SM2";
        sm2.type = tevo::pki::KeyType::Sm2;
        rsa.name = "TEVO_RSA";
        rsa.type = tevo::pki::KeyType::Rsa;
        rsa1024.name = "TEVO_RSA1024";
        rsa1024.type = tevo::pki::KeyType::Rsa;
        // The encoders treat a 1024-bit recipient differently when choosing the cipher, so it
        // needs a container of its own.
        rsa1024.rsaBits = 1024;
        d.containers = {sm2, rsa, rsa1024};
        start({d});
        dir_ = tevo::test::makeTempDir("env");
        // A thousand bytes is a multiple of 8 but not of 16. Triple DES therefore adds a whole
        // block of padding and SM4 half a block, and both reach 1008 bytes.
        data_ = tevo::test::randomBytes(1000, 7);
    }
    // Envelopes are made for the container's encryption pair, so this certificate and encKey()
    // must stay matched.
    Bytes encCert(const std::string &plain) { return container(plain).encCert->der(); }
    const tevo::pki::Key &encKey(const std::string &plain) { return *container(plain).encKeyPair; }

    // Length query, then the call with exactly the room announced.
    SGD_UINT32 encode(EncodeFn fn, const Bytes &cert, SGD_UINT32 alg, const Bytes &data, Bytes *out) {
        SGD_UINT32 len = 0;
        SGD_UINT32 rv = fn(h_, u8(data), data.size(), u8(cert), cert.size(), alg, nullptr, &len);
        // On an error the output is left as it was, so a test that reuses a buffer must check the
        // result first.
        if (rv != SAR_Ok) return rv;
        // The announced length is an upper bound: 1000 bytes of data ask for 5096 bytes plus the
        // certificate's length. The second call sets the real length.
        EXPECT_EQ(len, data.size() + cert.size() + 4096);
        out->assign(len, 0);
        rv = fn(h_, u8(data), data.size(), u8(cert), cert.size(), alg, out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    SGD_UINT32 decode(DecodeFn fn, const std::string &plain, const Bytes &env, Bytes *out) {
        const std::string &n = name(plain);
        SGD_UINT32 len = 0;
        SGD_UINT32 rv = fn(h_, u(n), n.size(), 1, u8(env), env.size(), nullptr, &len);
        if (rv != SAR_Ok) return rv;
        // The query answers with the envelope's own length, which is enough because the plaintext
        // inside is shorter.
        EXPECT_EQ(len, env.size());
        out->assign(len, 0);
        rv = fn(h_, u(n), n.size(), 1, u8(env), env.size(), out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    SGD_UINT32 cmsEncode(const Bytes &cert, SGD_UINT32 keyAlg, SGD_UINT32 symmAlg, const Bytes &data, Bytes *out) {
        SGD_UINT32 len = 0;
        SGD_UINT32 rv = SAF_Ext_CMS_EncodeEnvelopedData(h_, u8(data), data.size(), u8(cert), cert.size(), keyAlg,
                                                        symmAlg, nullptr, &len);
        if (rv != SAR_Ok) return rv;
        // The CMS bound does not depend on the certificate's length: 1000 bytes of data give 1512.
        EXPECT_EQ(len, data.size() + 512);
        out->assign(len, 0);
        rv = SAF_Ext_CMS_EncodeEnvelopedData(h_, u8(data), data.size(), u8(cert), cert.size(), keyAlg, symmAlg,
                                             out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    // No bound is checked here because this decoder's query reports the plaintext's length and not
    // the envelope's, unlike the one behind decode().
    SGD_UINT32 cmsDecode(const std::string &plain, const Bytes &env, Bytes *out) {
        const std::string &n = name(plain);
        SGD_UINT32 len = 0;
        SGD_UINT32 rv = SAF_Ext_CMS_DecodeEnvelopedData(h_, u(n), n.size(), u8(env), env.size(), nullptr, &len);
        if (rv != SAR_Ok) return rv;
        out->assign(len, 0);
        rv = SAF_Ext_CMS_DecodeEnvelopedData(h_, u(n), n.size(), u8(env), env.size(), out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    static SGD_UCHAR *u8(const Bytes &b) { return const_cast<SGD_UCHAR *>(b.data()); }

    std::string path(const std::string &f) { return dir_ + "/" + f; }
    void writeKeyAndCert(const std::string &plain) {
        // The OpenSSL command needs the private key in a file, so it is written readable by its
        // owner only.
        tevo::test::writeFile(path(plain + ".key"), encKey(plain).privatePem(), 0600);
        tevo::test::writeFile(path(plain + ".crt"), container(plain).encCert->pem());
    }
    // `openssl <tool> -decrypt` with the container's encryption key; the plaintext.
    Bytes opensslDecrypt(const std::string &tool, const std::string &plain, const Bytes &env) {
        writeKeyAndCert(plain);
        tevo::pki::writeDer(path("env.der"), env);
        std::string out;
        // The -binary switch keeps the tool from converting line endings in the random data. The
        // plaintext goes to a file, so the output caught in out holds just messages, which are
        // shown if the command fails.
        const int rc = tevo::test::runCommand("openssl " + tool + " -decrypt -binary -inform DER -in " +
                                                  path("env.der") + " -inkey " + path(plain + ".key") + " -recip " +
                                                  path(plain + ".crt") + " -out " + path("plain.bin") + " 2>&1",
                                              &out);
        EXPECT_EQ(rc, 0) << out;
        const std::string text = tevo::test::readFile(path("plain.bin"));
        return Bytes(text.begin(), text.end());
    }
    // `openssl <tool> -encrypt <args>` of data_ to the container's certificate.
    Bytes opensslEncrypt(const std::string &tool, const std::string &args, const std::string &plain) {
        writeKeyAndCert(plain);
        // The data passes through a file, since the tool reads its input there. The same names in
        // dir_ are overwritten by each call, which is harmless because every result is returned as
        // a copy.
        tevo::test::writeFile(path("data.bin"), fileText(data_));
        std::string out;
        // The recipient's certificate has to come last on the command line, after the options in
        // args.
        const int rc = tevo::test::runCommand("openssl " + tool + " -encrypt " + args + " -binary -outform DER -in " +
                                                  path("data.bin") + " -out " + path("env.der") + " " +
                                                  path(plain + ".crt") + " 2>&1",
                                              &out);
        EXPECT_EQ(rc, 0) << out;
        const std::string text = tevo::test::readFile(path("env.der"));
        return Bytes(text.begin(), text.end());
    }
    std::string asn1parse(const Bytes &env) {
        tevo::pki::writeDer(path("parse.der"), env);
        std::string out;
        // A zero exit code already proves that OpenSSL reads the bytes as DER. Callers may also
        // search the printed text.
        EXPECT_EQ(tevo::test::runCommand("openssl asn1parse -inform DER -in " + path("parse.der") + " 2>&1", &out), 0)
            << out;
        return out;
    }

    std::string dir_;
    Bytes data_;
};

// ---- PKCS#7 -------------------------------------------------------------

TEST_F(EnvelopeTest, Pkcs7EnvelopesOpenWithOpenSslAndOnTheToken) {
    // This test runs the openssl program and is skipped where it cannot. Tests that use only the
    // OpenSSL library do without this line.
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    // keyLen is the length of the encrypted key, which equals the RSA modulus: 256 bytes for
    // TEVO_RSA and 128 for the 1024-bit key. ivLen is 8 throughout, the block size of triple DES.
    struct Case {
        const char *container;
        SGD_UINT32 asked;
        size_t keyLen, ivLen;
    } cases[] = {
        {"TEVO_RSA", kDes3Cbc, 128 * 2, 8},
        {"TEVO_RSA1024", kDes3Cbc, 128, 8},
        {"TEVO_RSA1024", kSm4Cbc, 128, 8},  // a 1024-bit recipient always gets triple DES
        {"TEVO_RSA1024", kSm4Ecb, 128, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.container) + " alg " + std::to_string(c.asked));
        Bytes env, plain;
        ASSERT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert(c.container), c.asked, data_, &env), SAR_Ok)
            << env_->logText();
        Pkcs7View v;
        ASSERT_TRUE(view(env, &v));
        EXPECT_EQ(v.outerOid, "1.2.840.113549.1.7.3");
        // The PKCS#7 form carries version 0 in both places, where the GM form below carries 1.
        EXPECT_EQ(v.version, 0);
        EXPECT_EQ(v.recipientVersion, 0);
        EXPECT_EQ(v.keyEncOid, "1.2.840.113549.1.1.1");
        EXPECT_EQ(v.contentTypeOid, "1.2.840.113549.1.7.1");
        EXPECT_EQ(v.contentAlgOid, "1.2.840.113549.3.7");
        EXPECT_EQ(v.iv.size(), c.ivLen);
        EXPECT_EQ(v.encryptedKey.size(), c.keyLen);
        // OpenSSL opens the envelope before the token does. If encoder and decoder shared a
        // mistake, the round trip alone would not show it.
        EXPECT_EQ(opensslDecrypt("smime", c.container, env), data_);
        EXPECT_EQ(decode(SAF_Pkcs7_DecodeEnvelopedData, c.container, env, &plain), SAR_Ok) << env_->logText();
        EXPECT_EQ(plain, data_);
    }
}

TEST_F(EnvelopeTest, RsaEncryptedKeyIsAPkcs1Type2BlockOfTheModulusLength) {
    for (const char *c : {"TEVO_RSA1024", "TEVO_RSA"}) {
        for (SGD_UINT32 alg : {kDes3Cbc, kSm4Cbc}) {
            SCOPED_TRACE(std::string(c) + " " + std::to_string(alg));
            Bytes env;
            ASSERT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert(c), alg, data_, &env), SAR_Ok);
            Pkcs7View v;
            ASSERT_TRUE(view(env, &v));
            // The modulus length in bytes, for example 1024 / 8 = 128.
            const size_t k = static_cast<size_t>(encKey(c).bits()) / 8;
            ASSERT_EQ(v.encryptedKey.size(), k);
            // Decrypting without padding removal keeps the whole block, so its layout can be
            // checked byte by byte.
            const Bytes block = pkeyDecrypt(encKey(c), v.encryptedKey, RSA_NO_PADDING);
            ASSERT_EQ(block.size(), k);
            // A 128-byte modulus means a 1024-bit recipient, whose content is triple DES even when
            // SM4 was asked for.
            const bool sm4 = alg == kSm4Cbc && k != 128;
            const size_t keyLen = sm4 ? 16 : 24;
            EXPECT_EQ(block[0], 0x00);
            EXPECT_EQ(block[1], 0x02);
            // The filler must hold no zero, because the first zero marks where the key starts.
            // With k = 256 and a 16-byte key, bytes 2 to 238 are filler, byte 239 is the zero and
            // the key is bytes 240 to 255.
            for (size_t i = 2; i < k - keyLen - 1; ++i) ASSERT_NE(block[i], 0x00) << i;
            EXPECT_EQ(block[k - keyLen - 1], 0x00);
            // The key opens the content, as OpenSSL's cipher reads it.
            const Bytes key(block.end() - static_cast<long>(keyLen), block.end());
            const EVP_CIPHER *cipher = sm4 ? EVP_sm4_cbc() : EVP_des_ede3_cbc();
            EXPECT_EQ(v.contentAlgOid, sm4 ? "1.2.156.10197.1.104" : "1.2.840.113549.3.7");
            EXPECT_EQ(v.iv.size(), sm4 ? 16u : 8u);
            // The key taken from the end of the block must open the content, which proves that the
            // key and the content belong together.
            EXPECT_EQ(cipherDecrypt(cipher, key, v.iv, v.content), data_);
        }
    }
}

TEST_F(EnvelopeTest, OpenSslPkcs7EnvelopesOpenOnTheToken) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    for (const char *c : {"TEVO_RSA", "TEVO_RSA1024"}) {
        SCOPED_TRACE(c);
        // Triple DES is chosen because the token's PKCS#7 decoder opens it, while it refuses SM4
        // content, as the next test shows.
        const Bytes env = opensslEncrypt("smime", "-des3", c);
        Bytes plain;
        EXPECT_EQ(decode(SAF_Pkcs7_DecodeEnvelopedData, c, env, &plain), SAR_Ok) << env_->logText();
        EXPECT_EQ(plain, data_);
    }
}

TEST_F(EnvelopeTest, Sm4ContentCannotBeOpenedAsPkcs7) {
    Bytes env, plain;
    // The larger RSA key matters here. For TEVO_RSA1024 the encoder would switch to triple DES,
    // and the decoding below would succeed.
    ASSERT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert("TEVO_RSA"), kSm4Ecb, data_, &env), SAR_Ok);
    EXPECT_EQ(decode(SAF_Pkcs7_DecodeEnvelopedData, "TEVO_RSA", env, &plain), SAR_EnvelopedDataDecodeErr);
    EXPECT_NE(env_->logText().find("unsupport symmetric algorithm"), std::string::npos);
}

TEST_F(EnvelopeTest, Sm1InSoftwareIsTripleDesWithItsSixteenByteIv) {
    // The internal builder is called directly because its result exposes the content key and IV,
    // which the exported call does not return. The handle is null, so the key cannot come from a
    // device.
    msg::BuiltEnvelope built;
    const Bytes cert = encCert("TEVO_RSA");
    ASSERT_EQ(msg::S_SAF_Pkcs7_EncodeEnvelopedData(nullptr, data_.data(), data_.size(), cert.data(), cert.size(),
                                                   kSm1, 1, &built),
              SAR_Ok);
    EXPECT_EQ(built.symmAlg, kDes3Cbc);
    EXPECT_EQ(built.key.size(), 24u);
    // The IV keeps 16 bytes although triple DES works on blocks of 8. The envelope carries all 16,
    // but only the first 8 take part in the decryption below.
    ASSERT_EQ(built.iv.size(), 16u);
    Pkcs7View v;
    ASSERT_TRUE(view(built.der, &v));
    EXPECT_EQ(v.contentAlgOid, "1.2.840.113549.3.7");
    EXPECT_EQ(v.iv, built.iv);
    // The key is copied into the plain byte vector that cipherDecrypt() takes.
    const Bytes key(built.key.data(), built.key.data() + built.key.size());
    const Bytes iv8(built.iv.begin(), built.iv.begin() + 8);
    EXPECT_EQ(cipherDecrypt(EVP_des_ede3_cbc(), key, iv8, v.content), data_);
}

TEST_F(EnvelopeTest, Sm1OnTheDeviceIsRefusedByATokenWithoutSm1) {
    Bytes env;
    // Through the exported call SM1 is not replaced by triple DES as in the test above. The key is
    // requested from the device, and its refusal becomes the encoder's error.
    EXPECT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert("TEVO_RSA"), kSm1, data_, &env),
              SAR_EnvelopedDataEncodeErr);
    // The device was asked for the key (and has no SM1).
    EXPECT_NE(env_->logText().find("SKF_RSAExportSessionKey"), std::string::npos) << env_->logText();
}

TEST_F(EnvelopeTest, EncodersRefuseWhatTheyCannotBuild) {
    Bytes env;
    const Bytes rsa = encCert("TEVO_RSA"), sm2 = encCert("TEVO_SM2");
    Bytes junk = rsa;
    // Half a certificate cannot be parsed, since its outer length promises more bytes than are
    // left.
    junk.resize(junk.size() / 2);
    // Two kinds of refusal are kept apart: an unsupported cipher gives SAR_EnvelopedDataEncodeErr,
    // while a certificate that is broken or of the wrong key type gives SAR_CertEncodeErr.
    EXPECT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, rsa, 0x4002, data_, &env), SAR_EnvelopedDataEncodeErr);
    EXPECT_EQ(encode(SAF_SM2_EncodeEnvelopedData, sm2, 0x2001, data_, &env), SAR_EnvelopedDataEncodeErr);
    EXPECT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, sm2, kDes3Cbc, data_, &env), SAR_CertEncodeErr);
    EXPECT_EQ(encode(SAF_SM2_EncodeEnvelopedData, rsa, kSm4Ecb, data_, &env), SAR_CertEncodeErr);
    EXPECT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, junk, kDes3Cbc, data_, &env), SAR_CertEncodeErr);
    SGD_UINT32 len = 0;
    EXPECT_EQ(SAF_Pkcs7_EncodeEnvelopedData(h_, u8(data_), 0, u8(rsa), rsa.size(), kDes3Cbc, nullptr, &len),
              SAR_IndataErr);
    // The claimed length is far beyond the 1000 bytes behind the pointer, so the call must refuse
    // on the number alone, before reading the data.
    EXPECT_EQ(SAF_Pkcs7_EncodeEnvelopedData(h_, u8(data_), 0x70000001, u8(rsa), rsa.size(), kDes3Cbc, nullptr, &len),
              SAR_IndataErr);
    // The address of a local variable stands in for a handle: it is not null, but it was never
    // handed out, so the answer is SAR_ObjErr.
    EXPECT_EQ(SAF_Pkcs7_EncodeEnvelopedData(&len, u8(data_), data_.size(), u8(rsa), rsa.size(), kDes3Cbc, nullptr,
                                            &len),
              SAR_ObjErr);
}

// ---- GM dialect -----------------------------------------------------------

TEST_F(EnvelopeTest, GmEnvelopesRoundTripAndOpenWithOpenSsl) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    // SM4 in ECB mode needs no IV, yet the envelope carries one of 16 bytes. Its identifier is
    // also the one used for SM4-CBC in the PKCS#7 test, so the envelope does not tell the two
    // modes apart.
    struct Case {
        SGD_UINT32 alg;
        const char *oid;
        const EVP_CIPHER *cipher;
        size_t keyLen, ivLen;
    } cases[] = {
        {kSm4Ecb, "1.2.156.10197.1.104", EVP_sm4_ecb(), 16, 16},
        {kDes3Cbc, "1.2.840.113549.3.7", EVP_des_ede3_cbc(), 24, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alg);
        Bytes env, plain;
        ASSERT_EQ(encode(SAF_SM2_EncodeEnvelopedData, encCert("TEVO_SM2"), c.alg, data_, &env), SAR_Ok)
            << env_->logText();
        // The search is for dotted numbers with a leading colon, as asn1parse prints an identifier
        // that it has no name for.
        const std::string parsed = asn1parse(env);
        for (const char *oid : {":1.2.156.10197.6.1.4.2.3", ":1.2.156.10197.1.301.3", ":1.2.156.10197.6.1.4.2.1"})
            EXPECT_NE(parsed.find(oid), std::string::npos) << oid << "\n" << parsed;
        Pkcs7View v;
        ASSERT_TRUE(view(env, &v));
        EXPECT_EQ(v.outerOid, "1.2.156.10197.6.1.4.2.3");
        // The GM form uses version 1 for the envelope and for the recipient.
        EXPECT_EQ(v.version, 1);
        EXPECT_EQ(v.recipientVersion, 1);
        EXPECT_EQ(v.keyEncOid, "1.2.156.10197.1.301.3");
        EXPECT_EQ(v.contentTypeOid, "1.2.156.10197.6.1.4.2.1");
        EXPECT_EQ(v.contentAlgOid, c.oid);
        EXPECT_EQ(v.iv.size(), c.ivLen);
        // encryptedKey: SEQUENCE { INTEGER, INTEGER, OCTET STRING, OCTET STRING (the key's length) },
        // which OpenSSL's SM2 decryption opens.
        der::Cursor ek(v.encryptedKey.data(), v.encryptedKey.size()), seq;
        der::Tlv x, y, hash, ct;
        ASSERT_TRUE(ek.enter(der::kTagSequence, &seq) && ek.atEnd());
        // The closing atEnd() makes sure that nothing follows the four parts.
        ASSERT_TRUE(seq.expect(der::kTagInteger, &x) && seq.expect(der::kTagInteger, &y) &&
                    seq.expect(der::kTagOctetString, &hash) && seq.expect(der::kTagOctetString, &ct) && seq.atEnd());
        // SM2 encrypts byte for byte without padding, so this part is exactly as long as the key:
        // 16 bytes for SM4 and 24 for triple DES.
        EXPECT_EQ(ct.length, c.keyLen);
        // The -1 leaves the RSA padding setting out, as this is an SM2 key.
        const Bytes key = pkeyDecrypt(encKey("TEVO_SM2"), v.encryptedKey, -1);
        ASSERT_EQ(key.size(), c.keyLen);
        // The carried IV is ignored for ECB, and only triple DES uses it.
        EXPECT_EQ(cipherDecrypt(c.cipher, key, c.alg == kSm4Ecb ? Bytes() : v.iv, v.content), data_);
        EXPECT_EQ(decode(SAF_SM2_DecodeEnvelopedData, "TEVO_SM2", env, &plain), SAR_Ok) << env_->logText();
        EXPECT_EQ(plain, data_);
    }
}

TEST_F(EnvelopeTest, EachDecoderRefusesTheOtherDialect) {
    Bytes gm, p7, plain;
    ASSERT_EQ(encode(SAF_SM2_EncodeEnvelopedData, encCert("TEVO_SM2"), kSm4Ecb, data_, &gm), SAR_Ok);
    ASSERT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert("TEVO_RSA"), kDes3Cbc, data_, &p7), SAR_Ok);
    // Each envelope is offered with the container it was made for, so the recipient matches and it
    // is the outer type that causes the refusal.
    EXPECT_EQ(decode(SAF_Pkcs7_DecodeEnvelopedData, "TEVO_SM2", gm, &plain), SAR_EnvelopedDataDecodeErr);
    EXPECT_EQ(decode(SAF_SM2_DecodeEnvelopedData, "TEVO_RSA", p7, &plain), SAR_EnvelopedDataDecodeErr);
    EXPECT_NE(env_->logText().find("p7 type error"), std::string::npos);
}

TEST_F(EnvelopeTest, TruncatedAndLyingEnvelopesAreRefusedBeforeTheDevice) {
    Bytes gm, p7, plain;
    ASSERT_EQ(encode(SAF_SM2_EncodeEnvelopedData, encCert("TEVO_SM2"), kSm4Ecb, data_, &gm), SAR_Ok);
    ASSERT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert("TEVO_RSA"), kDes3Cbc, data_, &p7), SAR_Ok);
    struct Case {
        DecodeFn fn;
        const char *container;
        Bytes env;
    };
    std::vector<Case> cases;
    const Case whole[] = {{SAF_SM2_DecodeEnvelopedData, "TEVO_SM2", gm}, {SAF_Pkcs7_DecodeEnvelopedData, "TEVO_RSA", p7}};
    for (const auto &[fn, c, env] : whole) {
        // The cuts end inside the outer header (1 and 2), early in the structure (20), in the
        // middle and one byte before the end. Together with the changed length, each dialect gives
        // six cases.
        for (size_t cut : {size_t{1}, size_t{2}, size_t{20}, env.size() / 2, env.size() - 1})
            cases.push_back({fn, c, Bytes(env.begin(), env.begin() + static_cast<long>(cut))});
        Bytes lying = env;
        // An envelope of this size starts with 30 82 and two length bytes, so index 3 is the low
        // byte of the outer length.
        lying[3] = static_cast<uint8_t>(lying[3] + 1);  // the outer length claims one byte more
        cases.push_back({fn, c, lying});
    }
    // Recording begins only now, since building the two envelopes may itself have used the device.
    recordCalls();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env.size());
        EXPECT_EQ(decode(c.fn, c.container, c.env, &plain), SAR_EnvelopedDataDecodeErr);
    }
    // The envelope's shape must be checked before the encrypted key is handed over, so no import
    // may appear in the record.
    EXPECT_EQ(tokenCalls().find("SKF_ImportSessionKey"), std::string::npos) << tokenCalls();
}

TEST_F(EnvelopeTest, LengthQueriesTouchNoDeviceAndSmallBuffersAreRefused) {
    Bytes env;
    ASSERT_EQ(encode(SAF_SM2_EncodeEnvelopedData, encCert("TEVO_SM2"), kSm4Ecb, data_, &env), SAR_Ok);
    const std::string &n = name("TEVO_SM2");
    // The envelope is built before recording starts, so the empty record below speaks for the
    // length query alone.
    recordCalls();
    SGD_UINT32 len = 0;
    ASSERT_EQ(SAF_SM2_DecodeEnvelopedData(h_, u(n), n.size(), 1, u8(env), env.size(), nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, env.size());
    EXPECT_EQ(tokenCalls(), "");
    // The buffer is one byte short, 999 for 1000 bytes of plaintext. The call fails but sets len
    // to 1000, so a caller can try again with the right room.
    Bytes out(data_.size() - 1);
    len = static_cast<SGD_UINT32>(out.size());
    EXPECT_EQ(SAF_SM2_DecodeEnvelopedData(h_, u(n), n.size(), 1, u8(env), env.size(), out.data(), &len),
              SAR_IndataErr);
    EXPECT_EQ(len, data_.size());
    // The encoder's too-small buffer.
    const Bytes cert = encCert("TEVO_SM2");
    Bytes small(100);
    len = 100;
    EXPECT_EQ(SAF_SM2_EncodeEnvelopedData(h_, u8(data_), data_.size(), u8(cert), cert.size(), kSm4Ecb, small.data(),
                                          &len),
              SAR_IndataErr);
    // After a refusal the encoder reports a length between the data size and the bound that a
    // query with a null buffer gives. It is thus closer to the real size than that bound.
    EXPECT_GT(len, data_.size());
    EXPECT_LT(len, data_.size() + cert.size() + 4096);
}

// ---- CMS ------------------------------------------------------------------

TEST_F(EnvelopeTest, CmsRsaEnvelopesAreTripleDesAndOpenWithOpenSslAndOnTheToken) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    Bytes env, plain;
    // SM4 is asked for, but a CMS envelope for an RSA key comes out as triple DES. This holds for
    // TEVO_RSA too, where the PKCS#7 encoder does use SM4.
    ASSERT_EQ(cmsEncode(encCert("TEVO_RSA"), kRsa, kSm4Cbc, data_, &env), SAR_Ok) << env_->logText();
    const std::string parsed = asn1parse(env);
    EXPECT_NE(parsed.find("des-ede3-cbc"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("[HEX DUMP]:" ), std::string::npos);
    const auto ski = container("TEVO_RSA").encCert->subjectKeyId();
    ASSERT_TRUE(ski);
    // The recipient is named by its key identifier ([0] IMPLICIT).
    const unsigned char *p = env.data();
    // d2i moves the pointer it is given, so it works on p and not on the vector's own pointer.
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(env.size()));
    ASSERT_NE(cms, nullptr);
    // The list is borrowed from cms and must not be freed separately. The same goes for keyid
    // below, which is why it is compared before CMS_ContentInfo_free.
    STACK_OF(CMS_RecipientInfo) *ris = CMS_get0_RecipientInfos(cms);
    ASSERT_EQ(sk_CMS_RecipientInfo_num(ris), 1);
    // It starts as null because OpenSSL fills it only for a recipient named by key identifier. The
    // check after the call therefore tells the two ways of naming apart.
    ASN1_OCTET_STRING *keyid = nullptr;
    ASSERT_EQ(CMS_RecipientInfo_ktri_get0_signer_id(sk_CMS_RecipientInfo_value(ris, 0), &keyid, nullptr, nullptr), 1);
    ASSERT_NE(keyid, nullptr);
    EXPECT_EQ(Bytes(keyid->data, keyid->data + keyid->length), *ski);
    CMS_ContentInfo_free(cms);
    EXPECT_EQ(opensslDecrypt("cms", "TEVO_RSA", env), data_);
    EXPECT_EQ(cmsDecode("TEVO_RSA", env, &plain), SAR_Ok) << env_->logText();
    EXPECT_EQ(plain, data_);
}

TEST_F(EnvelopeTest, OpenSslCmsEnvelopesOpenOnTheToken) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    for (const char *c : {"TEVO_RSA", "TEVO_RSA1024"}) {
        SCOPED_TRACE(c);
        Bytes plain;
        // The -keyid switch makes OpenSSL name the recipient by key identifier, the only way this
        // decoder accepts.
        EXPECT_EQ(cmsDecode(c, opensslEncrypt("cms", "-des3 -keyid", c), &plain), SAR_Ok) << env_->logText();
        EXPECT_EQ(plain, data_);
    }
    Bytes plain;
    // Recipients by issuer and serial number are not of this form.
    EXPECT_EQ(cmsDecode("TEVO_RSA", opensslEncrypt("cms", "-des3", "TEVO_RSA"), &plain), kCmsParseErr);
    // AES-128 parses, but has no identifier the device takes.
    EXPECT_EQ(cmsDecode("TEVO_RSA", opensslEncrypt("cms", "-aes128 -keyid", "TEVO_RSA"), &plain),
              SAR_EnvelopedDataDecodeErr);
    // The log shows how far the AES envelope got: it was parsed, and the failure came when the
    // symmetric key object was to be created.
    EXPECT_NE(env_->logText().find("S_SAF_CreateSymmKeyObj"), std::string::npos);
}

TEST_F(EnvelopeTest, CmsSm2EnvelopesRoundTripAndOpenWithOpenSsl) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    // In contrast to the RSA recipient, an SM2 recipient gets the cipher that was asked for, so
    // both are tried.
    struct Case {
        SGD_UINT32 alg;
        const char *oid;
        const EVP_CIPHER *cipher;
    } cases[] = {
        {kSm4Cbc, "1.2.156.10197.1.104", EVP_sm4_cbc()},
        {kDes3Cbc, "1.2.840.113549.3.7", EVP_des_ede3_cbc()},
    };
    const auto ski = container("TEVO_SM2").encCert->subjectKeyId();
    ASSERT_TRUE(ski);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alg);
        Bytes env, plain;
        ASSERT_EQ(cmsEncode(encCert("TEVO_SM2"), kSm2, c.alg, data_, &env), SAR_Ok) << env_->logText();
        asn1parse(env);  // OpenSSL reads it as DER
        // SEQUENCE { OID, [0] { SEQUENCE { 2, SET { SEQUENCE { 2, [0] keyid, { OID, NULL }, key } },
        //                                  SEQUENCE { OID, SEQUENCE { OID, iv }, [0] cipher } } } }
        der::Cursor top(env.data(), env.size()), ci, x, body, set, ri, alg, data, ivs;
        der::Tlv t, ver, rver, keyid, ek, dataOid, symmOid, iv, cipher, null;
        // The walk is written out here because view() expects an issuer and serial number where
        // this form has a [0] key identifier. The atEnd() checks also show that there is one
        // recipient and that nothing follows the encrypted content.
        ASSERT_TRUE(top.enter(0x30, &ci) && top.atEnd() && ci.expect(0x06, &t) && ci.enter(0xA0, &x) &&
                    x.enter(0x30, &body) && body.expect(0x02, &ver) && body.enter(0x31, &set) &&
                    set.enter(0x30, &ri) && set.atEnd() && ri.expect(0x02, &rver) && ri.expect(0x80, &keyid) &&
                    ri.enter(0x30, &alg) && alg.expect(0x06, &symmOid) && alg.expect(0x05, &null) &&
                    ri.expect(0x04, &ek) && ri.atEnd() && body.enter(0x30, &data) && body.atEnd());
        EXPECT_EQ(oidOf(t), "1.2.156.10197.6.1.4.2.3");
        // Both versions are 2, the CMS value for recipients named by key identifier, where the GM
        // form above has 1.
        EXPECT_EQ(smallInt(ver), 2);
        EXPECT_EQ(smallInt(rver), 2);
        EXPECT_EQ(oidOf(symmOid), "1.2.156.10197.1.301.3");
        EXPECT_EQ(Bytes(keyid.value, keyid.value + keyid.length), *ski);
        // symmOid is reused here for the content cipher, so the check of the key algorithm has to
        // come before this line.
        ASSERT_TRUE(data.expect(0x06, &dataOid) && data.enter(0x30, &ivs) && ivs.expect(0x06, &symmOid) &&
                    ivs.expect(0x04, &iv) && data.expect(0x80, &cipher) && data.atEnd());
        EXPECT_EQ(oidOf(dataOid), "1.2.156.10197.6.1.4.2.1");
        EXPECT_EQ(oidOf(symmOid), c.oid);
        // The encrypted key is opened with OpenSSL alone, so the content is proved correct before
        // the token's decoder is tried.
        const Bytes key = pkeyDecrypt(encKey("TEVO_SM2"), Bytes(ek.value, ek.value + ek.length), -1);
        EXPECT_EQ(cipherDecrypt(c.cipher, key, Bytes(iv.value, iv.value + iv.length),
                                Bytes(cipher.value, cipher.value + cipher.length)),
                  data_);
        EXPECT_EQ(cmsDecode("TEVO_SM2", env, &plain), SAR_Ok) << env_->logText();
        EXPECT_EQ(plain, data_);
    }
}

TEST_F(EnvelopeTest, CmsEncodersAndDecoderRefusals) {
    Bytes env, plain;
    // A certificate without a subject key identifier.
    tevo::pki::CertOptions o;
    // The recipient is named by this identifier, so without it the encoder has nothing to write
    // and must refuse.
    o.subjectKeyId = false;
    const auto &store = env_->store;
    // The certificate is issued for the container's own encryption key. The missing identifier is
    // therefore the reason for the refusal, and not a foreign key.
    const Bytes noSki =
        tevo::pki::issue(encKey("TEVO_RSA"), store.rsaChain.ca, store.rsaChain.caKey, o).der();
    EXPECT_EQ(cmsEncode(noSki, kRsa, kDes3Cbc, data_, &env), 0xFFFFFFFFu);
    const Bytes noSkiSm2 =
        tevo::pki::issue(encKey("TEVO_SM2"), store.sm2Chain.ca, store.sm2Chain.caKey, o).der();
    EXPECT_EQ(cmsEncode(noSkiSm2, kSm2, kSm4Cbc, data_, &env), 0xFFFFFFFFu);
    // The certificate is the one that works with kSm2, so it is the key algorithm 0x00020800 that
    // is refused. The result is -1 seen as an unsigned number.
    EXPECT_EQ(cmsEncode(encCert("TEVO_SM2"), 0x00020800, kSm4Cbc, data_, &env), 0xFFFFFFFFu);
    // A PKCS#7 envelope (recipient by issuer and serial) is not a CMS one.
    ASSERT_EQ(encode(SAF_Pkcs7_EncodeEnvelopedData, encCert("TEVO_RSA"), kDes3Cbc, data_, &env), SAR_Ok);
    EXPECT_EQ(cmsDecode("TEVO_RSA", env, &plain), kCmsParseErr);
    // A length query of the decoder opens the envelope and reports the plaintext's length.
    ASSERT_EQ(cmsEncode(encCert("TEVO_SM2"), kSm2, kSm4Cbc, data_, &env), SAR_Ok);
    const std::string &n = name("TEVO_SM2");
    SGD_UINT32 len = 0;
    ASSERT_EQ(SAF_Ext_CMS_DecodeEnvelopedData(h_, u(n), n.size(), u8(env), env.size(), nullptr, &len), SAR_Ok);
    // The answer is the exact 1000 bytes, unlike the PKCS#7 and GM decoders, whose query returns
    // the envelope's length.
    EXPECT_EQ(len, data_.size());
    // One missing byte is enough for a refusal, because the outer length then promises more than
    // the input holds.
    Bytes truncated(env.begin(), env.end() - 1);
    EXPECT_EQ(cmsDecode("TEVO_SM2", truncated, &plain), kCmsParseErr);
}

}  // namespace
