/*
 * Runs xhttp_request against local test servers and checks both sides: the request the server
 * recorded, and the result code, body and length the caller receives. Each test fills a Call,
 * passes it through request(), and compares the Result with what the server or proxy saw. The
 * later groups cover the choice of proxy and the trust and name checks of TLS. Proxy and
 * certificate settings come from the process environment, so the fixture clears them before each
 * test and a test sets what it needs before its requests.
 */
#include "platform/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_server.h"
#include "pki/test_pki.h"
#include "base/log.h"
#include "support/test_env.h"

namespace tevo::platform {
namespace {

using test::HttpReply;
using test::HttpRequest;
using test::HttpServer;

// Widens byte by byte, which is right for ASCII only; the URLs and proxy texts here are all ASCII.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// length starts at a marker value, so a test can tell a length that was written, even zero, from
// one left alone.
struct Result {
    int rc = 0;
    std::string body;
    uint32_t length = 0xDEADBEEF;
};

// The defaults describe a valid timestamp query sent by POST, so a test changes only the field it
// examines.
struct Call {
    // Being implicit lets a test write request({url}) with no named Call.
    Call(std::string u = {}) : url(std::move(u)) {}  // NOLINT: implicit on purpose
    std::string url;
    std::string body;
    uint32_t timeout = 5;
    uint32_t contentType = kHttpContentTimestampQuery;
    uint32_t method = kHttpMethodPost;
    // Borrowed: the string behind it must outlive the request.
    const char16_t *proxy = nullptr;
    uint32_t capacity = 8192;
};

// Performs one call with a buffer one byte longer than the capacity it reports. That extra byte
// holds 0xAA and must still do so afterwards, which catches a write past the end in every test
// that uses this helper.
Result request(const Call &c) {
    std::vector<uint8_t> buf(c.capacity + 1, 0xAA);
    Result r;
    const std::u16string url = wide(c.url);
    r.rc = xhttp_request(url.c_str(), reinterpret_cast<const uint8_t *>(c.body.data()),
                         static_cast<uint32_t>(c.body.size()), c.timeout, c.contentType, c.method, c.proxy, 0, 0, 0,
                         buf.data(), c.capacity, &r.length);
    // On failure length may still hold the marker, and copying that many bytes would run far past
    // the buffer.
    if (r.rc == kHttpOk) r.body.assign(reinterpret_cast<const char *>(buf.data()), r.length);
    // Nothing is written past the capacity.
    EXPECT_EQ(buf[c.capacity], 0xAA);
    return r;
}

// Sets only the body; status and reason stay at HttpReply's defaults.
HttpReply ok(const std::string &body) {
    HttpReply r;
    r.body = body;
    return r;
}

// The scheme is only text and need not match the server. The transport tests use this to send
// https to a plain server and http to a TLS one.
std::string base(const HttpServer &s, const char *scheme = "http") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(s.port());
}

class Http : public ::testing::Test {
protected:
    // The data directory comes first, then the log paths are reset and set again, so the log lands
    // in this test's own directory, where logText() looks for it. Variables set by an earlier test
    // stay in the process, as do those inherited from the shell; without the clearing they could
    // reroute requests or change which certificates are trusted.
    void SetUp() override {
        appData_ = test::freshCommonAppData();
        log::resetPathsForTest();
        log::setDefaultPaths();
        for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            ::unsetenv(v);
    }
    std::string logText() const { return test::readFile(appData_ + "/TEVO/log/tevo_client_saf.log"); }
    std::string appData_;
};

// What arrives for each content type: the one header in its exact form
// (none for code 0), the method, the target, the host and port, the user
// agent and the body; and the reply's body comes back whole.
TEST_F(Http, RequestArrivesAsBuiltForEveryContentType) {
    HttpServer server([](const HttpRequest &) { return ok("reply bytes \x01\x02"); });
    // The index is the content type code; null at 0 means that no header is expected.
    const char *types[] = {nullptr,
                           "application/json;",
                           "multipart/form-data;",
                           "application/x-www-form-urlencoded;",
                           "application/octet-stream;",
                           "text/html;",
                           "application/timestamp-query;"};
    // Binary body longer than the transport's 1024-byte Expect threshold.
    std::string body(3000, '\0');
    // 7 shares no factor with 256, so the pattern runs through every byte value, zero and line
    // breaks included. A body handled as text would be cut at its first byte, which is zero.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    for (uint32_t code = 0; code <= 6; ++code) {
        SCOPED_TRACE(code);
        Call c;
        c.url = base(server) + "/tsa/query?x=1";
        c.body = body;
        c.contentType = code;
        const Result r = request(c);
        ASSERT_EQ(r.rc, kHttpOk);
        EXPECT_EQ(r.body, std::string("reply bytes \x01\x02"));
        const HttpRequest got = server.requests().back();
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.target, "/tsa/query?x=1");
        EXPECT_EQ(got.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(got.header("User-Agent"), "Microsoft Internet Explorer");
        EXPECT_EQ(got.body, body);
        EXPECT_TRUE(got.linesOf("Expect").empty());
        // linesOf gives the raw lines, so this checks that there is exactly one header, with no
        // blank after the colon and with the trailing semicolon.
        if (types[code])
            EXPECT_EQ(got.linesOf("Content-Type"), std::vector<std::string>{std::string("Content-Type:") + types[code]});
        else
            EXPECT_TRUE(got.linesOf("Content-Type").empty());
    }
    EXPECT_EQ(server.requests().size(), 7u);
}

TEST_F(Http, MethodOneSendsGetEveryOtherPost) {
    HttpServer server([](const HttpRequest &) { return ok("x"); });
    // Unlike an unknown content type, an unknown method such as 7 is not refused; it is sent as
    // POST.
    for (uint32_t method : {0u, 1u, 2u, 7u}) {
        Call c;
        c.url = base(server) + "/m";
        c.method = method;
        ASSERT_EQ(request(c).rc, kHttpOk);
        EXPECT_EQ(server.requests().back().method, method == 1 ? "GET" : "POST") << method;
    }
}

// The status is not judged: an error page is delivered as the body.
TEST_F(Http, ErrorStatusDeliversItsBody) {
    HttpServer server([](const HttpRequest &) {
        HttpReply r;
        r.status = 404;
        r.reason = "Not Found";
        r.body = "<html>missing</html>";
        return r;
    });
    const Result r = request({base(server) + "/nothing"});
    EXPECT_EQ(r.rc, kHttpOk);
    EXPECT_EQ(r.body, "<html>missing</html>");
    EXPECT_EQ(r.length, r.body.size());
}

TEST_F(Http, EmptyBodyGivesLengthZero) {
    HttpServer server([](const HttpRequest &) { return ok(""); });
    const Result r = request({base(server) + "/e"});
    EXPECT_EQ(r.rc, kHttpOk);
    // The marker must be replaced by a real zero, so success with no body still writes the length.
    EXPECT_EQ(r.length, 0u);
}

TEST_F(Http, UrlWithoutSlashAsksForTheRoot) {
    HttpServer server([](const HttpRequest &) { return ok("root"); });
    // The second URL has no scheme either and is taken as plain http.
    for (const std::string &url : {base(server), "127.0.0.1:" + std::to_string(server.port())}) {
        const Result r = request({url});
        ASSERT_EQ(r.rc, kHttpOk) << url;
        EXPECT_EQ(server.requests().back().target, "/");
    }
}

// Paths are not held to a small fixed room: a 300-character one arrives whole.
TEST_F(Http, LongPathArrivesWhole) {
    HttpServer server([](const HttpRequest &) { return ok("p"); });
    const std::string path(300, 'p');
    ASSERT_EQ(request({base(server) + "/" + path}).rc, kHttpOk);
    EXPECT_EQ(server.requests().back().target, "/" + path);
}

TEST_F(Http, ResponseLongerThanTheCapacityIsRefused) {
    const std::string body(1000, 'b');
    HttpServer server([&](const HttpRequest &) { return ok(body); });
    Call c{base(server) + "/big"};
    // The capacity counts body bytes alone, with no terminator: 1000 bytes fail at 999 and fit
    // exactly at 1000.
    c.capacity = 999;
    const Result refused = request(c);
    EXPECT_EQ(refused.rc, kHttpFailed);
    EXPECT_EQ(refused.length, 0xDEADBEEFu);  // not written on failure
    c.capacity = 1000;
    const Result fits = request(c);
    EXPECT_EQ(fits.rc, kHttpOk);
    EXPECT_EQ(fits.body, body);
}

// Refused before any connection is made.
TEST_F(Http, RefusedWithoutConnecting) {
    // The server listens so that the final count means something: a request let through to its
    // port would show up there as a connection.
    HttpServer server([](const HttpRequest &) { return ok("x"); });
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char *what;
        std::string url;
        // The first two cases pair a good URL with a bad code and the others a bad URL with the
        // valid code 6, so each has a single reason to be refused.
        uint32_t contentType;
    } cases[] = {
        {"content type 7", base(server) + "/t", 7},
        {"content type 0xFFFFFFFF", base(server) + "/t", 0xFFFFFFFFu},
        {"host of 256 characters", "http://" + std::string(256, 'h') + "/t", 6},
        {"empty host", "http:///t", 6},
        {"user info in the host", "http://user@" + hostPort + "/t", 6},
        {"blank in the host", "http://127.0.0.1 x:" + std::to_string(server.port()) + "/t", 6},
        {"port not a number", "http://127.0.0.1:8o80/t", 6},
        {"port empty", "http://127.0.0.1:/t", 6},
        {"port 0", "http://127.0.0.1:0/t", 6},
        {"port above 65535", "http://127.0.0.1:65536/t", 6},
        {"IPv6 literal not closed", "http://[::1/t", 6},
        {"text after an IPv6 literal", "http://[::1]x/t", 6},
        {"path of 2048 characters", base(server) + "/" + std::string(2048, 'p'), 6},
        {"line break in the path", base(server) + "/a\r\nX-Injected: 1", 6},
    };
    for (const Case &k : cases) {
        Call c{k.url};
        c.contentType = k.contentType;
        EXPECT_EQ(request(c).rc, kHttpFailed) << k.what;
    }
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(Http, UnsupportedContentTypeIsLogged) {
    // No server is needed, because the content type is checked before any connection is made.
    Call c{"http://127.0.0.1:9/t"};
    c.contentType = 7;
    EXPECT_EQ(request(c).rc, kHttpFailed);
    EXPECT_NE(logText().find("xhttp_request->unsupport content type 7\n"), std::string::npos) << logText();
}

TEST_F(Http, SilentServerTimesOut) {
    HttpServer server([](const HttpRequest &) {
        HttpReply r;
        r.noAnswer = true;
        return r;
    });
    Call c{base(server) + "/slow"};
    c.timeout = 1;
    EXPECT_EQ(request(c).rc, kHttpFailed);
    // The request did arrive, and only once: the failure comes from waiting for the reply, not
    // from connecting, and nothing is sent again.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Http, NothingListeningFails) {
    // A port that was just in use and is now closed.
    uint16_t port = 0;
    {
        HttpServer gone([](const HttpRequest &) { return ok(""); });
        port = gone.port();
    }
    EXPECT_EQ(request({"http://127.0.0.1:" + std::to_string(port) + "/t"}).rc, kHttpFailed);
}

// ---- proxies ---------------------------------------------------------------

// A named proxy receives the request in absolute form; without a port the
// URL's port is 80 for http and 443 for https.
TEST_F(Http, NamedProxyCarriesTheRequestWithDefaultPorts) {
    // Refusing CONNECT ends an https request at the tunnel, so its target can be checked without
    // any TLS behind the proxy.
    HttpServer proxy([](const HttpRequest &req) {
        if (req.method == "CONNECT") {
            HttpReply r;
            r.status = 403;
            r.reason = "Forbidden";
            return r;
        }
        return ok("via proxy");
    });
    // Kept in a variable because c.proxy points into it during all three requests.
    const std::u16string proxyText = wide("127.0.0.1:" + std::to_string(proxy.port()));
    // Names under .invalid never resolve, so a reply can only have come through the proxy.
    Call c{"http://tsa.invalid/stamp"};
    c.proxy = proxyText.c_str();
    const Result r = request(c);
    ASSERT_EQ(r.rc, kHttpOk);
    EXPECT_EQ(r.body, "via proxy");
    HttpRequest got = proxy.requests().back();
    EXPECT_EQ(got.method, "POST");
    // Both spellings name the same target: port 80 may be written out or left out.
    EXPECT_TRUE(got.target == "http://tsa.invalid/stamp" || got.target == "http://tsa.invalid:80/stamp") << got.target;
    // The default port is left out of Host, while the 8080 further down has to appear in it.
    EXPECT_EQ(got.header("Host"), "tsa.invalid");

    c.url = "https://tsa.invalid/stamp";
    EXPECT_EQ(request(c).rc, kHttpFailed);  // the proxy refuses the tunnel
    got = proxy.requests().back();
    EXPECT_EQ(got.method, "CONNECT");
    EXPECT_EQ(got.target, "tsa.invalid:443");

    c.url = "http://tsa.invalid:8080/stamp";
    ASSERT_EQ(request(c).rc, kHttpOk);
    EXPECT_EQ(proxy.requests().back().header("Host"), "tsa.invalid:8080");
}

// The local host bypasses a named proxy.
TEST_F(Http, LocalHostBypassesTheNamedProxy) {
    // The two servers answer with different bodies, so the body alone tells which route the
    // request took.
    HttpServer server([](const HttpRequest &) { return ok("direct"); });
    HttpServer proxy([](const HttpRequest &) { return ok("via proxy"); });
    const std::u16string proxyText = wide("127.0.0.1:" + std::to_string(proxy.port()));
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        Call c{"http://" + host + ":" + std::to_string(server.port()) + "/t"};
        c.proxy = proxyText.c_str();
        const Result r = request(c);
        ASSERT_EQ(r.rc, kHttpOk) << host;
        EXPECT_EQ(r.body, "direct");
    }
    // Not even a connection may reach the proxy; the bodies alone would not show one that was
    // opened and dropped.
    EXPECT_EQ(proxy.connections(), 0u);
}

// "auto", like no proxy, follows the system's settings (the environment).
TEST_F(Http, AutoProxyFollowsTheEnvironment) {
    HttpServer proxy([](const HttpRequest &) { return ok("via proxy"); });
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    // The casts give both entries one pointer type, which the braced list needs for its element
    // type to be deduced.
    for (const char16_t *p : {static_cast<const char16_t *>(u"auto"), static_cast<const char16_t *>(nullptr)}) {
        Call c{"http://tsa.invalid/stamp"};
        c.proxy = p;
        const Result r = request(c);
        ASSERT_EQ(r.rc, kHttpOk);
        EXPECT_EQ(r.body, "via proxy");
    }
    // One request for "auto" and one for null, so both went through the proxy from the
    // environment.
    EXPECT_EQ(proxy.requests().size(), 2u);
}

// ---- TLS -------------------------------------------------------------------

struct TlsSetup {
    std::string caFile;
    test::TlsIdentity identity;
};

// A root and a server certificate for `sanDer` (the GeneralNames DER).
TlsSetup mintTls(const pki::Bytes &sanDer) {
    const pki::Key caKey = pki::Key::generateRsa(2048);
    pki::CertOptions caOpt;
    caOpt.subject = pki::Name::common("Tevo Test TLS Root");
    caOpt.ca = true;
    caOpt.keyUsage = pki::ku::KeyCertSign | pki::ku::CrlSign;
    const pki::Certificate ca = pki::selfSigned(caKey, caOpt);
    const pki::Key key = pki::Key::generateRsa(2048);
    pki::CertOptions o;
    o.subject = pki::Name::common("127.0.0.1");
    o.keyUsage = pki::ku::DigitalSignature | pki::ku::KeyEncipherment;
    o.extensions.push_back({"subjectAltName", sanDer, false});
    const pki::Certificate cert = pki::issue(key, ca, caKey, o);
    TlsSetup s;
    s.caFile = test::makeTempDir("tls") + "/root.pem";
    test::writeFile(s.caFile, ca.pem());
    // The server gets its own certificate without the root, so the client has to find the root in
    // caFile.
    s.identity = {cert.pem(), key.privatePem()};
    return s;
}

// SEQUENCE { [2] "localhost", [7] 127.0.0.1 }
const pki::Bytes kLoopbackNames = {0x30, 0x11, 0x82, 0x09, 'l', 'o', 'c', 'a', 'l', 'h',
                                   'o',  's',  't',  0x87, 0x04, 0x7F, 0x00, 0x00, 0x01};
// SEQUENCE { [2] "other.test" }
const pki::Bytes kOtherName = {0x30, 0x0C, 0x82, 0x0A, 'o', 't', 'h', 'e', 'r', '.', 't', 'e', 's', 't'};

TEST_F(Http, HttpsTrustedThroughSslCertFile) {
    const TlsSetup tls = mintTls(kLoopbackNames);
    HttpServer server([](const HttpRequest &) { return ok("over tls"); }, tls.identity);
    ::setenv("SSL_CERT_FILE", tls.caFile.c_str(), 1);
    // The certificate lists both names, so an address and a host name are each matched against
    // their own kind of entry.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        Call c{std::string("https://") + host + ":" + std::to_string(server.port()) + "/tsa"};
        c.body = "query";
        const Result r = request(c);
        ASSERT_EQ(r.rc, kHttpOk) << host;
        EXPECT_EQ(r.body, "over tls");
        EXPECT_EQ(server.requests().back().body, "query");
        EXPECT_EQ(server.requests().back().target, "/tsa");
    }
}

TEST_F(Http, HttpsUntrustedOrWrongNameFails) {
    const TlsSetup tls = mintTls(kLoopbackNames);
    HttpServer server([](const HttpRequest &) { return ok("over tls"); }, tls.identity);
    // The system trust store does not hold the test root.
    EXPECT_EQ(request({base(server, "https") + "/tsa"}).rc, kHttpFailed);

    // The reverse case: this root is trusted below, which leaves the wrong name as the only reason
    // to fail.
    const TlsSetup other = mintTls(kOtherName);
    HttpServer misnamed([](const HttpRequest &) { return ok("over tls"); }, other.identity);
    ::setenv("SSL_CERT_FILE", other.caFile.c_str(), 1);
    EXPECT_EQ(request({base(misnamed, "https") + "/tsa"}).rc, kHttpFailed);
    // No request was recorded on either server, so the failure came before any of the query was
    // sent.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(misnamed.requests().empty());
}

// An https URL never falls back to plain HTTP, and an http URL stays plain.
TEST_F(Http, SchemeDecidesTheTransport) {
    HttpServer plain([](const HttpRequest &) { return ok("plain"); });
    Call tlsToPlain{base(plain, "https") + "/t"};
    tlsToPlain.timeout = 1;  // the plain server waits for a request line that never comes
    EXPECT_EQ(request(tlsToPlain).rc, kHttpFailed);
    EXPECT_TRUE(plain.requests().empty());

    const TlsSetup tls = mintTls(kLoopbackNames);
    // The root is trusted for the next call, so its failure cannot be put down to the certificate:
    // an http URL sends plain text, which a TLS server cannot take as a handshake.
    HttpServer secure([](const HttpRequest &) { return ok("tls"); }, tls.identity);
    ::setenv("SSL_CERT_FILE", tls.caFile.c_str(), 1);
    EXPECT_EQ(request({base(secure, "http") + "/t"}).rc, kHttpFailed);
    EXPECT_TRUE(secure.requests().empty());
    // The scheme is matched without regard to case.
    const Result r = request({base(plain, "HTTP") + "/t"});
    EXPECT_EQ(r.rc, kHttpOk);
    EXPECT_EQ(plain.requests().back().target, "/t");
}

}  // namespace
}  // namespace tevo::platform
