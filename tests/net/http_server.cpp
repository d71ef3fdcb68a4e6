/*
 * Serves HTTP on a loopback port from one background thread, one connection at a time and one
 * request per connection. The constructor prepares TLS, the listener and a wake pair, then starts
 * run(), which accepts a client and passes it to serve(). serve() reads the request, stores it
 * under mu_, calls the handler on the server thread and writes the reply, or holds the connection
 * open. The destructor sends one byte through the wake pair. Nothing reads that byte, so it stays
 * visible to each later poll, and the thread is joined before its sockets are closed.
 */
#include "net/http_server.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tevo::test {
namespace {

// The few socket calls that differ between POSIX and Winsock.  Sockets are
// kept as int on both (a Winsock SOCKET is a small handle value; OpenSSL's
// SSL_set_fd takes it the same way), -1 for none.
#if defined(_WIN32)
SOCKET sock(int fd) { return static_cast<SOCKET>(fd); }
// Maps Winsock's invalid value to -1, so the shared code can test for a negative number on both
// platforms.
int fdOf(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }
pollfd readable(int fd) { return pollfd{sock(fd), POLLIN, 0}; }
int pollFor(pollfd *p, unsigned n, int timeoutMs) { return ::WSAPoll(p, n, timeoutMs); }
// Accepts -1, so failure paths can pass sockets that were never opened.
void closeSocket(int fd) {
    if (fd >= 0) ::closesocket(sock(fd));
}
long recvSome(int fd, char *buf, size_t n, int flags) {
    return ::recv(sock(fd), buf, static_cast<int>(n), flags);
}
long sendSome(int fd, const char *buf, size_t n) { return ::send(sock(fd), buf, static_cast<int>(n), 0); }
int newListener() { return fdOf(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }
int acceptOne(int fd) { return fdOf(::accept(sock(fd), nullptr, nullptr)); }
void setReceiveLimit(int fd, int seconds) {
    // Winsock expects this limit as a count of milliseconds, where POSIX takes a timeval.
    const DWORD ms = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(sock(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
}
// The stop signal: a connected loopback pair (Winsock polls sockets only).
bool wakePair(int fds[2]) {
    const int listener = newListener();
    // The port is left at 0, so the system picks one. getsockname then writes the chosen port into
    // `a`, which the connect below uses.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int alen = sizeof a;
    bool ok = listener >= 0 && ::bind(sock(listener), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              ::listen(sock(listener), 1) == 0 &&
              ::getsockname(sock(listener), reinterpret_cast<sockaddr *>(&a), &alen) == 0;
    fds[1] = ok ? newListener() : -1;
    // The connection completes in the listener's backlog before it is accepted, so one thread can
    // do both ends without blocking itself.
    ok = ok && fds[1] >= 0 && ::connect(sock(fds[1]), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    fds[0] = ok ? acceptOne(listener) : -1;
    closeSocket(listener);
    // A missing accepted end means some step failed. The connecting end may or may not exist by
    // then, and closeSocket copes with both.
    if (fds[0] < 0) {
        closeSocket(fds[1]);
        fds[1] = -1;
        return false;
    }
    return true;
}
void wake(int fd) {
    const char c = 1;
    sendSome(fd, &c, 1);
}
#else
pollfd readable(int fd) { return pollfd{fd, POLLIN, 0}; }
int pollFor(pollfd *p, unsigned n, int timeoutMs) { return ::poll(p, n, timeoutMs); }
void closeSocket(int fd) {
    if (fd >= 0) ::close(fd);
}
long recvSome(int fd, char *buf, size_t n, int flags) { return static_cast<long>(::recv(fd, buf, n, flags)); }
// The flag makes a send to a closed peer return an error and raise no SIGPIPE.
long sendSome(int fd, const char *buf, size_t n) { return static_cast<long>(::send(fd, buf, n, MSG_NOSIGNAL)); }
// Close-on-exec keeps the listener out of child programs, which could otherwise hold the port
// open.
int newListener() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
int acceptOne(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
void setReceiveLimit(int fd, int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
// The stop signal: a pipe.
bool wakePair(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }
void wake(int fd) {
    // The value of the byte does not matter, only that the reading end becomes readable.
    const char c = 1;
    (void)!::write(fd, &c, 1);
}
#endif

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips blanks and tabs at both ends. For "  ab " b is 2 and e is 3, giving the 2 characters
// "ab"; text of blanks alone gives an empty string.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One connection, plain or TLS, whose reads give up when the server stops.
class Conn {
public:
    // Borrows all three: serve() frees the SSL and run() closes the socket. `wake` points to the
    // server's pair, whose first element is the end to poll.
    Conn(int fd, const int *wake, SSL *ssl) : fd_(fd), wake_(wake), ssl_(ssl) {}

    // Waits until the socket is readable; false when the server stops or
    // the peer is silent for 30 s.
    bool waitReadable() const {
        // OpenSSL may already hold decrypted bytes from an earlier record. The socket would then
        // look idle, and polling it could wait for data that has already arrived.
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        pollfd p[2] = {readable(fd_), readable(wake_[0])};
        if (pollFor(p, 2, 30000) <= 0) return false;
        // The stop signal wins even if the peer has sent data as well.
        return (p[1].revents & POLLIN) == 0;
    }
    // Returns a positive count or -1. End of stream, error, silence and server stop look the same
    // to the caller, which gives up on each.
    long read(char *buf, size_t n) {
        if (!waitReadable()) return -1;
        if (ssl_) {
            const int r = SSL_read(ssl_, buf, static_cast<int>(n));
            return r > 0 ? r : -1;
        }
        const long r = recvSome(fd_, buf, n, 0);
        return r > 0 ? r : -1;
    }
    // Loops because a send may take only part of the text. On an error the rest is dropped without
    // notice, as the peer can no longer be told.
    void write(const std::string &s) {
        size_t done = 0;
        while (done < s.size()) {
            long r = ssl_ ? SSL_write(ssl_, s.data() + done, static_cast<int>(s.size() - done))
                          : sendSome(fd_, s.data() + done, s.size() - done);
            if (r <= 0) return;
            done += static_cast<size_t>(r);
        }
    }
    // Blocks until the server stops or the peer goes away.
    void hold() const {
        // No time limit applies here, unlike in waitReadable(): a held connection may stay silent
        // for as long as the client waits.
        pollfd p[2] = {readable(fd_), readable(wake_[0])};
        for (;;) {
            p[0].revents = p[1].revents = 0;
            if (pollFor(p, 2, -1) < 0) return;
            if (p[1].revents) return;
            if (p[0].revents & (POLLHUP | POLLERR)) return;
            if (p[0].revents & POLLIN) {
                // Peeking tells a closed connection, which yields 0 bytes, from real data. The
                // data must then be drained, or the poll would return at once again and again.
                // Under TLS this takes raw records past the SSL object, which serve() afterwards
                // only frees.
                char c;
                if (recvSome(fd_, &c, 1, MSG_PEEK) <= 0) return;
                // Data after the request is not expected; drop it.
                char sink[512];
                if (recvSome(fd_, sink, sizeof sink, 0) <= 0) return;
            }
        }
    }

private:
    int fd_;
    const int *wake_;
    SSL *ssl_;
};

}  // namespace

// Names match without regard to case and the first match wins. A header with an empty value gives
// an empty string, a missing one gives nullopt.
std::optional<std::string> HttpRequest::header(const std::string &name) const {
    const std::string want = lower(name);
    for (const auto &line : headerLines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == want) return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

// Returns the matching lines whole and in order of arrival, so a test can see repeated headers and
// their exact spelling.
std::vector<std::string> HttpRequest::linesOf(const std::string &name) const {
    std::vector<std::string> out;
    const std::string want = lower(name);
    for (const auto &line : headerLines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == want) out.push_back(line);
    }
    return out;
}

// A constructor that throws does not run the destructor, so the TLS and listener failure paths
// free the context by hand before throwing.
HttpServer::HttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
#if defined(_WIN32)
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("HttpServer: no Winsock");
#else
    // A client that gives up mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (tls_) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        BIO *cb = BIO_new_mem_buf(tls_->certPem.data(), static_cast<int>(tls_->certPem.size()));
        X509 *cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        BIO *kb = BIO_new_mem_buf(tls_->keyPem.data(), static_cast<int>(tls_->keyPem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(kb);
        // The context takes its own references to the certificate and key, so both are freed below
        // whether or not this worked.
        const bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("HttpServer: TLS identity not usable");
        }
        // A set context is what makes serve() use TLS.
        sslCtx_ = ctx;
    }
    listenFd_ = newListener();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port, so servers can run side by side. getsockname below
    // replaces it with the real number.
    a.sin_port = 0;
#if defined(_WIN32)
    int alen = sizeof a;
    const SOCKET lfd = sock(listenFd_);
#else
    socklen_t alen = sizeof a;
    const int lfd = listenFd_;
#endif
    if (listenFd_ < 0 || ::bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(lfd, 16) != 0 ||
        ::getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &alen) != 0 || !wakePair(wake_)) {
        closeSocket(listenFd_);
        SSL_CTX_free(static_cast<SSL_CTX *>(sslCtx_));
        throw std::runtime_error("HttpServer: cannot listen on the loopback interface");
    }
    port_ = ntohs(a.sin_port);
    // Starts last because run() uses the listener, wake pair and context at once. The thread keeps
    // `this`, so the object must stay at its address.
    thread_ = std::thread([this] { run(); });
}

HttpServer::~HttpServer() {
    // Setting the flag before the wake-up also ends the loop if its poll fails and it goes round
    // again.
    stop_ = true;
    wake(wake_[1]);
    // Closing the sockets has to wait for the join, as the thread may still be polling them. A
    // handler in progress is not interrupted, so this waits for it.
    thread_.join();
    closeSocket(listenFd_);
    closeSocket(wake_[0]);
    closeSocket(wake_[1]);
    SSL_CTX_free(static_cast<SSL_CTX *>(sslCtx_));
#if defined(_WIN32)
    ::WSACleanup();
#endif
}

// Returns a copy made under the lock, so a test can examine it while the server keeps adding
// requests.
std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

void HttpServer::run() {
    while (!stop_) {
        pollfd p[2] = {readable(listenFd_), readable(wake_[0])};
        // A failed poll, such as one interrupted by a signal, is tried again after the stop flag
        // is checked.
        if (pollFor(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = acceptOne(listenFd_);
        if (fd < 0) continue;
        // Counted before the TLS handshake, so a client that rejects the certificate counts as a
        // connection but leaves no request.
        ++connections_;
        // A peer that stalls a TLS handshake cannot hold the server for long.
        setReceiveLimit(fd, 30);
        // Runs on the accepting thread, so other clients wait in the backlog meanwhile. A held
        // connection keeps them waiting until its client leaves.
        serve(fd);
        closeSocket(fd);
    }
}

void HttpServer::serve(int fd) {
    SSL *ssl = nullptr;
    if (sslCtx_) {
        ssl = SSL_new(static_cast<SSL_CTX *>(sslCtx_));
        // An SSL given a descriptor this way does not close it when freed, which leaves the
        // closing to run().
        SSL_set_fd(ssl, fd);
        // The handshake does not watch the wake pair, so only the receive limit set in run()
        // bounds its waits for a silent peer.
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
    // Searches all the data collected so far because the blank line may be split between two
    // reads. If the peer leaves first, nothing is recorded and no handler runs.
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
        // Splits at the first and last blank. For "GET /a HTTP/1.1" these are 3 and 6, so the
        // target is the 2 characters from 4, "/a", and the version starts at 7.
        const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
        req.method = requestLine.substr(0, s1);
        req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        req.version = requestLine.substr(s2 + 1);
    }
    // `pos` sits on the break before each header line and reaches headEnd after the last one. A
    // request without headers starts there and skips the loop.
    while (pos < headEnd) {
        const size_t next = data.find("\r\n", pos + 2);
        req.headerLines.push_back(data.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    size_t contentLength = 0;
    if (auto cl = req.header("Content-Length")) contentLength = std::stoul(*cl);
    // The read that completed the head may have brought part of the body, so only the remainder is
    // read below. Without a Content-Length nothing more is awaited.
    req.body = data.substr(headEnd + 4);
    while (req.body.size() < contentLength) {
        const long n = conn.read(buf, sizeof buf);
        // If the peer stops early, the shorter body is still recorded and handed to the handler.
        if (n <= 0) break;
        req.body.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Stored before the handler runs, so a client that has its reply will find the request in
        // requests(). The lock is released first, so a handler may call requests() without
        // deadlock.
        requests_.push_back(req);
    }
    const HttpReply reply = handler_(req);
    if (reply.noAnswer) {
        conn.hold();
    } else {
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto &line : reply.headerLines) out += line + "\r\n";
        // The length and the closing header are added here, so a handler's own header lines should
        // leave them out.
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        conn.write(out);
        // Tells the client that the TLS stream ended on purpose, so the close that follows does
        // not look like a cut-off reply.
        if (ssl) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace tevo::test
