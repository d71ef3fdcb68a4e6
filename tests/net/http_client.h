// A small HTTP/1.1 client over OpenSSL for the tests of the loopback
// servers: one request on a connection of its own to 127.0.0.1, the reply
// read until the server closes the connection (the servers here close it
// after every reply).  Over TLS the server's chain is verified against the
// root `caPem` and its certificate against the name `host` (an IP address
// or a DNS name); a verification failure is a failed fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevo::test {

struct ClientRequest {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::string> headerLines;  // extra lines, e.g. "Content-Type: text/plain"
    std::string body;                      // sent with its Content-Length
};

struct ClientReply {
    bool ok = false;     // a whole reply was read
    std::string error;   // why not, when !ok
    int status = 0;
    std::vector<std::string> headerLines;
    std::string body;
};

struct ClientTls {
    std::string caPem;              // the one root trusted
    std::string host = "127.0.0.1";  // the name the certificate must carry
};

ClientReply httpFetch(uint16_t port, const ClientRequest &request, const std::optional<ClientTls> &tls = std::nullopt);

}  // namespace tevo::test
