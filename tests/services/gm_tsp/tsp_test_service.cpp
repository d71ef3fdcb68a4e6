/*
 * Runs a time-stamp service on a loopback port, in a thread of the test process, and keeps what
 * the latest connection sent. The constructor binds the port and starts run(), which handles one
 * connection at a time: normal and fault replies go through gSOAP's dispatcher to the operation
 * overrides, while raw and silent ones bypass it. Test thread and service thread share a State,
 * read and written under its mutex. The destructor must stop and join the thread before it frees
 * that State and the Service. Helpers for a port that refuses connections and for a temporary
 * Windows root certificate are here too.
 */
#include "tsp_test_service.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <wincrypt.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "soapTSPServiceService.h"

namespace tevo::test {

// Owned by TestTspService and borrowed by Service. The test thread sets stop, mode, raw and
// replies; the service thread fills seen. The condition variable exists so that a silent
// connection can be ended early.
struct TestTspService::State {
    mutable std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    TspMode mode = TspMode::Serve;
    std::string raw;
    // Only operations given a reply by setReply() have an entry; the others get the answer the
    // service computes.
    std::map<TspOp, TspReply> replies;
    TspSeen seen;
};

namespace {

#if defined(_WIN32)
constexpr int kShutBoth = SD_BOTH;
#else
constexpr int kShutBoth = SHUT_RDWR;
#endif

// Where `name` starts in `text`, letter case ignored (npos: nowhere).
size_t findNoCase(const std::string &text, const std::string &name) {
    auto it = std::search(text.begin(), text.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// Copies a value into memory owned by the soap context, which is released with the context's other
// data and runs no destructor. It therefore suits plain values such as the result number; strings
// go through keepText().
template <class T>
T *keep(struct soap *soap, const T &v) {
    void *p = soap_malloc(soap, sizeof(T));
    return p ? new (p) T(v) : nullptr;
}

std::string *keepText(struct soap *soap, const std::string &v) {
    std::string *s = soap_new_std__string(soap);
    if (s) *s = v;
    return s;
}

// Keeps a missing element (no value) apart from an empty one (an empty string), a difference the
// tests check.
std::optional<std::string> textOf(const std::string *s) {
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

// An element without content may have a null pointer; its length is then taken as 0, which gives
// an empty string and not a missing value.
std::optional<std::string> bytesOf(const xsd__base64Binary *b) {
    if (!b) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(b->__ptr), b->__ptr ? static_cast<size_t>(b->__size) : 0);
}

// The service behind the generated dispatcher. serve() parses a request and calls one of the three
// overrides; each works out the honest answer and leaves it to answer() to send that, a prepared
// reply or a fault.
class Service : public TSPServiceService {
public:
    explicit Service(TestTspService::State *st) : TSPServiceService(SOAP_C_UTFSTRING), st_(st) {}
    TSPServiceService *copy() override { return nullptr; }  // one service, never copied

    // Requests are recorded as they are read.
    static size_t recordingRecv(struct soap *soap, char *buf, size_t len) {
        // A plain function is needed as gSOAP's receive callback, so the object is recovered from
        // the pointer that startRecording() stored in the context.
        Service *self = static_cast<Service *>(soap->user);
        const size_t n = self->innerRecv_(soap, buf, len);
        std::lock_guard<std::mutex> lock(self->st_->mu);
        self->st_->seen.rawRequest.append(buf, n);
        return n;
    }
    // Called once for each accepted connection, before anything is read. It clears the previous
    // record but carries the count on, so `requests` counts connections that got this far, even if
    // they send nothing.
    void startRecording() {
        soap->user = this;
        // Saving recordingRecv as its own inner function would make it call itself without end.
        if (soap->frecv != recordingRecv) innerRecv_ = soap->frecv;
        soap->frecv = recordingRecv;
        std::lock_guard<std::mutex> lock(st_->mu);
        const int n = st_->seen.requests + 1;
        st_->seen = TspSeen{};
        st_->seen.requests = n;
    }

    // Reads a whole HTTP request (headers, then Content-Length bytes).
    void readRequest() {
        std::string got;
        char buf[4096];
        size_t need = std::string::npos;
        for (;;) {
            const size_t n = soap->frecv(soap, buf, sizeof buf);
            if (n == 0) return;
            got.append(buf, n);
            const size_t end = got.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            // Worked out once, when the blank line ending the headers has arrived. With headers of
            // 200 bytes, `end` is 196, and Content-Length: 50 gives 196 + 4 + 50 = 250. The 15
            // skips the header's name and colon; without that header only the headers are awaited.
            if (need == std::string::npos) {
                size_t length = 0;
                const size_t cl = findNoCase(got, "Content-Length:");
                if (cl != std::string::npos) length = std::strtoul(got.c_str() + cl + 15, nullptr, 10);
                need = end + 4 + length;
            }
            if (got.size() >= need) return;
        }
    }

    int GetTime(_ns1__GetTime *, _ns1__GetTimeResponse &resp) override {
        return answer(TspOp::GetTime, TspReply{true, 0, TestTspService::kTime}, resp);
    }

    int SealTimeStamp(_ns1__SealTimeStamp *req, _ns1__SealTimeStampResponse &resp) override {
        const ns2__SeStampReq *r = req ? req->req : nullptr;
        // Recorded before answer() runs, so the fields can be inspected even when the reply is a
        // fault or a prepared one.
        record(r ? textOf(r->algType) : std::nullopt, r ? bytesOf(r->orgData) : std::nullopt, std::nullopt,
               std::nullopt);
        const std::string data = r ? bytesOf(r->orgData).value_or("") : "";
        const std::string alg = r ? textOf(r->algType).value_or("") : "";
        return answer(TspOp::SealTimeStamp, TspReply{true, 0, TestTspService::sealOf(data, alg)}, resp);
    }

    int VerifyTimeStamp(_ns1__VerifyTimeStamp *req, _ns1__VerifyTimeStampResponse &resp) override {
        const ns2__VeStampReq *r = req ? req->req : nullptr;
        record(std::nullopt, r ? bytesOf(r->orgData) : std::nullopt, r ? textOf(r->sealData) : std::nullopt,
               r ? textOf(r->tsaCert) : std::nullopt);
        const std::string data = r ? bytesOf(r->orgData).value_or("") : "";
        const std::string seal = r ? textOf(r->sealData).value_or("") : "";
        // A verification request does not say which algorithm made the stamp, so a match with
        // either is accepted.
        const bool good = seal == TestTspService::sealOf(data, "sm2") || seal == TestTspService::sealOf(data, "rsa");
        // A mismatch is a regular response with result 1 and no text, not a SOAP fault.
        TspReply working{true, good ? 0 : 1, std::nullopt};
        if (good) working.text = TestTspService::kTime;
        return answer(TspOp::VerifyTimeStamp, working, resp);
    }

private:
    void record(std::optional<std::string> alg, std::optional<std::string> data, std::optional<std::string> seal,
                std::optional<std::string> cert) {
        std::lock_guard<std::mutex> lock(st_->mu);
        st_->seen.algType = std::move(alg);
        st_->seen.orgData = std::move(data);
        st_->seen.sealData = std::move(seal);
        st_->seen.tsaCert = std::move(cert);
    }

    template <class Response>
    int answer(TspOp op, TspReply reply, Response &resp) {
        {
            std::lock_guard<std::mutex> lock(st_->mu);
            // Fault mode comes before any prepared reply.
            if (st_->mode == TspMode::Fault) return soap_receiverfault("The service failed", nullptr);
            // A prepared reply replaces the computed one as a whole. It is copied, so it stays
            // valid after the lock is released.
            if (auto it = st_->replies.find(op); it != st_->replies.end()) reply = it->second;
        }
        // The response then goes out without its return element.
        if (!reply.withReturn) return SOAP_OK;
        using Return = std::remove_pointer_t<decltype(resp.return_)>;
        Return *ret = soap_instantiate<Return>();
        // A member without a value keeps its null pointer and is left out of the XML, which is how
        // the tests get incomplete replies.
        if (reply.result) ret->result = keep(soap, *reply.result);
        if (reply.text) textMember(ret) = keepText(soap, *reply.text);
        resp.return_ = ret;
        return SOAP_OK;
    }

    template <class Return>
    Return *soap_instantiate() {
        if constexpr (std::is_same_v<Return, ns2__TimeResp>) return soap_new_ns2__TimeResp(soap);
        if constexpr (std::is_same_v<Return, ns2__SeStampResp>) return soap_new_ns2__SeStampResp(soap);
        if constexpr (std::is_same_v<Return, ns2__VeStampResp>) return soap_new_ns2__VeStampResp(soap);
    }
    static std::string *&textMember(ns2__TimeResp *r) { return r->dateTimeString; }
    static std::string *&textMember(ns2__SeStampResp *r) { return r->sealData; }
    static std::string *&textMember(ns2__VeStampResp *r) { return r->sealStampDate; }

    TestTspService::State *st_;
    size_t (*innerRecv_)(struct soap *, char *, size_t) = nullptr;
};

Service *g_service = nullptr;  // the running service (one per test process at a time)

}  // namespace

// The stamp is "SEAL-", the algorithm, a dash and the SHA-256 of the data in hexadecimal: for
// "sm2" that is 9 + 64 = 73 characters. It uses no key and no clock, so a test can compute the
// expected stamp itself.
std::string TestTspService::sealOf(const std::string &data, const std::string &alg) {
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    return "SEAL-" + alg + "-" + hex(md, n);
}

// An empty PEM path gives plain HTTP, any other path HTTPS. When the constructor returns, the port
// is already listening, so a client may connect even before the thread reaches its first accept.
TestTspService::TestTspService(const std::string &tlsPemFile) : state_(new State), tls_(!tlsPemFile.empty()) {
#if !defined(_WIN32)  // Windows has no SIGPIPE
    // The service's TLS writes to a client that gave up must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    auto *svc = new Service(state_);
    // In seconds. This bounds how long run() can wait in accept before it looks at the stop flag
    // again.
    svc->soap->accept_timeout = 1;
    svc->soap->recv_timeout = 5;
    svc->soap->send_timeout = 5;
#if !defined(_WIN32)  // on Windows the option would let another socket take the port
    svc->soap->bind_flags = SO_REUSEADDR;
    svc->soap->socket_flags = MSG_NOSIGNAL;  // a client gone does not kill the test
#endif
    if (tls_ && soap_ssl_server_context(svc->soap, SOAP_SSL_NO_AUTHENTICATION | SOAP_TLSv1_2 | SOAP_TLSv1_3,
                                        tlsPemFile.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr) != SOAP_OK) {
        // The destructor does not run for an object whose constructor throws, so both allocations
        // are released here.
        delete svc;
        delete state_;
        throw std::runtime_error("test service: TLS context");
    }
    // Port 0 lets the system choose a free port, which is then read back from the socket for
    // url().
    if (!soap_valid_socket(svc->bind("127.0.0.1", 0, 8))) {
        delete svc;
        delete state_;
        throw std::runtime_error("test service: bind");
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(svc->soap->master, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Set before the thread starts, because run() reads it on entry.
    g_service = svc;
    thread_ = std::thread([this] { run(); });
}

TestTspService::~TestTspService() {
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->stop = true;
    }
    state_->cv.notify_all();
    // Wakes the accept on Linux; elsewhere it ends within its time limit.
    shutdown(g_service->soap->master, kShutBoth);
    // The thread uses both the Service and the State, so neither may be freed before it has ended.
    thread_.join();
    g_service->destroy();
    delete g_service;
    g_service = nullptr;
    delete state_;
}

// Has the system assign a free port and closes the socket without ever listening on it, so a
// connection there is refused. Nothing holds the port after the return. Gives 0 if Winsock cannot
// be started.
int closedLoopbackPort() {
#if defined(_WIN32)
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
#endif
    const auto fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
#if defined(_WIN32)
    closesocket(fd);
    WSACleanup();
#else
    close(fd);
#endif
    return ntohs(a.sin_port);
}

#if defined(_WIN32)
// An added certificate stays in the open store's memory, unseen by other
// openings of the store, until it is committed (written to the registry).
ScopedSystemRoot::ScopedSystemRoot(const std::vector<uint8_t> &der) {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    PCCERT_CONTEXT added = nullptr;
    if (store_ && CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(),
                                                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                   &added)) {
        // Set while the certificate is in the store, and so tells the destructor whether there is
        // one to remove.
        cert_ = added;
        if (!CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
            // The commit failed, so the certificate is taken out again. That call frees the
            // context, and cert_ must be cleared or the destructor would delete it a second time.
            CertDeleteCertificateFromStore(added);
            cert_ = nullptr;
        }
    }
}

ScopedSystemRoot::~ScopedSystemRoot() {
    // Deleting frees the context too.
    if (cert_) CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(cert_));
    if (store_) {
        // The removal needs its own commit, or other openings of the store would go on seeing the
        // certificate.
        CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(store_, 0);
    }
}
#endif

// The host is the caller's choice, so the same port can be addressed by a name that is in the
// certificate or by one that is not.
std::string TestTspService::url(const std::string &host) const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + "/tsp";
}

void TestTspService::setMode(TspMode m) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->mode = m;
}

// Also switches to raw mode, which lasts until setMode() selects another one.
void TestTspService::setRaw(const std::string &bytes) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->mode = TspMode::Raw;
    state_->raw = bytes;
}

// Stays in force for this operation until it is replaced. It has an effect only while requests are
// dispatched normally; raw, silent and fault modes do not use it.
void TestTspService::setReply(TspOp op, const TspReply &r) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->replies[op] = r;
}

// Returns a copy, which later connections do not change.
TspSeen TestTspService::seen() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->seen;
}

void TestTspService::run() {
    Service *svc = g_service;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state_->mu);
            if (state_->stop) return;
        }
        // A timeout of accept ends up here as well, and the loop goes back to the stop check.
        if (!soap_valid_socket(svc->accept())) continue;
        // A client that breaks off the handshake is dropped before startRecording(), so it is not
        // counted.
        if (tls_ && svc->ssl_accept() != SOAP_OK) {
            svc->soap_force_close_socket();
            continue;
        }
        svc->startRecording();
        TspMode mode;
        std::string raw;
        {
            // Copied so that the mutex is free while the connection is handled: recordingRecv()
            // and answer() lock it themselves, and it is not recursive.
            std::lock_guard<std::mutex> lock(state_->mu);
            mode = state_->mode;
            raw = state_->raw;
        }
        if (mode == TspMode::Serve || mode == TspMode::Fault) {
            svc->serve();
        } else {
            // The request is read to its end before the reply, since closing a socket with unread
            // input can reset the connection and lose what was sent.
            svc->readRequest();
            if (mode == TspMode::Raw) {
                svc->soap->fsend(svc->soap, raw.data(), raw.size());
            } else {
                std::unique_lock<std::mutex> lock(state_->mu);
                // Keeps the connection open without an answer. The wait releases the mutex, so the
                // destructor can set stop and end it before the 20 seconds are over.
                state_->cv.wait_for(lock, std::chrono::seconds(20), [this] { return state_->stop; });
            }
        }
        // Frees the objects made for this request, so that nothing from it is carried into the
        // next connection.
        svc->destroy();
        svc->soap_force_close_socket();
    }
}

}  // namespace tevo::test
