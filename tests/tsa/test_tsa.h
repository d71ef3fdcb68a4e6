// A time-stamping authority on the loopback interface for tests: the HTTP
// server of tests/net whose replies OpenSSL's own TS_RESP_CTX makes, with a
// TSA certificate (critical extendedKeyUsage timeStamping) issued by a
// fresh RSA root of the test PKI.  Besides granting, it can refuse without
// a token, answer 404 with a page, answer with an empty body, a body of
// junk, one longer than a client's 8192-byte buffer, or not answer at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http_server.h"
#include "pki/test_pki.h"

namespace tevo::test {

enum class TsaMode { Grant, Reject, NotFound, Empty, Junk, Oversize, NoAnswer };

inline constexpr const char *kTsaPolicyOid = "1.2.3.4.1";
inline constexpr const char *kNotFoundPage = "<html>no such service</html>";

class TestTsa {
public:
    TestTsa();

    void setMode(TsaMode mode) { mode_ = mode; }
    uint16_t port() const { return server_->port(); }
    // "http://127.0.0.1:<port>/<path>".
    std::string url(const std::string &path = "tsa") const;
    std::u16string wideUrl(const std::string &path = "tsa") const;
    std::vector<HttpRequest> requests() const { return server_->requests(); }

    // Checks a DER timeStampToken with `openssl ts -verify` against the hex
    // of `imprint` (the hashedMessage) and this authority's root.  The
    // command's output goes to `output`.
    bool verifyToken(const pki::Bytes &token, const pki::Bytes &imprint, std::string *output = nullptr) const;
    // The same check with the data itself (`-data`).
    bool verifyTokenOverData(const pki::Bytes &token, const pki::Bytes &data, std::string *output = nullptr) const;

    // OpenSSL's reply to a DER TimeStampReq, as the server gives it in
    // Grant mode (a rejection for a request it cannot serve).
    pki::Bytes grant(const std::string &requestDer) const;
    // A TimeStampResp with status rejection and no token.
    static pki::Bytes rejection();

    const std::string &dir() const { return dir_; }
    const std::string &caFile() const { return caFile_; }

private:
    HttpReply answer(const HttpRequest &req) const;
    bool runVerify(const std::string &what, const pki::Bytes &token, std::string *output) const;

    pki::Key caKey_, tsaKey_;
    pki::Certificate caCert_, tsaCert_;
    std::string dir_, caFile_;
    std::atomic<TsaMode> mode_{TsaMode::Grant};
    std::unique_ptr<HttpServer> server_;
};

// Hex text of bytes, lower case.
std::string hexOf(const pki::Bytes &bytes);

}  // namespace tevo::test
