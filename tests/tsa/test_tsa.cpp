/*
 * Answers time-stamp requests over loopback HTTP and checks the tokens that come back. The
 * constructor makes a root and a signing certificate, writes them to a temporary folder and then
 * starts the server, whose handler chooses a reply by the current mode. Granted replies are built
 * by OpenSSL from the request body. Verification goes the other way, from a token and either its
 * imprint or its data up to the same root, through the openssl command or, on Windows, inside the
 * process.
 */
#include "tsa/test_tsa.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <atomic>

#include "support/test_env.h"

namespace tevo::test {
namespace {

using pki::Bytes;

// extendedKeyUsage value: SEQUENCE { id-kp-timeStamping }.
const Bytes kTimeStampingEku = {0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08};

// Built from iterators, so zero bytes in the DER survive.
std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The first i2d call only measures. The second writes and moves its pointer past the end, so it
// gets the separate p and not the buffer's own pointer.
Bytes respDer(TS_RESP *resp) {
    const int n = i2d_TS_RESP(resp, nullptr);
    pki::require(n > 0, "i2d_TS_RESP");
    Bytes out(static_cast<size_t>(n));
    unsigned char *p = out.data();
    i2d_TS_RESP(resp, &p);
    return out;
}

#if defined(_WIN32)
// The checks of `openssl ts -verify` (version, signature and chain to the
// root, then the imprint or the data), made in the process: the Windows
// tests run under Wine, where the command line of the host is not at hand.
bool verifyHere(X509 *root, const Bytes &token, const Bytes *imprint, const Bytes *data, std::string *output) {
    pki::OsslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free> ctx(TS_VERIFY_CTX_new());
    X509_STORE *store = X509_STORE_new();
    pki::require(ctx && store && X509_STORE_add_cert(store, root) == 1, "TS_VERIFY_CTX");
    TS_VERIFY_CTX_set_store(ctx.get(), store);  // the context owns the store now
    int flags = TS_VFY_VERSION | TS_VFY_SIGNATURE;
    if (imprint) {
        // The context frees the imprint with OpenSSL's allocator, so it needs its own copy and not
        // a pointer into the caller's vector.
        auto *copy = static_cast<unsigned char *>(OPENSSL_memdup(imprint->data(), imprint->size()));
        pki::require(copy != nullptr, "imprint");
        TS_VERIFY_CTX_set_imprint(ctx.get(), copy, static_cast<long>(imprint->size()));
        flags |= TS_VFY_IMPRINT;
    } else {
        BIO *in = BIO_new(BIO_s_mem());
        pki::require(in && BIO_write(in, data->data(), static_cast<int>(data->size())) ==
                               static_cast<int>(data->size()),
                     "data");
        // The context takes over the BIO as well, so it is not freed here.
        TS_VERIFY_CTX_set_data(ctx.get(), in);
        flags |= TS_VFY_DATA;
    }
    // Setting the flags replaces the earlier value, which is why they are collected first and set
    // once.
    TS_VERIFY_CTX_set_flags(ctx.get(), flags);
    const unsigned char *p = token.data();
    pki::OsslPtr<PKCS7, PKCS7_free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
    const bool ok = p7 && TS_RESP_verify_token(ctx.get(), p7.get()) == 1;
    std::string text = ok ? "Verification: OK\n" : "Verification: FAILED\n";
    // Emptying the error queue puts the reasons into the text and keeps them from turning up in a
    // later, unrelated check.
    for (unsigned long e; (e = ERR_get_error()) != 0;) {
        char line[256];
        ERR_error_string_n(e, line, sizeof line);
        text += std::string(line) + "\n";
    }
    if (output) *output = text;
    return ok;
}
#endif

}  // namespace

// High half first: 0x2F gives 2 from the shift and f from the mask.
std::string hexOf(const Bytes &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Members are initialized in the order the class declares them, so both keys exist before the
// certificates and the root before the certificate it issues. The server is declared last: it
// starts once all that answer() uses is ready, and it is destroyed first.
TestTsa::TestTsa()
    : caKey_(pki::Key::generateRsa(2048)),
      tsaKey_(pki::Key::generateRsa(2048)),
      caCert_([this] {
          pki::CertOptions o;
          o.subject = pki::Name::common("Tevo Test TSA Root");
          o.ca = true;
          o.keyUsage = pki::ku::KeyCertSign | pki::ku::CrlSign;
          return pki::selfSigned(caKey_, o);
      }()),
      tsaCert_([this] {
          pki::CertOptions o;
          o.subject = pki::Name::common("Tevo Test TSA");
          o.keyUsage = pki::ku::DigitalSignature | pki::ku::NonRepudiation;
          // The final true marks the extension critical. OpenSSL accepts a time-stamping
          // certificate only if this usage is present, critical and the sole one.
          o.extensions.push_back({"extendedKeyUsage", kTimeStampingEku, true});
          return pki::issue(tsaKey_, caCert_, caKey_, o);
      }()),
      dir_(makeTempDir("tsa")) {
    caFile_ = dir_ + "/tsa-root.pem";
    // The openssl command reads the root from disk, so it must be written before any verification.
    writeFile(caFile_, caCert_.pem());
    writeFile(dir_ + "/tsa.pem", tsaCert_.pem());
    server_ = std::make_unique<HttpServer>([this](const HttpRequest &req) { return answer(req); });
}

std::string TestTsa::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/" + path;
}

// Widens character by character, which is right for ASCII; a path with other characters would not
// be converted from UTF-8.
std::u16string TestTsa::wideUrl(const std::string &path) const {
    const std::string u = url(path);
    return std::u16string(u.begin(), u.end());
}

// Setting the status without a token is enough for a valid reply, as the token is optional in a
// TimeStampResp.
Bytes TestTsa::rejection() {
    pki::OsslPtr<TS_RESP, TS_RESP_free> resp(TS_RESP_new());
    pki::OsslPtr<TS_STATUS_INFO, TS_STATUS_INFO_free> status(TS_STATUS_INFO_new());
    pki::require(resp && status && TS_STATUS_INFO_set_status(status.get(), TS_STATUS_REJECTION) == 1 &&
                     TS_RESP_set_status_info(resp.get(), status.get()) == 1,
                 "rejection");
    return respDer(resp.get());
}

// A new context is built for each call and the members are only read, so grant() leaves no state
// behind for the next request.
Bytes TestTsa::grant(const std::string &requestDer) const {
    pki::OsslPtr<TS_RESP_CTX, TS_RESP_CTX_free> ctx(TS_RESP_CTX_new());
    // The 1 makes OpenSSL read the text as a dotted number and not look it up as a name. This
    // policy is used when the request names none.
    pki::OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free> policy(OBJ_txt2obj(kTsaPolicyOid, 1));
    pki::require(ctx && policy && TS_RESP_CTX_set_signer_cert(ctx.get(), tsaCert_.get()) == 1 &&
                     TS_RESP_CTX_set_signer_key(ctx.get(), tsaKey_.get()) == 1 &&
                     TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()) == 1 &&
                     TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()) == 1,
                 "TS_RESP_CTX");
    // A request whose imprint uses a digest outside this list gets a rejection from OpenSSL
    // instead of a token.
    for (const EVP_MD *md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sm3()})
        pki::require(TS_RESP_CTX_add_md(ctx.get(), md) == 1, "TS_RESP_CTX_add_md");
    // The BIO reads the request in place without copying, so requestDer must outlive it.
    pki::BioPtr in(BIO_new_mem_buf(requestDer.data(), static_cast<int>(requestDer.size())));
    pki::OsslPtr<TS_RESP, TS_RESP_free> resp(TS_RESP_create_response(ctx.get(), in.get()));
    pki::require(resp != nullptr, "TS_RESP_create_response");
    return respDer(resp.get());
}

// The mode is read once per request, so setMode() affects the next request and cannot change a
// reply half built.
HttpReply TestTsa::answer(const HttpRequest &req) const {
    HttpReply r;
    r.headerLines.push_back("Content-Type: application/timestamp-reply");
    switch (mode_.load()) {
    case TsaMode::Grant: r.body = str(grant(req.body)); break;
    case TsaMode::Reject: r.body = str(rejection()); break;
    case TsaMode::NotFound:
        r.status = 404;
        r.reason = "Not Found";
        // Assigning replaces the time-stamp content type pushed above, where another push would
        // send both.
        r.headerLines = {"Content-Type: text/html"};
        r.body = kNotFoundPage;
        break;
    case TsaMode::Empty: break;
    case TsaMode::Junk: r.body = "not a timestamp reply"; break;
    case TsaMode::Oversize: {
        // A granted reply followed by 9000 zero bytes: past any 8192-byte buffer.
        Bytes g = grant(req.body);
        // DER carries its own length, so a client that reads the whole body still finds the token
        // at the front and can ignore the zeros.
        r.body = str(g) + std::string(9000, '\0');
        break;
    }
    case TsaMode::NoAnswer: r.noAnswer = true; break;
    }
    return r;
}

// what selects imprint or data and is pasted into the shell command as it stands. -token_in tells
// openssl that the file holds a bare token and not a whole response. Success needs both exit
// status 0 and the OK line.
bool TestTsa::runVerify(const std::string &what, const Bytes &token, std::string *output) const {
    // The counter is shared by all instances and atomic, so no two calls in the process reuse a
    // file name.
    static std::atomic<int> seq{0};
    const std::string tokenFile = dir_ + "/token" + std::to_string(seq++) + ".der";
    pki::writeDer(tokenFile, token);
    std::string out;
    const int rc = runCommand("openssl ts -verify " + what + " -in '" + tokenFile + "' -token_in -CAfile '" +
                                  caFile_ + "' 2>&1",
                              &out);
    if (output) *output = out;
    return rc == 0 && out.find("Verification: OK") != std::string::npos;
}

bool TestTsa::verifyToken(const Bytes &token, const Bytes &imprint, std::string *output) const {
#if defined(_WIN32)
    return verifyHere(caCert_.get(), token, &imprint, nullptr, output);
#else
    return runVerify("-digest " + hexOf(imprint), token, output);
#endif
}

bool TestTsa::verifyTokenOverData(const Bytes &token, const Bytes &data, std::string *output) const {
#if defined(_WIN32)
    return verifyHere(caCert_.get(), token, nullptr, &data, output);
#else
    // This counter is separate from the one in runVerify(); the file name prefixes keep the two
    // series apart.
    static std::atomic<int> seq{0};
    const std::string dataFile = dir_ + "/data" + std::to_string(seq++) + ".bin";
    pki::writeDer(dataFile, data);
    return runVerify("-data '" + dataFile + "'", token, output);
#endif
}

}  // namespace tevo::test
