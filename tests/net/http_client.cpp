/*
 * Sends one request to a loopback port, plain or over TLS, and turns the bytes that come back into
 * a ClientReply. httpFetch connects, sets up TLS if asked, writes the request in one go and reads
 * until the stream ends, then parseReply splits the text. A step that fails fills `error` and
 * returns at once, and `ok` becomes true only at the end of parsing. The OpenSSL objects sit in
 * owning pointers, so early returns release them.
 */
#include "net/http_client.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tevo::test {
namespace {

// Makes a deleter from a free function named at compile time, so the pointer stores no extra
// state. The function must return void, which is why BIO uses BIO_free_all: BIO_free returns an
// int and would not match.
template <typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;

// Reports the oldest queued error and drops the others, so they cannot turn up in a later message.
// With an empty queue the result is just `what`.
std::string opensslError(const std::string &what) {
    char text[256] = "";
    const unsigned long e = ERR_get_error();
    if (e) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return what + (e ? std::string(": ") + text : std::string());
}

bool isIpAddress(const std::string &host) {
    return host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
}

// The reply text split into its status, header lines and body.
void parseReply(const std::string &raw, ClientReply *out) {
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) {
        out->error = "no HTTP reply head in " + std::to_string(raw.size()) + " bytes";
        return;
    }
    // `pos` stays on the line break before the next header line. In "HTTP/1.1 200 OK", "A: b",
    // blank line, it starts at 15, the header is the 4 characters from 17, and the next break at
    // 21 equals headEnd, which ends the loop.
    size_t pos = raw.find("\r\n");
    const std::string statusLine = raw.substr(0, pos);
    const size_t sp = statusLine.find(' ');
    out->status = sp == std::string::npos ? 0 : std::atoi(statusLine.c_str() + sp + 1);
    while (pos < headEnd) {
        const size_t next = raw.find("\r\n", pos + 2);
        out->headerLines.push_back(raw.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    out->body = raw.substr(headEnd + 4);
    out->ok = true;
}

}  // namespace

ClientReply httpFetch(uint16_t port, const ClientRequest &request, const std::optional<ClientTls> &tls) {
    ClientReply reply;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    BioPtr conn(BIO_new_connect(address.c_str()));
    if (!conn || BIO_do_connect(conn.get()) <= 0) {
        reply.error = opensslError("connect " + address);
        return reply;
    }
    SslCtxPtr ctx;
    // Declared outside the block because the later reads and writes need it. A null ssl is what
    // selects the plain connection.
    SslPtr ssl;
    if (tls) {
        ctx.reset(SSL_CTX_new(TLS_client_method()));
        BioPtr pem(BIO_new_mem_buf(tls->caPem.data(), static_cast<int>(tls->caPem.size())));
        X509Ptr ca(pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr);
        // The store takes its own reference to the certificate, so `ca` may be freed at the end of
        // this block.
        if (!ctx || !ca || X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), ca.get()) != 1) {
            reply.error = opensslError("TLS set-up");
            return reply;
        }
        // Without this a client handshake would succeed even if the chain did not verify.
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
        ssl.reset(SSL_new(ctx.get()));
        if (!ssl) {
            reply.error = opensslError("SSL_new");
            return reply;
        }
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl.get());
        // An address is matched against the certificate's IP entries. A DNS name is set twice,
        // once for the check and once to be sent in the handshake, where addresses are not
        // allowed.
        const bool named = isIpAddress(tls->host) ? X509_VERIFY_PARAM_set1_ip_asc(param, tls->host.c_str()) == 1
                                                  : SSL_set1_host(ssl.get(), tls->host.c_str()) == 1 &&
                                                        SSL_set_tlsext_host_name(ssl.get(), tls->host.c_str()) == 1;
        if (!named) {
            reply.error = opensslError("TLS host name");
            return reply;
        }
        SSL_set_bio(ssl.get(), conn.get(), conn.get());  // the SSL owns the connection now
        // Without the release both owners would free the BIO. From here on conn is null, so I/O
        // has to go through ssl.
        conn.release();
        if (SSL_connect(ssl.get()) != 1) {
            reply.error = opensslError("TLS handshake");
            return reply;
        }
    }
    std::string out = request.method + " " + request.target + " HTTP/1.1\r\nHost: " + address + "\r\n";
    for (const auto &line : request.headerLines) out += line + "\r\n";
    // Asking the server to close is what ends the read loop below.
    out += "Content-Length: " + std::to_string(request.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += request.body;
    const int put = ssl ? SSL_write(ssl.get(), out.data(), static_cast<int>(out.size()))
                        : BIO_write(conn.get(), out.data(), static_cast<int>(out.size()));
    if (put != static_cast<int>(out.size())) {
        reply.error = opensslError("send");
        return reply;
    }
    std::string raw;
    char buf[4096];
    for (;;) {
        // End of stream and a read error both stop the loop; parseReply then decides from the
        // bytes received.
        const int got = ssl ? SSL_read(ssl.get(), buf, sizeof buf) : BIO_read(conn.get(), buf, sizeof buf);
        if (got <= 0) break;
        raw.append(buf, static_cast<size_t>(got));
    }
    // The final read can leave an error queued, which would otherwise show up in the message of a
    // later call.
    ERR_clear_error();
    parseReply(raw, &reply);
    return reply;
}

}  // namespace tevo::test
