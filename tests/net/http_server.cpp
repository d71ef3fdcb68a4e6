#include "net/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tevo::test {
namespace {

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One connection, plain or TLS, whose reads give up when the server stops.
class Conn {
public:
    Conn(int fd, const int *wake, SSL *ssl) : fd_(fd), wake_(wake), ssl_(ssl) {}

    // Waits until the socket is readable; false when the server stops or
    // the peer is silent for 30 s.
    bool waitReadable() const {
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, 30000) <= 0) return false;
        return (p[1].revents & POLLIN) == 0;
    }
    long read(char *buf, size_t n) {
        if (!waitReadable()) return -1;
        if (ssl_) {
            const int r = SSL_read(ssl_, buf, static_cast<int>(n));
            return r > 0 ? r : -1;
        }
        const ssize_t r = ::recv(fd_, buf, n, 0);
        return r > 0 ? static_cast<long>(r) : -1;
    }
    void write(const std::string &s) {
        size_t done = 0;
        while (done < s.size()) {
            long r = ssl_ ? SSL_write(ssl_, s.data() + done, static_cast<int>(s.size() - done))
                          : static_cast<long>(::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL));
            if (r <= 0) return;
            done += static_cast<size_t>(r);
        }
    }
    // Blocks until the server stops or the peer goes away.
    void hold() const {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            p[0].revents = p[1].revents = 0;
            if (poll(p, 2, -1) < 0) return;
            if (p[1].revents) return;
            if (p[0].revents & (POLLHUP | POLLERR)) return;
            if (p[0].revents & POLLIN) {
                char c;
                if (::recv(fd_, &c, 1, MSG_PEEK) <= 0) return;
                // Data after the request is not expected; drop it.
                char sink[512];
                if (::recv(fd_, sink, sizeof sink, 0) <= 0) return;
            }
        }
    }

private:
    int fd_;
    const int *wake_;
    SSL *ssl_;
};

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string &name) const {
    const std::string want = lower(name);
    for (const auto &line : headerLines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == want) return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

std::vector<std::string> HttpRequest::linesOf(const std::string &name) const {
    std::vector<std::string> out;
    const std::string want = lower(name);
    for (const auto &line : headerLines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == want) out.push_back(line);
    }
    return out;
}

HttpServer::HttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
    // A client that gives up mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls_) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        BIO *cb = BIO_new_mem_buf(tls_->certPem.data(), static_cast<int>(tls_->certPem.size()));
        X509 *cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        BIO *kb = BIO_new_mem_buf(tls_->keyPem.data(), static_cast<int>(tls_->keyPem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(kb);
        const bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("HttpServer: TLS identity not usable");
        }
        sslCtx_ = ctx;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t alen = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &alen) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        SSL_CTX_free(static_cast<SSL_CTX *>(sslCtx_));
        throw std::runtime_error("HttpServer: cannot listen on the loopback interface");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

HttpServer::~HttpServer() {
    stop_ = true;
    const char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    SSL_CTX_free(static_cast<SSL_CTX *>(sslCtx_));
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

void HttpServer::run() {
    while (!stop_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // A peer that stalls a TLS handshake cannot hold the server for long.
        timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        serve(fd);
        ::close(fd);
    }
}

void HttpServer::serve(int fd) {
    SSL *ssl = nullptr;
    if (sslCtx_) {
        ssl = SSL_new(static_cast<SSL_CTX *>(sslCtx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
    }
    Conn conn(fd, wake_, ssl);
    std::string data;
    char buf[4096];
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = conn.read(buf, sizeof buf);
        if (n <= 0) {
            SSL_free(ssl);
            return;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    HttpRequest req;
    size_t pos = data.find("\r\n");
    const std::string requestLine = data.substr(0, pos);
    {
        const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
        req.method = requestLine.substr(0, s1);
        req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        req.version = requestLine.substr(s2 + 1);
    }
    while (pos < headEnd) {
        const size_t next = data.find("\r\n", pos + 2);
        req.headerLines.push_back(data.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    size_t contentLength = 0;
    if (auto cl = req.header("Content-Length")) contentLength = std::stoul(*cl);
    req.body = data.substr(headEnd + 4);
    while (req.body.size() < contentLength) {
        const long n = conn.read(buf, sizeof buf);
        if (n <= 0) break;
        req.body.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(req);
    }
    const HttpReply reply = handler_(req);
    if (reply.noAnswer) {
        conn.hold();
    } else {
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto &line : reply.headerLines) out += line + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        conn.write(out);
        if (ssl) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace tevo::test
