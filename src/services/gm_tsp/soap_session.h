// One call's SOAP context: the generated proxy in UTF-8 string mode with the
// handle's time limits, TLS for https endpoints, and the reading and checking
// of the replies.  Internal to the gm_tsp routines (and their fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "soapTSPServiceProxy.h"

namespace tevo::services::gmtsp {

enum class Op { GetTime, SealTimeStamp, VerifyTimeStamp };

// The names an operation's log lines carry and its failure code.
struct OpNames {
    const char *routine;       // "S_SAF_GM_TSP_GetTime", ...
    const char *op;            // "GetTime", ...
    const char *exceptionSep;  // between "exception" and the text
    uint32_t failure;
};
const OpNames &namesOf(Op op);

// Time limit used when the configuration gives none (0): the runtime would
// otherwise wait for ever on a service that accepts and never answers.
inline constexpr int kDefaultTimeoutSeconds = 30;
// The largest reply read (headers and envelope).
inline constexpr uint64_t kMaxReplyBytes = 1u << 20;

class Session {
public:
    Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session();

    // The endpoint list (URLs separated by blanks, tried in order while the
    // connection itself fails) and the connect, send and receive time
    // limits, in seconds.  An https endpoint gets a TLS context that
    // verifies the server's certificate and name.  False (logged) when the
    // list is empty or TLS cannot be prepared.
    bool configure(const std::string &endpoints, uint32_t timeoutSeconds, const OpNames &names);

    // Makes the next reply come from `data` instead of a connection.
    void replyFromMemory(const uint8_t *data, size_t n);

    TSPServiceProxy &proxy() { return proxy_; }
    const char *endpoint() const { return endpoints_.c_str(); }

    // Logs a runtime error of the call: its number and the fault text.
    void logRuntimeError(const OpNames &names, int rv);

private:
    static size_t readMemory(struct soap *soap, char *buf, size_t len);
    // Each HTTP header of a reply: a Content-Length above kMaxReplyBytes is
    // refused before the runtime acts on it (it would allocate the announced
    // size for a body it reads whole); the rest goes to the runtime's own
    // parser.
    static int parseHeader(struct soap *soap, const char *key, const char *value);

    int (*runtimeParseHeader_)(struct soap *, const char *, const char *) = nullptr;

    TSPServiceProxy proxy_;
    std::string endpoints_;
    const uint8_t *memory_ = nullptr;
    size_t memoryLeft_ = 0;
};

// Receives the reply of `op` (its request sent) and checks it: a return
// element with result 0 and the text member, at most *outLen bytes, copied
// to `out` with its length stored in *outLen.  False (logged) otherwise.
bool readReply(Op op, Session &s, uint8_t *out, uint32_t *outLen);

}  // namespace tevo::services::gmtsp
