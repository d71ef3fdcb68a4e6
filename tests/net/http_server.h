// A small HTTP/1.1 server on the loopback interface for tests: it records
// every request as it arrives and answers each one from a handler.  One
// connection at a time, one request per connection (the reply closes it).
// With a TLS identity it speaks HTTPS (OpenSSL's SSL_CTX).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tevo::test {

struct HttpRequest {
    std::string method;
    std::string target;   // as on the request line
    std::string version;  // "HTTP/1.1"
    std::vector<std::string> headerLines;  // as received, without CR LF
    std::string body;

    // The value of the first header of that name (ASCII case not
    // significant), blanks around it dropped.
    std::optional<std::string> header(const std::string &name) const;
    // Every header line of that name.
    std::vector<std::string> linesOf(const std::string &name) const;
};

struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headerLines;  // extra lines, e.g. "Content-Type: text/plain"
    std::string body;
    // Read the request and never answer (until the server stops).
    bool noAnswer = false;
};

struct TlsIdentity {
    std::string certPem;  // the server certificate (chain after it)
    std::string keyPem;
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit HttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    uint16_t port() const { return port_; }
    // Requests received whole, in order.
    std::vector<HttpRequest> requests() const;
    // Connections accepted (also those that never sent a whole request, such
    // as a TLS handshake the client gave up).
    size_t connections() const { return connections_.load(); }

private:
    void run();
    void serve(int fd);

    Handler handler_;
    std::optional<TlsIdentity> tls_;
    void *sslCtx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    mutable std::mutex mu_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

}  // namespace tevo::test
