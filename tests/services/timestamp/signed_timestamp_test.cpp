// Timestamps in signed messages end to end: switched on through SAF_Config,
// a message signed with the software token in each dialect, the token taken
// out of the message and checked by OpenSSL against the signature it stamps.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <optional>
#include <string>
#include <vector>

#include "services/signing/token_fixture.h"
#include "support/test_env.h"
#include "tsa/test_tsa.h"

namespace {

using saf_test::u;
using tevo::pki::Bytes;
using tevo::test::TsaMode;

constexpr SGD_UINT32 kSm3 = 1, kSha256 = 4;

struct Stamped {
    SGD_UINT32 rv = 0;
    Bytes signature;               // the SignerInfo's encryptedDigest
    std::optional<Bytes> token;    // its id-smime-aa-timeStampToken
    int unauthenticated = 0;       // number of unauthenticated attributes
};

Bytes digestOf(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr), 1);
    out.resize(n);
    return out;
}

class SignedTimestamp : public saf_test::TokenTest {
protected:
    void SetUp() override { start(); }

    void config(SGD_UINT32 type, const std::string &text) {
        ASSERT_EQ(SAF_Config(h_, type, const_cast<char *>(text.data()), static_cast<SGD_UINT32>(text.size())), SAR_Ok);
    }
    void config(SGD_UINT32 type, SGD_UINT32 value) { ASSERT_EQ(SAF_Config(h_, type, &value, sizeof value), SAR_Ok); }
    void switchOn(const std::string &url) {
        config(SAF_SET_TSP_ENABLE, 1);
        config(SAF_SET_TSP_URL, url);
    }

    // Signs `data_` in either dialect and reads the signer info back from
    // the message (a GM message is rewritten to the PKCS#7 OIDs first).
    Stamped sign(bool sm2) {
        const std::string plain = sm2 ? "TEVO_SM2" : "TEVO_RSA";
        const std::string &n = name(plain);
        Bytes cert = container(plain).signCert.der();
        Bytes out(cert.size() + data_.size() + 12288);
        SGD_UINT32 len = static_cast<SGD_UINT32>(out.size());
        Stamped s;
        s.rv = sm2 ? SAF_SM2_EncodeSignedData(h_, u(n), n.size(), 2, cert.data(), cert.size(), kSm3, data_.data(),
                                              data_.size(), out.data(), &len)
                   : SAF_Pkcs7_EncodeSignedData(h_, u(n), n.size(), 2, cert.data(), cert.size(), kSha256,
                                                data_.data(), data_.size(), out.data(), &len);
        if (s.rv != SAR_Ok) return s;
        out.resize(len);
        if (sm2) {
            Bytes back(out.size() + 6);
            SGD_UINT32 backLen = static_cast<SGD_UINT32>(back.size());
            EXPECT_EQ(SAF_Ext_ReplaceSM2Pkcs7SignedOID(0, out.data(), len, back.data(), &backLen), SAR_Ok);
            back.resize(backLen);
            out = back;
        }
        const unsigned char *p = out.data();
        PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(out.size()));
        EXPECT_NE(p7, nullptr);
        if (!p7) return s;
        PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
        s.signature.assign(si->enc_digest->data, si->enc_digest->data + si->enc_digest->length);
        s.unauthenticated = si->unauth_attr ? sk_X509_ATTRIBUTE_num(si->unauth_attr) : 0;
        if (const ASN1_TYPE *t = PKCS7_get_attribute(si, NID_id_smime_aa_timeStampToken)) {
            EXPECT_EQ(t->type, V_ASN1_SEQUENCE);
            s.token = Bytes(t->value.sequence->data, t->value.sequence->data + t->value.sequence->length);
        }
        PKCS7_free(p7);
        return s;
    }

    tevo::test::TestTsa tsa_;
    Bytes data_ = tevo::test::randomBytes(500, 3);
};

TEST_F(SignedTimestamp, OffByDefault) {
    for (bool sm2 : {false, true}) {
        const Stamped s = sign(sm2);
        ASSERT_EQ(s.rv, SAR_Ok) << env_->logText();
        EXPECT_EQ(s.unauthenticated, 0);
    }
    EXPECT_TRUE(tsa_.requests().empty());
}

// Both dialects under the default digest (SHA-256) and under "sm3": the
// token stamps the signature bytes, and OpenSSL verifies it.
TEST_F(SignedTimestamp, EachDialectCarriesAVerifyingToken) {
    switchOn(tsa_.url());
    for (const char *digest : {"sha256", "sm3"}) {
        if (std::string(digest) == "sm3") config(SAF_SET_TSP_DIGEST_ALG, "sm3");
        for (bool sm2 : {false, true}) {
            SCOPED_TRACE(std::string(digest) + (sm2 ? " / GM" : " / PKCS#7"));
            const Stamped s = sign(sm2);
            ASSERT_EQ(s.rv, SAR_Ok) << env_->logText();
            ASSERT_TRUE(s.token.has_value());
            EXPECT_EQ(s.unauthenticated, 1);
            const Bytes imprint = digestOf(std::string(digest) == "sm3" ? EVP_sm3() : EVP_sha256(), s.signature);
            std::string out;
            EXPECT_TRUE(tsa_.verifyToken(*s.token, imprint, &out)) << out;
            EXPECT_TRUE(tsa_.verifyTokenOverData(*s.token, s.signature, &out)) << out;
        }
    }
    EXPECT_EQ(tsa_.requests().size(), 4u);
}

// Failures of the timestamp fail the whole signing operation with its code.
TEST_F(SignedTimestamp, TimestampFailuresFailTheSigning) {
    switchOn(tsa_.url());
    config(SAF_SET_TSP_TIMEOUT, 1);
    struct Case {
        TsaMode mode;
        SGD_UINT32 code;
    } cases[] = {
        {TsaMode::Reject, SAR_TspResponseErr},
        {TsaMode::NotFound, SAR_TspResponseErr},
        {TsaMode::NoAnswer, SAR_TspRequestErr},
    };
    for (const Case &c : cases) {
        tsa_.setMode(c.mode);
        for (bool sm2 : {false, true}) EXPECT_EQ(sign(sm2).rv, c.code) << static_cast<int>(c.mode) << sm2;
    }
    config(SAF_SET_TSP_URL, "http://127.0.0.1:1/tsa");  // nothing listens there
    EXPECT_EQ(sign(false).rv, SAR_TspRequestErr);
    EXPECT_NE(env_->logText().find("s_saf_setSignInfo->xhttp_request -1"), std::string::npos);
}

}  // namespace
