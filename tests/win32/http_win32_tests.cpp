// The WinHTTP client against a loopback server of the test's own (Winsock).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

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
        addr.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        closesocket(listener_);
        if (thread_.joinable()) thread_.join();
        WSACleanup();
    }
    uint16_t port() const { return port_; }
    const std::string &request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        char buf[4096];
        size_t want = std::string::npos;
        for (;;) {
            int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
            const size_t end = request_.find("\r\n\r\n");
            if (end != std::string::npos && want == std::string::npos) {
                size_t body = 0;
                const size_t cl = request_.find("Content-Length:");
                if (cl != std::string::npos && cl < end) body = std::stoul(request_.substr(cl + 15));
                want = end + 4 + body;
            }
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
    const std::string &req = server.request();
    EXPECT_EQ(req.rfind("POST /tsa/query HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("Content-Type: application/timestamp-query;"), std::string::npos) << req;
    EXPECT_EQ(req.substr(req.size() - 4), std::string("\x01\x02\x03\x04", 4));
}

TEST(HttpWin32, ResponseLongerThanTheBufferFails) {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
    const std::u16string url = urlFor(server.port(), "");
    uint8_t out[4];
    uint32_t outLen = 77;
    EXPECT_EQ(xhttp_request(url.c_str(), nullptr, 0, 10, kHttpContentNone, kHttpMethodGet, nullptr, 0, 0, 0, out,
                            sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(outLen, 77u);
}

TEST(HttpWin32, RefusedConnectionFails) {
    uint16_t port = 0;
    {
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
    EXPECT_EQ(xhttp_request(u"http://host:0/", nullptr, 0, 5, 0, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(xhttp_request(u"http:///path", nullptr, 0, 5, 0, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(xhttp_request(u"http://a b/", nullptr, 0, 5, 0, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
    EXPECT_EQ(xhttp_request(u"http://127.0.0.1:1/", nullptr, 0, 5, 7, 1, nullptr, 0, 0, 0, out, sizeof out, &outLen),
              kHttpFailed);
}

}  // namespace
}  // namespace tevo::platform
