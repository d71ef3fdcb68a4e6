// TLS identities for the loopback servers: RSA roots of the test PKI and the
// server certificates they issue for the names a test chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http_server.h"

// No header of the test PKI here: this one is included beside windows.h,
// whose integer types the token interface's headers also define.
namespace tevo::test {

using DerBytes = std::vector<uint8_t>;

// subjectAltName GeneralNames (DER): SEQUENCE { [2] "localhost", [7] 127.0.0.1 }
extern const DerBytes kLoopbackNames;
// SEQUENCE { [2] "other.test" }: no name the loopback address answers to.
extern const DerBytes kOtherName;

// A fresh self-signed root that issues server certificates.
class TlsRoot {
public:
    TlsRoot();
    ~TlsRoot();
    TlsRoot(const TlsRoot &) = delete;
    TlsRoot &operator=(const TlsRoot &) = delete;

    const std::string &pem() const { return pem_; }
    const DerBytes &der() const { return der_; }
    // A server certificate (subject CN 127.0.0.1, extendedKeyUsage
    // serverAuth, subjectAltName `sanDer`) and its key, for HttpServer.
    TlsIdentity issue(const DerBytes &sanDer) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string pem_;
    DerBytes der_;
};

struct ServerTls {
    std::string caPem;  // the root, to be trusted by the client
    DerBytes caDer;
    TlsIdentity identity;
};

// A fresh root and a server certificate it issues for `sanDer`.
ServerTls mintServerTls(const DerBytes &sanDer);

}  // namespace tevo::test
