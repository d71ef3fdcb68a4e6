// The loopback time-stamping authority as a client sees it over HTTP: the
// token it grants verifies against its root (and for the data it was asked
// about only), and each of its failure modes answers as announced.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/ts.h>

#include <string>

#include "net/http_client.h"
#include "tsa/test_tsa.h"

namespace tevo::test {
namespace {

using pki::Bytes;

// 32 bytes is the size of a SHA-256 digest. A failure is recorded by EXPECT, and the helper still
// returns its buffer.
Bytes sha256(const Bytes &data) {
    Bytes md(32);
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha256(), nullptr), 1);
    return md;
}

// A DER TimeStampReq for the SHA-256 imprint, asking for the TSA certificate.
std::string timeStampRequest(const Bytes &imprint) {
    pki::OsslPtr<TS_REQ, TS_REQ_free> req(TS_REQ_new());
    pki::OsslPtr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> mi(TS_MSG_IMPRINT_new());
    pki::OsslPtr<X509_ALGOR, X509_ALGOR_free> alg(X509_ALGOR_new());
    // The setters for the algorithm, the message and the imprint copy what they are given, so each
    // smart pointer still frees its own object. Asking for the certificate matters because
    // verification is given just the root: the signing certificate has to come inside the token.
    pki::require(req && mi && alg && TS_REQ_set_version(req.get(), 1) == 1 &&
                     X509_ALGOR_set0(alg.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) == 1 &&
                     TS_MSG_IMPRINT_set_algo(mi.get(), alg.get()) == 1 &&
                     TS_MSG_IMPRINT_set_msg(mi.get(), const_cast<unsigned char *>(imprint.data()),
                                            static_cast<int>(imprint.size())) == 1 &&
                     TS_REQ_set_msg_imprint(req.get(), mi.get()) == 1 && TS_REQ_set_cert_req(req.get(), 1) == 1,
                 "TimeStampReq");
    // As usual for i2d, one call measures and the next writes through a pointer that it advances.
    const int n = i2d_TS_REQ(req.get(), nullptr);
    std::string der(static_cast<size_t>(n), '\0');
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    i2d_TS_REQ(req.get(), &p);
    return der;
}

ClientReply ask(const TestTsa &tsa, const std::string &requestDer) {
    ClientRequest req;
    req.method = "POST";
    req.target = "/tsa";
    req.headerLines = {"Content-Type: application/timestamp-query"};
    req.body = requestDer;
    return httpFetch(tsa.port(), req);
}

struct Parsed {
    // -1 lies outside the status values of the protocol, which start at 0 for granted, so it can
    // mark a body that did not parse.
    long status = -1;
    Bytes token;  // DER ContentInfo, empty when none
};

// Decoding reads one object from the front and does not check that the body ends there, which lets
// a padded reply parse. A body that does not decode leaves the defaults: status -1 and an empty
// token.
Parsed parseResp(const std::string &body) {
    Parsed out;
    const auto *p = reinterpret_cast<const unsigned char *>(body.data());
    pki::OsslPtr<TS_RESP, TS_RESP_free> resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(body.size())));
    if (!resp) return out;
    out.status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get())));
    // The token still belongs to resp, so it is encoded into our own bytes before resp is freed
    // and is not freed here.
    if (PKCS7 *token = TS_RESP_get_token(resp.get())) {
        const int n = i2d_PKCS7(token, nullptr);
        out.token.resize(static_cast<size_t>(n));
        unsigned char *q = out.token.data();
        i2d_PKCS7(token, &q);
    }
    return out;
}

// The genuine token is checked by imprint and by data, then again with other data both ways. The
// negative half shows that the verifier really compares the content and does not merely accept a
// good signature.
TEST(TestTsa, GrantsATokenThatVerifiesForItsDataOnly) {
    TestTsa tsa;
    const Bytes data = {'d', 'a', 't', 'a'};
    const Bytes imprint = sha256(data);
    const ClientReply reply = ask(tsa, timeStampRequest(imprint));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 200);
    const Parsed resp = parseResp(reply.body);
    EXPECT_EQ(resp.status, TS_STATUS_GRANTED);
    // Without a token the checks below would say nothing, so the test stops here.
    ASSERT_FALSE(resp.token.empty());
    std::string why;
    EXPECT_TRUE(tsa.verifyToken(resp.token, imprint, &why)) << why;
    EXPECT_TRUE(tsa.verifyTokenOverData(resp.token, data, &why)) << why;
    EXPECT_FALSE(tsa.verifyToken(resp.token, sha256({'o', 't', 'h', 'e', 'r'})));
    EXPECT_FALSE(tsa.verifyTokenOverData(resp.token, {'o', 't', 'h', 'e', 'r'}));

    const auto seen = tsa.requests();
    // One request in all: verifying tokens does not go back to the server.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/timestamp-query");
}

// One server serves all rows and the mode is switched between them, so this also shows that a mode
// leaves nothing behind. NoAnswer has no row, because each row needs an HTTP reply to inspect.
TEST(TestTsa, EachModeAnswersAsAnnounced) {
    TestTsa tsa;
    const std::string request = timeStampRequest(sha256({'x'}));
    struct Case {
        TsaMode mode;
        int http;
        long tsStatus;  // -1: the body is no TimeStampResp
        bool token;
    };
    // Reject and NotFound both lack a token but differ in form: a rejection parses as a response,
    // a page does not. Oversize is still a granted token, since its padding comes after the DER.
    const Case cases[] = {
        {TsaMode::Grant, 200, TS_STATUS_GRANTED, true},   {TsaMode::Reject, 200, TS_STATUS_REJECTION, false},
        {TsaMode::NotFound, 404, -1, false},              {TsaMode::Empty, 200, -1, false},
        {TsaMode::Junk, 200, -1, false},                  {TsaMode::Oversize, 200, TS_STATUS_GRANTED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        tsa.setMode(c.mode);
        const ClientReply reply = ask(tsa, request);
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.status, c.http);
        // Each body is parsed, even the 404 page, to show that it is not taken for a response.
        const Parsed resp = parseResp(reply.body);
        EXPECT_EQ(resp.status, c.tsStatus);
        EXPECT_EQ(!resp.token.empty(), c.token);
        if (c.mode == TsaMode::NotFound) {
            EXPECT_EQ(reply.body, kNotFoundPage);
        } else if (c.mode == TsaMode::Empty) {
            EXPECT_TRUE(reply.body.empty());
        } else if (c.mode == TsaMode::Oversize) {
            // Checks that the whole body arrived and was not cut at 8192 bytes on the way.
            EXPECT_GT(reply.body.size(), 8192u);
        }
    }
}

// Needs no server, as rejection() is static; the reply is parsed just as a client would parse it.
TEST(TestTsa, RejectionIsAWellFormedTimeStampResp) {
    const Bytes der = TestTsa::rejection();
    const Parsed resp = parseResp(std::string(der.begin(), der.end()));
    EXPECT_EQ(resp.status, TS_STATUS_REJECTION);
    EXPECT_TRUE(resp.token.empty());
}

}  // namespace
}  // namespace tevo::test
