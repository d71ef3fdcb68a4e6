// Signed messages over the software token: what the encoders make is
// checked by OpenSSL (its cms and smime commands for PKCS#7, its SM2
// verification for the GM dialect), and what OpenSSL makes is read back.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "services/messages/message_peer.h"
#include "services/signing/token_fixture.h"
#include "support/test_env.h"

namespace {

using msg_peer::Bytes;
using saf_test::u;
using tevo::pki::Certificate;
using tevo::pki::Key;

// Digest codes as the SAF calls take and return them. The OIDs below name the same digests in the
// dotted form that signerDigestOid gives, so a test can check the code and the encoded message
// separately.
constexpr SGD_UINT32 kSm3 = 1, kSha1 = 2, kSha256 = 4;
constexpr char kOidSha1[] = "1.3.14.3.2.26";
constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";
// OBJECT IDENTIFIER 1.2.156.10197.6.1.4.2.2, whole.
const Bytes kGmSignedOid = {0x06, 0x0A, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x02};

// der is emptied unless rv is SAR_Ok, so a refused call cannot leave bytes that look like a
// message.
struct Encoded {
    SGD_UINT32 rv = 0;
    Bytes der;
};

struct Decoded {
    SGD_UINT32 rv = 0;
    Bytes cert;
    SGD_UINT32 alg = 0;
    Bytes data;
    Bytes sig;
};

// A chain of the given certificates (count may claim more than given).
struct Chain {
    // list keeps raw pointers into the buffers of certs, so the two have to live together. A
    // copied Chain would still point at the bytes of the one it was copied from.
    std::vector<Bytes> certs;
    CertChainList list{};
    explicit Chain(std::vector<Bytes> c, uint32_t count) : certs(std::move(c)) {
        // The claimed count is stored unchecked so that a test can pass a wrong one, such as 65
        // with a single entry filled. The loop below is bounded by what was given and by the array
        // size, and unfilled entries stay zero from list{}.
        list.certCount = count;
        for (size_t i = 0; i < certs.size() && i < SAF_MAX_CHAIN_CERTS; ++i) {
            list.certificate[i] = certs[i].data();
            list.certificateLen[i] = static_cast<SGD_UINT32>(certs[i].size());
        }
    }
    // c is copied rather than moved, because its size is read in the same argument list and the
    // order of evaluation is not fixed.
    explicit Chain(std::vector<Bytes> c) : Chain(c, static_cast<uint32_t>(c.size())) {}
};

Decoded decode(bool sm2, Bytes msg) {
    Decoded d;
    // Certificate and content are both parts of the message, so neither can be longer than it and
    // msg.size() is enough for each. The lengths go in as capacities and come back as sizes, to
    // which the buffers are cut below.
    d.cert.resize(msg.size());
    d.data.resize(msg.size());
    d.sig.resize(8192);
    SGD_UINT32 certLen = d.cert.size(), dataLen = d.data.size(), sigLen = d.sig.size();
    d.rv = sm2 ? SAF_SM2_DecodeSignedData(nullptr, msg.data(), msg.size(), d.cert.data(), &certLen, &d.alg,
                                          d.data.data(), &dataLen, d.sig.data(), &sigLen)
               : SAF_Pkcs7_DecodeSignedData(nullptr, msg.data(), msg.size(), d.cert.data(), &certLen, &d.alg,
                                            d.data.data(), &dataLen, d.sig.data(), &sigLen);
    d.cert.resize(d.rv == SAR_Ok ? certLen : 0);
    d.data.resize(d.rv == SAR_Ok ? dataLen : 0);
    d.sig.resize(d.rv == SAR_Ok ? sigLen : 0);
    return d;
}
Bytes rewrite(SGD_UINT32 direction, Bytes in) {
    Bytes out(in.size() + 6);
    SGD_UINT32 len = out.size();
    // A failed rewrite marks the test as failed but does not stop it, so the caller still goes on
    // with whatever length came back.
    EXPECT_EQ(SAF_Ext_ReplaceSM2Pkcs7SignedOID(direction, in.data(), in.size(), out.data(), &len), SAR_Ok);
    out.resize(len);
    return out;
}

class MessagesTest : public saf_test::TokenTest {
protected:
    // Adds a 1024-bit RSA container to the first entry of the standard layout before the token is
    // started from it. The tests need that key size because the encoder chooses the digest
    // differently for it.
    void SetUp() override {
        auto layout = tevo::pki::standardLayout();
        tevo::pki::ContainerSpec rsa1024;
        rsa1024.name = "TEVO_RSA1024";
        rsa1024.type = tevo::pki::KeyType::Rsa;
        rsa1024.rsaBits = 1024;
        layout[0].containers.push_back(rsa1024);
        start(layout);
        dir_ = tevo::test::makeTempDir("msg");
    }
    Bytes cert(const std::string &plain) { return container(plain).signCert.der(); }
    // The public key is taken from the signer certificate, so a signature that verifies also shows
    // that the private key used belongs to the certificate in the message.
    Key signKey(const std::string &plain) { return container(plain).signCert.publicKey(); }

    // Runs either encoder with the same arguments. In these tests mode 0 puts the data in the
    // message and modes 1 and 2 leave it out; with mode 2 the PKCS#7 encoder is given a digest as
    // data, while the SM2 encoder is still given the data itself.
    Encoded encode(bool sm2, const std::string &plain, SGD_UINT32 alg, const Bytes &data, SGD_UINT32 mode = 0,
                   CertChainList *chain = nullptr) {
        const std::string &n = name(plain);
        Bytes c = cert(plain), d = data;
        Encoded e;
        // The first three terms equal the size the plain encoders announce in the length query
        // test. The rest is extra room for calls that pass a chain.
        e.der.resize(c.size() + d.size() + 12288 + 64 * 2048);
        SGD_UINT32 len = static_cast<SGD_UINT32>(e.der.size());
        e.rv = sm2 ? SAF_Ext_SM2_EncodeSignedData(h_, u(n), n.size(), 2, c.data(), c.size(), alg, chain, mode,
                                                  d.data(), d.size(), e.der.data(), &len)
                   : SAF_Ext_Pkcs7_EncodeSignedData(h_, u(n), n.size(), 2, c.data(), c.size(), alg, chain, mode,
                                                    d.data(), d.size(), e.der.data(), &len);
        e.der.resize(e.rv == SAR_Ok ? len : 0);
        return e;
    }
    std::string dir_;
};

// 300 bytes is 0x012C, so the content's OCTET STRING needs a two-byte long-form length (82 01 2C)
// and the elements around it are long form too.
const Bytes kData = tevo::test::randomBytes(300, 11);

// With TEVO_FUZZ_SEEDS_DIR set, the messages these tests make become seeds
// of the fuzz targets that read them (fuzz/corpus/<target>/).
void seed(const char *file, const Bytes &msg) {
    const char *dir = std::getenv("TEVO_FUZZ_SEEDS_DIR");
    // In an ordinary run the variable is unset and nothing is written. An empty message is
    // skipped, so a failed encode does not become a seed.
    if (!dir || msg.empty()) return;
    for (const char *target : {"signed_data_decode", "read_content_data", "signed_oid_rewrite"}) {
        const std::string d = std::string(dir) + "/" + target;
        tevo::test::runCommand("mkdir -p '" + d + "'");
        tevo::test::writeFile(d + "/" + file, std::string(msg.begin(), msg.end()));
    }
}

TEST_F(MessagesTest, LengthQueryAnnouncesWithoutTouchingTheDevice) {
    for (bool sm2 : {false, true}) {
        SCOPED_TRACE(sm2 ? "SM2" : "PKCS#7");
        const std::string plain = sm2 ? "TEVO_SM2" : "TEVO_RSA";
        // The lambda below has a parameter called n that hides this one, so the name is reached
        // there through n_.
        const std::string &n = name(plain), &n_ = n;
        Bytes c = cert(plain), d = kData;
        SGD_UINT32 len = 0;
        // Recording starts just before the query, so the empty call list checked below covers the
        // query alone.
        recordCalls();
        const SGD_UINT32 rv =
            sm2 ? SAF_SM2_EncodeSignedData(h_, u(n), n.size(), 2, c.data(), c.size(), kSm3, d.data(), d.size(),
                                           nullptr, &len)
                : SAF_Pkcs7_EncodeSignedData(h_, u(n), n.size(), 2, c.data(), c.size(), kSha256, d.data(), d.size(),
                                             nullptr, &len);
        EXPECT_EQ(rv, SAR_Ok);
        // The announced size is an upper bound computed from the input sizes, not the exact
        // message length. A caller has to use the length that the second call returns.
        EXPECT_EQ(len, c.size() + d.size() + 12288);
        EXPECT_EQ(tokenCalls(), "");
        // The message itself is shorter.  (SM2 signatures differ in length
        // from one signing to the next: the refusal of a small buffer is
        // checked against the length it reports.)
        Bytes buf(len);
        SGD_UINT32 got = len;
        auto call = [&](uint8_t *out, SGD_UINT32 *n) {
            return sm2 ? SAF_SM2_EncodeSignedData(h_, u(n_), n_.size(), 2, c.data(), c.size(), kSm3, d.data(),
                                                  d.size(), out, n)
                       : SAF_Pkcs7_EncodeSignedData(h_, u(n_), n_.size(), 2, c.data(), c.size(), kSha256, d.data(),
                                                    d.size(), out, n);
        };
        ASSERT_EQ(call(buf.data(), &got), SAR_Ok) << env_->logText();
        EXPECT_LT(got, len);
        // 100 bytes cannot hold the message, so the call fails but replaces the length with the
        // one it needed.
        SGD_UINT32 shortLen = 100;
        EXPECT_EQ(call(buf.data(), &shortLen), SAR_IndataErr);
        EXPECT_GT(shortLen, 100u);
        // The signature is a DER pair of integers, and each gains a leading zero byte when its top
        // bit is set. A second signing can therefore need up to two bytes more than a first one in
        // which neither had it.
        EXPECT_LE(shortLen, got + 2);
    }
    EXPECT_NE(env_->logText().find("S_SAF_Pkcs7_EncodeSignedData, *puiDerP7SignedDataLen = "), std::string::npos);
    EXPECT_NE(env_->logText().find("S_SAF_SM2_EncodeSignedData, *puiDerSignedDataLen = "), std::string::npos);
}

TEST_F(MessagesTest, RsaMessagesVerifyWithOpenSslAndTheDigestFollowsTheKey) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    // A row gives the digest asked for and the one expected in the message. The 1024-bit key ends
    // up with SHA-1 whether SHA-256 or SM3 was asked for, while TEVO_RSA keeps either SHA digest
    // and refuses SM3.
    struct Row {
        const char *container;
        SGD_UINT32 asked;
        SGD_UINT32 rv;
        SGD_UINT32 code;  // in the message
        const char *oid;
    } rows[] = {
        {"TEVO_RSA", kSha256, SAR_Ok, kSha256, kOidSha256},
        {"TEVO_RSA", kSha1, SAR_Ok, kSha1, kOidSha1},
        {"TEVO_RSA1024", kSha256, SAR_Ok, kSha1, kOidSha1},
        {"TEVO_RSA1024", kSm3, SAR_Ok, kSha1, kOidSha1},
        {"TEVO_RSA", kSm3, SAR_NotSupportYetErr, 0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.container) + " asked " + std::to_string(r.asked));
        const Encoded e = encode(false, r.container, r.asked, kData);
        ASSERT_EQ(e.rv, r.rv) << env_->logText();
        // A refused row has no message to inspect, so its return code is the whole check.
        if (r.rv != SAR_Ok) continue;
        EXPECT_EQ(msg_peer::signerDigestOid(e.der), r.oid);
        if (r.code == kSha256) seed("pkcs7_rsa_attached.der", e.der);
        EXPECT_TRUE(msg_peer::cmsVerifies(dir_, e.der, kData, false));
        EXPECT_TRUE(msg_peer::smimeVerifies(dir_, e.der, kData));
        const Decoded d = decode(false, e.der);
        ASSERT_EQ(d.rv, SAR_Ok);
        EXPECT_EQ(d.cert, cert(r.container));
        EXPECT_EQ(d.alg, r.code);
        EXPECT_EQ(d.data, kData);
        // These messages carry no signed attributes, so the signature covers the content directly
        // and can be checked against kData with the digest the decoder reported.
        EXPECT_TRUE(msg_peer::rsaVerifies(signKey(r.container), r.code == kSha1 ? EVP_sha1() : EVP_sha256(), kData,
                                          d.sig));
    }
}

TEST_F(MessagesTest, RsaDetachedMessagesVerifyOverTheOriginalData) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    const Bytes sha1 = msg_peer::digestOf(EVP_sha1(), kData);
    const Bytes sha256 = msg_peer::digestOf(EVP_sha256(), kData);
    // given is what the encoder receives: the data in mode 1, a finished digest in mode 2. The
    // 1024-bit row shows that the switch to SHA-1 does not apply when the caller has already
    // hashed the data.
    struct Row {
        const char *what;
        const char *container;
        SGD_UINT32 mode, alg;
        Bytes given;
        const char *oid;
    } rows[] = {
        {"mode 1, data", "TEVO_RSA", 1, kSha256, kData, kOidSha256},
        {"mode 2, 20-byte SHA-1 digest", "TEVO_RSA", 2, kSha1, sha1, kOidSha1},
        {"mode 2, 1024-bit key keeps the digest it is given", "TEVO_RSA1024", 2, kSha256, sha256, kOidSha256},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const Encoded e = encode(false, r.container, r.alg, r.given, r.mode);
        ASSERT_EQ(e.rv, SAR_Ok) << env_->logText();
        EXPECT_EQ(msg_peer::signerDigestOid(e.der), r.oid);
        if (r.mode == 1) seed("pkcs7_rsa_detached.der", e.der);
        // Verification runs over kData even in the mode 2 rows, where the encoder saw just the
        // digest. It would fail if the encoder had hashed that digest again.
        EXPECT_TRUE(msg_peer::cmsVerifies(dir_, e.der, kData, true));
        const Decoded d = decode(false, e.der);
        ASSERT_EQ(d.rv, SAR_Ok);
        // Decoding a detached message succeeds with a data length of zero, so callers have to
        // bring the content themselves.
        EXPECT_TRUE(d.data.empty());
    }
}

TEST_F(MessagesTest, ChainCertificatesFollowTheSignerInTheCallersOrder) {
    const auto &rsa = env_->store.rsaChain;
    const auto &sm2 = env_->store.sm2Chain;
    struct Row {
        const char *what;
        bool sm2;
        Chain chain;
        SGD_UINT32 rv;
        const char *logged;
        std::vector<Bytes> certsAfterSigner;
    } rows[] = {
        {"RSA ca, root", false, Chain({rsa.ca.der(), rsa.root.der()}), SAR_Ok, "", {rsa.ca.der(), rsa.root.der()}},
        {"RSA root, ca (not checked)", false, Chain({rsa.root.der(), rsa.ca.der()}), SAR_Ok, "",
         {rsa.root.der(), rsa.ca.der()}},
        {"RSA certCount 0", false, Chain({}), SAR_Ok, "", {}},
        {"RSA certCount 65", false, Chain({rsa.ca.der()}, 65), SAR_SignedDataEncodeErr, "certCount = 65", {}},
        {"RSA entry not a certificate", false, Chain({Bytes{1, 2, 3}}), SAR_CertEncodeErr, "ca cert decode error, i = 0",
         {}},
        {"GM ca, root", true, Chain({sm2.ca.der(), sm2.root.der()}), SAR_Ok, "", {sm2.ca.der(), sm2.root.der()}},
        {"GM root, ca", true, Chain({sm2.root.der(), sm2.ca.der()}), SAR_SignedDataEncodeErr,
         "TEVO_Openssl_VerifyCertSign usrCert", {}},
        {"GM ca, ca", true, Chain({sm2.ca.der(), sm2.ca.der()}), SAR_SignedDataEncodeErr,
         "TEVO_Openssl_VerifyCertSign certChainList->certificate[i-1]", {}},
        {"GM certCount 0", true, Chain({}), SAR_Ok, "", {}},
        {"GM certCount 65", true, Chain({sm2.ca.der()}, 65), SAR_SignedDataEncodeErr, "certCount = 65", {}},
    };
    // The GM encoder checks that each certificate is signed by the next. With root, ca the first
    // link fails, since the signer was issued by ca. With ca, ca the signer passes, but the second
    // link fails because ca was issued by root and not by itself. The RSA encoder keeps the given
    // order unchecked.
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Clearing first keeps a row from matching text logged by an earlier one, as both
        // certCount 65 rows look for the same words.
        env_->clearLog();
        const std::string plain = r.sm2 ? "TEVO_SM2" : "TEVO_RSA";
        const Encoded e = encode(r.sm2, plain, r.sm2 ? kSm3 : kSha256, kData, 0, &r.chain.list);
        ASSERT_EQ(e.rv, r.rv) << env_->logText();
        if (r.rv != SAR_Ok) {
            EXPECT_NE(env_->logText().find(r.logged), std::string::npos) << env_->logText();
            continue;
        }
        if (r.certsAfterSigner.size() == 2) seed(r.sm2 ? "gm_chain.der" : "pkcs7_chain.der", e.der);
        std::vector<Bytes> want{cert(plain)};
        want.insert(want.end(), r.certsAfterSigner.begin(), r.certsAfterSigner.end());
        // OpenSSL's PKCS#7 parser does not take the GM content type as signed data, so a GM
        // message is rewritten first. The comparison covers order as well as content, with the
        // signer's own certificate in front.
        EXPECT_EQ(msg_peer::certificatesOf(r.sm2 ? rewrite(0, e.der) : e.der), want);
    }
}

TEST_F(MessagesTest, Sm2MessageIsGmSignedDataReadableInBothDialects) {
    const std::string &n = name("TEVO_SM2");
    Bytes c = cert("TEVO_SM2"), d = kData;
    Bytes msg(c.size() + d.size() + 12288);
    SGD_UINT32 len = msg.size();
    ASSERT_EQ(SAF_SM2_EncodeSignedData(h_, u(n), n.size(), 2, c.data(), c.size(), kSm3, d.data(), d.size(),
                                       msg.data(), &len),
              SAR_Ok)
        << env_->logText();
    msg.resize(len);
    // SEQUENCE, its length (short or long form), then the GM signedData OID.
    ASSERT_EQ(msg.at(0), 0x30);
    // In long form the low seven bits of the second byte count the length bytes that follow. For a
    // header such as 30 82 hi lo that gives 2 + 2, so the OID starts at offset 4.
    const size_t oidAt = msg.at(1) < 0x80 ? 2 : 2 + (msg.at(1) & 0x7F);
    EXPECT_EQ(Bytes(msg.begin() + oidAt, msg.begin() + oidAt + kGmSignedOid.size()), kGmSignedOid);

    seed("gm_attached.der", msg);
    const Decoded gm = decode(true, msg);
    ASSERT_EQ(gm.rv, SAR_Ok) << env_->logText();
    EXPECT_EQ(gm.cert, c);
    EXPECT_EQ(gm.alg, kSm3);
    EXPECT_EQ(gm.data, kData);
    EXPECT_TRUE(msg_peer::sm2Verifies(signKey("TEVO_SM2"), kData, gm.sig));

    EXPECT_EQ(decode(false, msg).rv, SAR_SignedDataDecodeErr);
    // The signature covers the content and not the content type OIDs, so changing dialect leaves
    // it valid and every decoded part must come out equal.
    const Decoded p7 = decode(false, rewrite(0, msg));
    ASSERT_EQ(p7.rv, SAR_Ok);
    EXPECT_EQ(p7.cert, gm.cert);
    EXPECT_EQ(p7.alg, gm.alg);
    EXPECT_EQ(p7.data, gm.data);
    EXPECT_EQ(p7.sig, gm.sig);
    EXPECT_EQ(rewrite(1, rewrite(0, msg)), msg);
    // The SM2 reader refuses the PKCS#7 form.
    EXPECT_EQ(decode(true, rewrite(0, msg)).rv, SAR_SignedDataDecodeErr);
}

TEST_F(MessagesTest, Sm2DetachedModesSignTheDataItself) {
    // Unlike RSA mode 2, mode 2 here is given the data and not a digest. Both modes produce a
    // signature over kData and leave the content out of the message.
    for (SGD_UINT32 mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        const Encoded e = encode(true, "TEVO_SM2", kSm3, kData, mode);
        ASSERT_EQ(e.rv, SAR_Ok) << env_->logText();
        const Decoded d = decode(true, e.der);
        ASSERT_EQ(d.rv, SAR_Ok);
        EXPECT_TRUE(d.data.empty());
        EXPECT_TRUE(msg_peer::sm2Verifies(signKey("TEVO_SM2"), kData, d.sig));
    }
    EXPECT_EQ(encode(true, "TEVO_SM2", kSha256, kData).rv, SAR_NotSupportYetErr);
    // 3 is not a supported mode, and it gets the same code as an unsupported digest.
    EXPECT_EQ(encode(true, "TEVO_SM2", kSm3, kData, 3).rv, SAR_NotSupportYetErr);
    // The PKCS#7 encoder wants an RSA signer certificate.
    EXPECT_EQ(encode(false, "TEVO_SM2", kSha256, kData).rv, SAR_CertEncodeErr);
}

TEST_F(MessagesTest, ReadContentDataOfOurMessagesReportsNoAttributesAndWritesNothingElse) {
    const Encoded p7 = encode(false, "TEVO_RSA", kSha256, kData);
    const Encoded gm = encode(true, "TEVO_SM2", kSm3, kData);
    for (const Encoded *e : {&p7, &gm}) {
        ASSERT_EQ(e->rv, SAR_Ok);
        // Buffers and numbers start with recognisable values. Without signed attributes the call
        // sets has to 0 and must leave the rest as it was, so callers should look at has before
        // reading the other outputs.
        Bytes msg = e->der, attrs(300, 0xAB), md(64, 0xCD);
        SGD_UINT32 has = 7, alg = 77, attrsLen = 300, mdLen = 64;
        ASSERT_EQ(SAF_Ext_Pkcs7_ReadContentData(nullptr, msg.data(), msg.size(), &has, &alg, attrs.data(), &attrsLen,
                                                md.data(), &mdLen),
                  SAR_Ok);
        EXPECT_EQ(has, 0u);
        EXPECT_EQ(alg, 77u);
        EXPECT_EQ(attrsLen, 300u);
        EXPECT_EQ(mdLen, 64u);
        EXPECT_EQ(attrs, Bytes(300, 0xAB));
        EXPECT_EQ(md, Bytes(64, 0xCD));
    }
}

TEST(OpenSslMessages, SignedDataMadeByOpenSslIsRead) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    const std::string dir = tevo::test::makeTempDir("ossl");
    const Key key = Key::generateRsa(2048);
    tevo::pki::CertOptions o;
    o.subject = tevo::pki::Name::common("OpenSSL signer");
    const Certificate cert = tevo::pki::selfSigned(key, o);
    // With -noattr the signature covers the content itself; without it, OpenSSL signs a set of
    // attributes that includes the content's digest. -nosmimecap drops the capabilities attribute
    // and so keeps that set small.
    struct Row {
        const char *tool, *options;
        SGD_UINT32 alg;
        bool attributes;
    } rows[] = {
        {"cms", "-noattr -nodetach -md sha256", kSha256, false},
        {"cms", "-noattr -nodetach -md sha1", kSha1, false},
        {"smime", "-noattr -nodetach -md sha256", kSha256, false},
        {"cms", "-nodetach -nosmimecap -md sha256", kSha256, true},
        {"smime", "-nodetach -nosmimecap -md sha1", kSha1, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.tool) + " " + r.options);
        Bytes msg = msg_peer::opensslSign(dir, r.tool, key, cert, kData, r.options);
        ASSERT_FALSE(msg.empty());
        if (r.attributes) seed((std::string(r.tool) + "_with_attributes.der").c_str(), msg);
        const Decoded d = decode(false, msg);
        ASSERT_EQ(d.rv, SAR_Ok);
        EXPECT_EQ(d.cert, cert.der());
        EXPECT_EQ(d.alg, r.alg);
        EXPECT_EQ(d.data, kData);
        const EVP_MD *md = r.alg == kSha1 ? EVP_sha1() : EVP_sha256();

        Bytes attrs(256), digest(64);
        // has starts at 9 so that both expected results, 0 and 1, have to be written by the call.
        // The two lengths go in as buffer capacities.
        SGD_UINT32 has = 9, alg = 0, attrsLen = attrs.size(), mdLen = digest.size();
        ASSERT_EQ(SAF_Ext_Pkcs7_ReadContentData(nullptr, msg.data(), msg.size(), &has, &alg, attrs.data(), &attrsLen,
                                                digest.data(), &mdLen),
                  SAR_Ok);
        EXPECT_EQ(has, r.attributes ? 1u : 0u);
        // Without attributes there is no set or digest to examine, so the signature is checked
        // over the content and the row ends.
        if (!r.attributes) {
            EXPECT_TRUE(msg_peer::rsaVerifies(key, md, kData, d.sig));
            continue;
        }
        attrs.resize(attrsLen);
        digest.resize(mdLen);
        EXPECT_EQ(alg, r.alg);
        // Inside the message the attributes carry the tag A0, but the signature is computed over
        // them with the SET tag 31. The returned bytes must already have that tag or the check
        // below would fail.
        EXPECT_EQ(attrs.at(0), 0x31);  // the SET OF the signature covers
        EXPECT_TRUE(msg_peer::rsaVerifies(key, md, attrs, d.sig));
        // This closes the chain from signature to content: the signature covers the attributes,
        // and the digest among them has to match the data.
        EXPECT_EQ(digest, msg_peer::digestOf(md, kData));
        // Length queries and a buffer one byte short.
        SGD_UINT32 qa = 0, qm = 0;
        ASSERT_EQ(SAF_Ext_Pkcs7_ReadContentData(nullptr, msg.data(), msg.size(), &has, &alg, nullptr, &qa, nullptr,
                                                &qm),
                  SAR_Ok);
        EXPECT_EQ(qa, attrsLen);
        EXPECT_EQ(qm, mdLen);
        SGD_UINT32 shortMd = mdLen - 1;
        // The attributes are queried with a null buffer while the digest buffer is one byte short.
        // One short buffer fails the whole call, and the length it needed is still reported.
        EXPECT_EQ(SAF_Ext_Pkcs7_ReadContentData(nullptr, msg.data(), msg.size(), &has, &alg, nullptr, &qa,
                                                digest.data(), &shortMd),
                  SAR_IndataErr);
        EXPECT_EQ(shortMd, mdLen);
    }
}

TEST(OpenSslMessages, DecoderOutputsAreCheckedTogether) {
    TEVO_SKIP_WITHOUT_COMMAND_LINE_PEERS();
    const std::string dir = tevo::test::makeTempDir("ossl");
    const Key key = Key::generateRsa(2048);
    const Certificate cert = tevo::pki::selfSigned(key, {});
    Bytes msg = msg_peer::opensslSign(dir, "cms", key, cert, kData, "-noattr -nodetach -md sha256");
    ASSERT_FALSE(msg.empty());
    // Lengths only.
    SGD_UINT32 certLen = 0, alg = 0, dataLen = 0, sigLen = 0;
    // Null buffers with zero lengths make this a size query. The algorithm has no buffer to size,
    // so its code is returned already at this stage.
    ASSERT_EQ(SAF_Pkcs7_DecodeSignedData(nullptr, msg.data(), msg.size(), nullptr, &certLen, &alg, nullptr, &dataLen,
                                         nullptr, &sigLen),
              SAR_Ok);
    EXPECT_EQ(certLen, cert.der().size());
    EXPECT_EQ(dataLen, kData.size());
    // A 2048-bit RSA signature is 2048 / 8 = 256 bytes.
    EXPECT_EQ(sigLen, 256u);
    EXPECT_EQ(alg, kSha256);
    // A data buffer one byte short: nothing copied, every length reported.
    Bytes c(certLen, 0xAA), d(dataLen - 1, 0xBB), s(sigLen, 0xCC);
    // The certificate and signature buffers are large enough and only the data buffer is short.
    // That checks that the decoder compares the sizes before copying, so a caller does not get a
    // partly filled result.
    SGD_UINT32 cl = certLen, dl = dataLen - 1, sl = sigLen;
    EXPECT_EQ(SAF_Pkcs7_DecodeSignedData(nullptr, msg.data(), msg.size(), c.data(), &cl, &alg, d.data(), &dl,
                                         s.data(), &sl),
              SAR_IndataErr);
    EXPECT_EQ(cl, certLen);
    EXPECT_EQ(dl, dataLen);
    EXPECT_EQ(sl, sigLen);
    EXPECT_EQ(c, Bytes(certLen, 0xAA));
    EXPECT_EQ(s, Bytes(sigLen, 0xCC));
    // Not signed data, and no message at all.
    Bytes notSigned = cert.der();
    // A certificate is well-formed DER but not signed data, so it gets the decode error rather
    // than SAR_IndataErr.
    EXPECT_EQ(SAF_Pkcs7_DecodeSignedData(nullptr, notSigned.data(), notSigned.size(), nullptr, &cl, &alg, nullptr,
                                         &dl, nullptr, &sl),
              SAR_SignedDataDecodeErr);
    // The message itself is good, but it carries the PKCS#7 content types and the SM2 decoder
    // accepts the GM ones.
    EXPECT_EQ(SAF_SM2_DecodeSignedData(nullptr, msg.data(), msg.size(), nullptr, &cl, &alg, nullptr, &dl, nullptr,
                                       &sl),
              SAR_SignedDataDecodeErr);
    // A null message with a nonzero length is a bad argument, reported separately from a message
    // that cannot be decoded.
    EXPECT_EQ(SAF_Pkcs7_DecodeSignedData(nullptr, nullptr, 10, nullptr, &cl, &alg, nullptr, &dl, nullptr, &sl),
              SAR_IndataErr);
}

TEST(SignedMessageExports, DigestedDataIsNotSupported) {
    Bytes data(10, 1), out(100);
    SGD_UINT32 len = out.size();
    // The call gets data and an output buffer with room, so the refusal is not about sizes.
    EXPECT_EQ(SAF_Pkcs7_EncodeDigestedData(nullptr, kSha1, data.data(), data.size(), out.data(), &len),
              SAR_NotSupportYetErr);
}

}  // namespace
