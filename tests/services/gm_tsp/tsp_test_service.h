// A GM timestamp web service on loopback for the tests, built with gSOAP
// from the library's own message definitions (the generated server
// skeleton): it serves one connection at a time on a thread of its own,
// over plain HTTP or TLS, and answers as the test set it to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tevo::test {

enum class TspOp { GetTime, SealTimeStamp, VerifyTimeStamp };

// A reply of the service: the return element, its result and its text
// member, each of which may be left out.
struct TspReply {
    bool withReturn = true;
    std::optional<int> result = 0;
    std::optional<std::string> text;
};

enum class TspMode {
    Serve,   // the replies set (by default: a working service, below)
    Fault,   // a SOAP fault for every request
    Raw,     // the bytes set with setRaw, whatever was asked
    Silent,  // reads the request and never answers
};

// What the service last received.
struct TspSeen {
    int requests = 0;
    std::string rawRequest;  // HTTP headers and body
    std::optional<std::string> algType, orgData, sealData, tsaCert;
};

// A port on loopback that nothing listens on.
int closedLoopbackPort();

#if defined(_WIN32)
// A certificate (DER) in the current user's Root store for the object's
// lifetime; added() false when the store refused it.
class ScopedSystemRoot {
public:
    explicit ScopedSystemRoot(const std::vector<uint8_t> &der);
    ~ScopedSystemRoot();
    ScopedSystemRoot(const ScopedSystemRoot &) = delete;
    ScopedSystemRoot &operator=(const ScopedSystemRoot &) = delete;
    bool added() const { return cert_ != nullptr; }

private:
    void *store_ = nullptr;
    const void *cert_ = nullptr;
};
#endif

class TestTspService {
public:
    // `tlsPemFile`: key and certificate (PEM) of an https service.
    explicit TestTspService(const std::string &tlsPemFile = "");
    ~TestTspService();
    TestTspService(const TestTspService &) = delete;
    TestTspService &operator=(const TestTspService &) = delete;

    int port() const { return port_; }
    // "http://host:port/tsp" or "https://..."
    std::string url(const std::string &host = "127.0.0.1") const;

    void setMode(TspMode m);
    void setRaw(const std::string &bytes);
    // Replaces the working answer of one operation.
    void setReply(TspOp op, const TspReply &r);
    TspSeen seen() const;

    // The working service: GetTime answers kTime; SealTimeStamp answers
    // sealOf(data, alg); VerifyTimeStamp answers kTime with result 0 when
    // the stamp is sealOf(data, any alg), else result 1 and no text.
    static constexpr const char *kTime = "2024-05-01T12:00:00+08:00";
    static std::string sealOf(const std::string &data, const std::string &alg);

    // Used by the service's handlers.
    struct State;

private:
    void run();

    State *state_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace tevo::test
