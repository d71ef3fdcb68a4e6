// The loopback server against OpenSSL's client: what it records of a
// request, what it answers, and its TLS identity as a verifying client sees it.
#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"
#include "net/http_server.h"
#include "net/test_tls.h"

namespace tevo::test {
namespace {

// Status and reason stay at the HttpReply defaults, 200 and "OK", so a test changes them on the
// returned reply only where it needs others.
HttpReply textReply(const std::string &body) {
    HttpReply r;
    r.headerLines.push_back("Content-Type: text/plain");
    r.body = body;
    return r;
}

// Borrows HttpRequest::header for the client's reply, so reply headers are looked up by the same
// rules as request headers: case ignored, blanks dropped, first match taken.
std::optional<std::string> headerOf(const ClientReply &reply, const std::string &name) {
    HttpRequest asRequest;
    asRequest.headerLines = reply.headerLines;
    return asRequest.header(name);
}

TEST(HttpServer, RecordsTheRequestAndSendsTheHandlersReply) {
    HttpServer server([](const HttpRequest &req) {
        HttpReply r = textReply("got " + req.body);
        r.status = 201;
        r.reason = "Created";
        return r;
    });
    ClientRequest req;
    req.method = "POST";
    req.target = "/svc/a?b=c";
    req.headerLines = {"Content-Type: application/timestamp-query", "X-Twice: 1", "x-twice: 2"};
    // The length is explicit because the literal starts with a NUL, at which a plain C string
    // would end and leave the body empty. Two control bytes and " body" make 7.
    req.body = std::string("\x00\x01 body", 7);
    const ClientReply reply = httpFetch(server.port(), req);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "got " + req.body);
    EXPECT_EQ(headerOf(reply, "content-type"), "text/plain");
    // The handler sets no Content-Length, so this expects the server to add one that counts the
    // body's bytes, the NUL included.
    EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(reply.body.size()));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/svc/a?b=c");
    EXPECT_EQ(seen[0].version, "HTTP/1.1");
    EXPECT_EQ(seen[0].body, req.body);
    EXPECT_EQ(seen[0].header("CONTENT-TYPE"), "application/timestamp-query");
    // Both spellings match the name, and each line comes back with the case it was sent in.
    EXPECT_EQ(seen[0].linesOf("X-Twice"), (std::vector<std::string>{"X-Twice: 1", "x-twice: 2"}));
    EXPECT_FALSE(seen[0].header("Absent").has_value());
    EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpServer, AnswersRequestsInTurn) {
    // Declared before the server so that it outlives it: the handler holds a reference to n until
    // the server is destroyed.
    int n = 0;
    HttpServer server([&n](const HttpRequest &) { return textReply(std::to_string(++n)); });
    for (const char *want : {"1", "2", "3"}) {
        const ClientReply reply = httpFetch(server.port(), ClientRequest{});
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.body, want);
    }
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpServer, TlsIdentityVerifiesForItsNamesOnly) {
    const ServerTls tls = mintServerTls(kLoopbackNames);
    HttpServer server([](const HttpRequest &) { return textReply("over tls"); }, tls.identity);
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const ClientReply reply = httpFetch(server.port(), ClientRequest{}, ClientTls{tls.caPem, host});
        ASSERT_TRUE(reply.ok) << host << ": " << reply.error;
        EXPECT_EQ(reply.body, "over tls");
    }
    // Another name, or another root: the client's verification refuses it.
    EXPECT_FALSE(httpFetch(server.port(), ClientRequest{}, ClientTls{tls.caPem, "other.test"}).ok);
    // The second root issues for the same names, so only the trust anchor differs here; a refusal
    // cannot come from the host name.
    const ServerTls stranger = mintServerTls(kLoopbackNames);
    EXPECT_FALSE(httpFetch(server.port(), ClientRequest{}, ClientTls{stranger.caPem, "127.0.0.1"}).ok);
    // Four connections were attempted, but the two refused ones ended in the handshake, before a
    // request was sent.
    EXPECT_EQ(server.requests().size(), 2u);
}

// The failing connection goes first, so the good one after it shows that the server still accepts.
// Both count as connections, 2, while just the second leaves a request, 1.
TEST(HttpServer, TlsServerCountsAFailedHandshakeAndGoesOn) {
    const ServerTls tls = mintServerTls(kLoopbackNames);
    HttpServer server([](const HttpRequest &) { return textReply("fine"); }, tls.identity);
    // Plain HTTP to the TLS port: no reply, the connection counted.
    EXPECT_FALSE(httpFetch(server.port(), ClientRequest{}).ok);
    const ClientReply reply = httpFetch(server.port(), ClientRequest{}, ClientTls{tls.caPem});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tevo::test
