// The WinHTTP client against a loopback server of the test's own (Winsock),
// and over https against the loopback TLS server of tests/net.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/http_server.h"
#include "net/test_tls.h"
#include "platform/http.h"

namespace tevo::platform {
namespace {

// Accepts one connection, keeps the request (headers and the body its
// Content-Length announces) and answers `reply`.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname reads back which one it was.
        addr.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Listening starts before the constructor returns, so a client may connect at once and
        // wait in the queue until the thread accepts it.
        listen(listener_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    // Closing the listener makes an accept that is still waiting fail, so the join ends even when
    // no client came. The join must come before the members are destroyed, because serve() uses
    // them.
    ~OneShotServer() {
        closesocket(listener_);
        if (thread_.joinable()) thread_.join();
        WSACleanup();
    }
    uint16_t port() const { return port_; }
    // Joins the server thread first, so the text is complete and no longer being written. The call
    // blocks until a client has been served, so make the request before calling it.
    const std::string &request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        char buf[4096];
        // Stays npos until the end of the headers is seen; from then on it is the size of the
        // whole request in bytes.
        size_t want = std::string::npos;
        for (;;) {
            int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
            const size_t end = request_.find("\r\n\r\n");
            if (end != std::string::npos && want == std::string::npos) {
                size_t body = 0;
                const size_t cl = request_.find("Content-Length:");
                // Only a Content-Length within the headers counts, not the same text in a body.
                // The name and its colon take 15 characters; stoul skips the space after them and
                // stops at the line end. With the blank line found at 200 and a length of 4, want
                // becomes 200 + 4 + 4 = 208.
                if (cl != std::string::npos && cl < end) body = std::stoul(request_.substr(cl + 15));
                want = end + 4 + body;
            }
            // A request can arrive in several pieces, so reading goes on until all of it is here.
            // Without a Content-Length it ends with the headers.
            if (want != std::string::npos && request_.size() >= want) break;
        }
        send(s, reply_.data(), static_cast<int>(reply_.size()), 0);
        shutdown(s, SD_BOTH);
        closesocket(s);
    }

    std::string reply_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
};

std::u16string urlFor(uint16_t port, const char *path) {
    std::string u = "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    return std::u16string(u.begin(), u.end());
}

TEST(HttpWin32, PostsTheBodyAndDeliversTheResponse) {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    const std::u16string url = urlFor(server.port(), "tsa/query");
    const uint8_t body[] = {1, 2, 3, 4};
    uint8_t out[64] = {};
    uint32_t outLen = 0;
    ASSERT_EQ(xhttp_request(url.c_str(), body, sizeof body, 10, kHttpContentTimestampQuery, kHttpMethodPost, nullptr,
                            0, 0, 0, out, sizeof out, &outLen),
              kHttpOk);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), outLen), "hello");
    // Waits for the server thread to end, so the checks below see the whole request.
    const std::string &req = server.request();
    EXPECT_EQ(req.rfind("POST /tsa/query HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("Content-Type: application/timestamp-query;"), std::string::npos) << req;
    // The body is the last 4 bytes of the request, after the blank line.
    EXPECT_EQ(req.substr(req.size() - 4), std::string("\x01\x02\x03\x04", 4));
}

TEST(HttpWin32, ResponseLongerThanTheBufferFails) {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
    const std::u16string url = urlFor(server.port(), "");
    uint8_t out[4];
    // 77 is a marker: finding it unchanged shows that a failed request leaves the length alone.
    // The 10 bytes of the reply cannot fit the 4 of the buffer.
    uint32_t outLen = 77;
    EXPECT_EQ(xhttp_request(url.c_str(), nullptr, 0, 10, kHttpContentNone, kHttpMethodGet, nullptr, 0, 0, 0, out,
                            sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(outLen, 77u);
}

TEST(HttpWin32, RefusedConnectionFails) {
    uint16_t port = 0;
    {
        // The inner block ends the server's life before the second request: its destructor closes
        // the listener, so the port is known but nothing listens on it. The result of the first
        // request does not matter and is not checked.
        OneShotServer server("");
        port = server.port();
        // Let the server's one accept end: connect and leave.
        uint8_t out[4];
        uint32_t outLen = 0;
        xhttp_request(urlFor(port, "").c_str(), nullptr, 0, 5, 0, kHttpMethodGet, nullptr, 0, 0, 0, out, sizeof out,
                      &outLen);
    }
    uint8_t out[4];
    uint32_t outLen = 0;
    EXPECT_EQ(xhttp_request(urlFor(port, "").c_str(), nullptr, 0, 5, 0, kHttpMethodGet, nullptr, 0, 0, 0, out,
                            sizeof out, &outLen),
              kHttpFailed);
}

TEST(HttpWin32, BadUrlsAreRefusedBeforeAnyConnection) {
    uint8_t out[4];
    uint32_t outLen = 0;
    // The first three URLs are malformed in turn: port 0, an empty host, and a space in the host.
    EXPECT_EQ(xhttp_request(u"http://host:0/", nullptr, 0, 5, 0, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(xhttp_request(u"http:///path", nullptr, 0, 5, 0, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(xhttp_request(u"http://a b/", nullptr, 0, 5, 0, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
    // This URL is well formed; what differs is the content type argument, 7 where the calls above
    // pass 0.
    EXPECT_EQ(xhttp_request(u"http://127.0.0.1:1/", nullptr, 0, 5, 7, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
}

// ---- https --------------------------------------------------------------
// WinHTTP verifies the server with the system's chain engine.  What Wine's
// needs for a root to be trusted (and the same holds on Windows): the root
// in a Root system store, here the current user's, written through to the
// registry (CERT_STORE_CTRL_COMMIT; an added certificate stays in the open
// store's memory until then), before the process builds its first chain —
// the default chain engine reads the stores once, when it is made, so that
// a root trusted later is not seen by that process.  Hence one root for the
// whole process, trusted before any test runs and taken out of the store
// (and the registry of the Wine prefix) when all have run.
class TrustedRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<test::TlsRoot>();
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        const test::DerBytes &der = root_->der();
        // True only if the store opened, the root was added and the commit succeeded; a failed
        // step skips the ones after it. SetUp itself reports nothing, so the https tests assert
        // trusted() first. Adding with replacement means that a copy already in the store is no
        // error, and cert_ keeps the context that TearDown deletes.
        trusted_ = store_ &&
                   CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                    CERT_STORE_ADD_REPLACE_EXISTING, &cert_) &&
                   CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    // Copes with a SetUp that stopped halfway, since each handle is tested before use. The order
    // matters: delete the root, commit so that the removal reaches the registry too, then close
    // the store.
    void TearDown() override {
        if (cert_) CertDeleteCertificateFromStore(cert_);  // frees the context too
        if (store_) {
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            CertCloseStore(store_, 0);
        }
        cert_ = nullptr;
        store_ = nullptr;
    }
    // Call this only from a running test: root_ is null until SetUp has made the root.
    static const test::TlsRoot &root() { return *instance->root_; }
    static bool trusted() { return instance->trusted_; }

    static TrustedRootEnvironment *instance;

private:
    std::unique_ptr<test::TlsRoot> root_;
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT cert_ = nullptr;
    bool trusted_ = false;
};

// Runs during static initialisation, because gtest must know the environment before it starts the
// tests. `instance` is only a way to reach the object, not its owner.
TrustedRootEnvironment *TrustedRootEnvironment::instance = [] {
    auto *env = new TrustedRootEnvironment;
    ::testing::AddGlobalTestEnvironment(env);  // gtest owns it
    return env;
}();

std::u16string httpsUrl(const char *host, uint16_t port) {
    std::string u = std::string("https://") + host + ":" + std::to_string(port) + "/secure";
    return std::u16string(u.begin(), u.end());
}

// Starts as a failure with no body; fetch() fills the body only when the request succeeded, so an
// empty body says nothing by itself.
struct Fetched {
    int rc = kHttpFailed;
    std::string body;
};

Fetched fetch(const std::u16string &url) {
    Fetched f;
    uint8_t out[256];
    uint32_t outLen = 0;
    f.rc = xhttp_request(url.c_str(), nullptr, 0, 10, kHttpContentNone, kHttpMethodGet, nullptr, 0, 0, 0, out,
                         sizeof out, &outLen);
    if (f.rc == kHttpOk) f.body.assign(reinterpret_cast<char *>(out), outLen);
    return f;
}

test::HttpReply tlsReply() {
    test::HttpReply r;
    r.body = "over tls";
    return r;
}

// Wine's ntdll exports wine_get_version and the Windows one does not. ntdll is loaded in every
// process, so looking up its handle is enough.
bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(HttpWin32, HttpsWithATrustedRootDeliversTheResponse) {
    ASSERT_TRUE(TrustedRootEnvironment::trusted());
    test::HttpServer server([](const test::HttpRequest &) { return tlsReply(); },
                            TrustedRootEnvironment::root().issue(test::kLoopbackNames));
    const Fetched f = fetch(httpsUrl("localhost", server.port()));
    EXPECT_EQ(f.rc, kHttpOk);
    EXPECT_EQ(f.body, "over tls");
    const auto seen = server.requests();
    // Exactly one request arrived, so the client did not send it twice.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/secure");
}

TEST(HttpWin32, HttpsToAnAddressMatchesTheCertificatesAddress) {
    if (underWine())
        GTEST_SKIP() << "Wine's SSL policy (crypt32) matches the host only against the dNSName entries of the "
                        "subjectAltName, never an iPAddress entry, so https://127.0.0.1 fails there";
    ASSERT_TRUE(TrustedRootEnvironment::trusted());
    test::HttpServer server([](const test::HttpRequest &) { return tlsReply(); },
                            TrustedRootEnvironment::root().issue(test::kLoopbackNames));
    // The certificate is issued for the same names as in the test above; only the host in the URL
    // changes, so this checks the address match alone.
    const Fetched f = fetch(httpsUrl("127.0.0.1", server.port()));
    EXPECT_EQ(f.rc, kHttpOk);
    EXPECT_EQ(f.body, "over tls");
}

TEST(HttpWin32, HttpsWithAnUntrustedRootFails) {
    ASSERT_TRUE(TrustedRootEnvironment::trusted());
    // Has the same names as the trusted certificates but comes from another issuer, so trust is
    // the only thing that can fail.
    const test::ServerTls stranger = test::mintServerTls(test::kLoopbackNames);
    test::HttpServer server([](const test::HttpRequest &) { return tlsReply(); }, stranger.identity);
    EXPECT_EQ(fetch(httpsUrl("localhost", server.port())).rc, kHttpFailed);
    // The handshake fails before the client sends its request, so the server saw a connection but
    // no request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(server.connections(), 1u);  // refused in the handshake, not unreachable
}

TEST(HttpWin32, HttpsWithAnotherHostNameFails) {
    ASSERT_TRUE(TrustedRootEnvironment::trusted());
    // The reverse of the test above: the issuer is trusted, but the certificate is for another
    // name than the "localhost" in the URL.
    test::HttpServer server([](const test::HttpRequest &) { return tlsReply(); },
                            TrustedRootEnvironment::root().issue(test::kOtherName));
    EXPECT_EQ(fetch(httpsUrl("localhost", server.port())).rc, kHttpFailed);
    EXPECT_TRUE(server.requests().empty());
    // One connection shows that the server was reached, so the failure is not a refused
    // connection.
    EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace tevo::platform
