/*
 * Runs addTimestampToken against a test authority and checks both ends: the request that arrived
 * and the attribute left in the signer info. The fixture points the handle's tsp settings at that
 * authority, and the tests then vary the digest, the switch, the credentials or the authority's
 * mode. What gets stamped is the signer info's enc_digest, so it has to be filled before the call.
 * Failed calls are checked by their code, by the absence of an unauthenticated attribute or of a
 * request, and by the text in the client log.
 */
#include "services/timestamp/rfc3161_attribute.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "saf.h"
#include "support/test_env.h"
#include "tsa/test_tsa.h"

namespace tevo::services::timestamp {
namespace {

using pki::Bytes;
using test::TsaMode;

// The buffer starts at OpenSSL's largest digest size and is cut to the length written, for example
// from 64 bytes to 32 for SHA-256.
Bytes digestOf(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr), 1);
    out.resize(n);
    return out;
}

// The attribute stack stays null until a first attribute is added, so null counts as zero.
int count(const STACK_OF(X509_ATTRIBUTE) *attrs) { return attrs ? sk_X509_ATTRIBUTE_num(attrs) : 0; }

// Owns the OpenSSL object for one scope. It must not be copied, because both copies would free the
// same pointer.
struct SignerInfo {
    PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
    ~SignerInfo() { PKCS7_SIGNER_INFO_free(si); }
};

// The token of the attribute, or nothing.
std::optional<Bytes> tokenOf(PKCS7_SIGNER_INFO *si) {
    // The lookup reads the unauthenticated attributes and returns a pointer that still belongs to
    // the signer info, which is why the bytes are copied out below.
    const ASN1_TYPE *t = PKCS7_get_attribute(si, NID_id_smime_aa_timeStampToken);
    if (!t) return std::nullopt;
    // For a SEQUENCE, ASN1_TYPE keeps the whole encoding with its tag and length, so the copied
    // bytes form a complete DER token.
    EXPECT_EQ(t->type, V_ASN1_SEQUENCE);
    return Bytes(t->value.sequence->data, t->value.sequence->data + t->value.sequence->length);
}

struct ParsedRequest {
    std::string oid;
    // The -1 here and in certReq is no value a parsed field gives, so a request that failed to
    // parse cannot match the expectations. For paramType it also marks an absent parameter.
    int paramType = -1;
    Bytes hashed;
    int certReq = -1;
    bool nonce = false, policy = false, extensions = false;
    long version = 0;
};

ParsedRequest parse(const std::string &der) {
    ParsedRequest r;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    TS_REQ *req = d2i_TS_REQ(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(req, nullptr);
    if (!req) return r;
    // d2i moves p past what it consumed, so this equality shows that the body holds nothing after
    // the request.
    EXPECT_EQ(p, reinterpret_cast<const unsigned char *>(der.data()) + der.size());
    TS_MSG_IMPRINT *mi = TS_REQ_get_msg_imprint(req);
    char oid[80];
    // The last argument forces the dotted form, so the result can be compared with the numbers in
    // the test table, whatever names OpenSSL has for them.
    OBJ_obj2txt(oid, sizeof oid, TS_MSG_IMPRINT_get_algo(mi)->algorithm, 1);
    r.oid = oid;
    const ASN1_TYPE *param = TS_MSG_IMPRINT_get_algo(mi)->parameter;
    r.paramType = param ? param->type : -1;
    const ASN1_OCTET_STRING *m = TS_MSG_IMPRINT_get_msg(mi);
    r.hashed.assign(m->data, m->data + m->length);
    r.certReq = TS_REQ_get_cert_req(req);
    r.nonce = TS_REQ_get_nonce(req) != nullptr;
    r.policy = TS_REQ_get_policy_id(req) != nullptr;
    r.extensions = TS_REQ_get_exts(req) != nullptr;
    r.version = TS_REQ_get_version(req);
    TS_REQ_free(req);
    return r;
}

// Gives each test its own authority, handle and signer info, and a fresh data directory. The log
// paths are set again after the directory is made, so that logText finds the log under appData_.
class Rfc3161 : public ::testing::Test {
protected:
    void SetUp() override {
        appData_ = test::freshCommonAppData();
        log::resetPathsForTest();
        log::setDefaultPaths();
        h_.tsp.enabled = 1;
        h_.tsp.url = tsa_.wideUrl();
        signature_ = test::randomBytes(256, 11);
        setSignature(signature_);
    }
    // OpenSSL copies the bytes, so sig need not outlive the call. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void setSignature(const Bytes &sig) {
        ASSERT_EQ(ASN1_OCTET_STRING_set(si_.si->enc_digest, sig.data(), static_cast<int>(sig.size())), 1);
    }
    std::string logText() const { return test::readLog(appData_ + "/TEVO/log/tevo_client_saf.log"); }

    test::TestTsa tsa_;
    SafAppHandle h_;
    SignerInfo si_;
    Bytes signature_;
    std::string appData_;
};

// Each digest setting: the imprint the authority receives, and a token in the
// attribute that OpenSSL verifies over the signature bytes.
TEST_F(Rfc3161, TokenForEachDigestVerifiesOverTheSignature) {
    struct Case {
        const char *name;
        const EVP_MD *md;
        const char *oid;
    } cases[] = {
        {"sha256", EVP_sha256(), "2.16.840.1.101.3.4.2.1"},
        {"sha1", EVP_sha1(), "1.3.14.3.2.26"},
        {"sha512", EVP_sha512(), "2.16.840.1.101.3.4.2.3"},
        {"sm3", EVP_sm3(), "1.2.156.10197.1.401"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new signer info for each digest keeps the attribute count below at one. Reusing si_
        // would mix the tokens of several rounds.
        SignerInfo si;
        ASSERT_EQ(ASN1_OCTET_STRING_set(si.si->enc_digest, signature_.data(), static_cast<int>(signature_.size())), 1);
        h_.tsp.digestAlg = c.name;
        ASSERT_EQ(addTimestampToken(h_, si.si), SAR_Ok) << logText();

        const test::HttpRequest got = tsa_.requests().back();
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.target, "/tsa");
#if defined(_WIN32)
        // WinHTTP sends the header it is given in its own form, a space after the colon.
        EXPECT_EQ(got.linesOf("Content-Type"), std::vector<std::string>{"Content-Type: application/timestamp-query;"});
#else
        EXPECT_EQ(got.linesOf("Content-Type"), std::vector<std::string>{"Content-Type:application/timestamp-query;"});
#endif
        const ParsedRequest req = parse(got.body);
        EXPECT_EQ(req.version, 1);
        EXPECT_EQ(req.oid, c.oid);
        // The digest algorithm must carry an explicit NULL parameter. An absent one would show up
        // as -1.
        EXPECT_EQ(req.paramType, V_ASN1_NULL);
        const Bytes imprint = digestOf(c.md, signature_);
        EXPECT_EQ(req.hashed, imprint);
        EXPECT_EQ(req.certReq, 1);
        // Without a nonce nothing random enters the request, and a later test relies on this when
        // it compares two request bodies byte for byte.
        EXPECT_FALSE(req.nonce);
        EXPECT_FALSE(req.policy);
        EXPECT_FALSE(req.extensions);

        const std::optional<Bytes> token = tokenOf(si.si);
        ASSERT_TRUE(token.has_value());
        std::string out;
        // The token is checked twice, against the digest computed here and against the signature
        // bytes themselves, so a wrong imprint cannot pass by matching only itself.
        EXPECT_TRUE(tsa_.verifyToken(*token, imprint, &out)) << out;
        EXPECT_TRUE(tsa_.verifyTokenOverData(*token, signature_, &out)) << out;
        EXPECT_EQ(count(si.si->unauth_attr), 1);
        EXPECT_EQ(count(si.si->auth_attr), 0);
    }
    EXPECT_EQ(tsa_.requests().size(), 4u);
}

// The attribute holds the token bytes exactly as the authority sent them.
TEST_F(Rfc3161, AttributeValueIsTheTokenAsSent) {
    ASSERT_EQ(addTimestampToken(h_, si_.si), SAR_Ok) << logText();
    const std::optional<Bytes> token = tokenOf(si_.si);
    ASSERT_TRUE(token.has_value());
    // The fields an encodable signer info needs, then a DER round trip: the
    // attribute's bytes come back as they went in.
    ASSERT_EQ(X509_ALGOR_set0(si_.si->digest_alg, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr), 1);
    ASSERT_EQ(X509_ALGOR_set0(si_.si->digest_enc_alg, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr), 1);
    ASSERT_EQ(ASN1_INTEGER_set(si_.si->issuer_and_serial->serial, 7), 1);
    ASSERT_EQ(ASN1_INTEGER_set(si_.si->version, 1), 1);
    // The first call only measures. The second writes and advances the pointer it is given, so p
    // is a separate variable and der.data() still marks the start.
    const int n = i2d_PKCS7_SIGNER_INFO(si_.si, nullptr);
    Bytes der(static_cast<size_t>(n));
    unsigned char *p = der.data();
    i2d_PKCS7_SIGNER_INFO(si_.si, &p);
    const unsigned char *q = der.data();
    PKCS7_SIGNER_INFO *back = d2i_PKCS7_SIGNER_INFO(nullptr, &q, n);
    ASSERT_NE(back, nullptr);
    // Both sides are optionals, so a lost attribute fails the comparison just as changed bytes
    // would.
    EXPECT_EQ(tokenOf(back), token);
    const unsigned char *t = token->data();
    PKCS7 *p7 = d2i_PKCS7(nullptr, &t, static_cast<long>(token->size()));
    ASSERT_NE(p7, nullptr);
    EXPECT_TRUE(PKCS7_type_is_signed(p7));
    PKCS7_free(p7);
    PKCS7_SIGNER_INFO_free(back);
}

// Only the value 1 is shown to switch timestamps on. Both 0 and 2 count as off, and off is a
// success that leaves the signer info untouched.
TEST_F(Rfc3161, SwitchedOffSendsNothing) {
    for (uint32_t enabled : {0u, 2u}) {
        h_.tsp.enabled = enabled;
        EXPECT_EQ(addTimestampToken(h_, si_.si), SAR_Ok);
    }
    EXPECT_TRUE(tsa_.requests().empty());
    EXPECT_EQ(count(si_.si->unauth_attr), 0);
}

// The user name and password are not part of the exchange.
TEST_F(Rfc3161, UserAndPasswordChangeNothingOnTheWire) {
    ASSERT_EQ(addTimestampToken(h_, si_.si), SAR_Ok);
    h_.tsp.userName = "tsa-user";
    h_.tsp.password = "tsa-secret-pw";
    SignerInfo second;
    // The second signer info stamps the same signature, so the credentials are the only difference
    // between the two requests.
    ASSERT_EQ(ASN1_OCTET_STRING_set(second.si->enc_digest, signature_.data(), static_cast<int>(signature_.size())), 1);
    ASSERT_EQ(addTimestampToken(h_, second.si), SAR_Ok);
    const auto reqs = tsa_.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, reqs[1].body);
    EXPECT_EQ(reqs[0].headerLines, reqs[1].headerLines);
    EXPECT_FALSE(reqs[1].header("Authorization").has_value());
    // Both the user name and the password begin with "tsa-", so one search per header line catches
    // either of them.
    for (const std::string &line : reqs[1].headerLines) EXPECT_EQ(line.find("tsa-"), std::string::npos) << line;
    EXPECT_EQ(reqs[1].body.find("tsa-secret-pw"), std::string::npos);
}

// What each kind of reply gives, under a library digest and under "sm3".
TEST_F(Rfc3161, UnusableRepliesFailWithTheirCodes) {
    // The two codes differ where the body is no timestamp reply at all: a library digest reports a
    // bad response, "sm3" a bad encoding. A rejection is well formed and gives the same code under
    // both. So does an oversized reply, which already fails as an exchange.
    struct Case {
        const char *what;
        TsaMode mode;
        uint32_t sha256Code;
        uint32_t sm3Code;
    } cases[] = {
        {"rejection without a token", TsaMode::Reject, SAR_TspResponseErr, SAR_TspResponseErr},
        {"404 with a page", TsaMode::NotFound, SAR_TspResponseErr, SAR_SignedDataEncodeErr},
        {"empty body", TsaMode::Empty, SAR_TspResponseErr, SAR_SignedDataEncodeErr},
        {"junk body", TsaMode::Junk, SAR_TspResponseErr, SAR_SignedDataEncodeErr},
        {"reply over 8192 bytes", TsaMode::Oversize, SAR_TspRequestErr, SAR_TspRequestErr},
    };
    for (const Case &c : cases) {
        tsa_.setMode(c.mode);
        for (const char *digest : {"sha256", "sm3"}) {
            SCOPED_TRACE(std::string(c.what) + " / " + digest);
            h_.tsp.digestAlg = digest;
            SignerInfo si;
            ASSERT_EQ(ASN1_OCTET_STRING_set(si.si->enc_digest, signature_.data(), static_cast<int>(signature_.size())),
                      1);
            EXPECT_EQ(addTimestampToken(h_, si.si), std::string(digest) == "sm3" ? c.sm3Code : c.sha256Code);
            EXPECT_EQ(count(si.si->unauth_attr), 0);
        }
    }
    // These lines name the step that gave up. The search covers the whole log of the loop, so it
    // shows that each step was reached, not which case reached it.
    EXPECT_NE(logText().find("s_saf_setSignInfo->d2i_TS_RESP\n"), std::string::npos);
    EXPECT_NE(logText().find("s_saf_setSignInfo->i2d_PKCS7!\n"), std::string::npos);
    EXPECT_NE(logText().find("s_saf_setSignInfo->xasn1_skip_tl asn1_sequence\n"), std::string::npos);
    EXPECT_NE(logText().find("s_saf_setSignInfo->xhttp_request -1\n"), std::string::npos);
}

TEST_F(Rfc3161, UnreachableOrSilentAuthorityFailsTheExchange) {
    // A short timeout keeps the silent authority from holding up the test.
    h_.tsp.timeout = 1;
    tsa_.setMode(TsaMode::NoAnswer);
    EXPECT_EQ(addTimestampToken(h_, si_.si), SAR_TspRequestErr);
    uint16_t closedPort = 0;
    {
        // The server lives only inside this block. Once it is destroyed its port has no listener,
        // which gives an address that refuses connections.
        test::HttpServer gone([](const test::HttpRequest &) { return test::HttpReply{}; });
        closedPort = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/tsa";
    // The characters are widened one by one, which is correct only because the URL is plain ASCII.
    h_.tsp.url.assign(url.begin(), url.end());
    EXPECT_EQ(addTimestampToken(h_, si_.si), SAR_TspRequestErr);
    EXPECT_EQ(count(si_.si->unauth_attr), 0);
}

// The empty name and "SM3x" show that neither a missing name nor one that merely starts like a
// known digest falls back to a default.
TEST_F(Rfc3161, UnknownDigestNameIsRefusedBeforeAnyRequest) {
    for (const char *name : {"nosuch", "", "SM3x"}) {
        h_.tsp.digestAlg = name;
        EXPECT_EQ(addTimestampToken(h_, si_.si), SAR_SignedDataEncodeErr) << name;
    }
    EXPECT_TRUE(tsa_.requests().empty());
    // The log prints the return value as unsigned 32-bit hex: 0xFFFFFFF6 is 2^32 - 10, so the call
    // returned -10.
    EXPECT_NE(logText().find("s_saf_setSignInfo, TEVO_Openssl_CreateTSPRequest rv = 0xFFFFFFF6\n"), std::string::npos);
}

}  // namespace
}  // namespace tevo::services::timestamp
