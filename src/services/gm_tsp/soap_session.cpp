// The SOAP context of one call.
#include "services/gm_tsp/soap_session.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>
#include <mutex>

#include "base/log.h"
#include "platform/tls_trust.h"
#include "saf.h"
#include "services/gm_tsp/exchange.h"

// The runtime's namespace table (it refers to it by name; the proxy sets its
// own copy of the same table on every context).
#include "TSPService.nsmap"

#if !defined(_WIN32)  // the Windows build links the runtime as it is
// The runtime archive's one reference to std::nothrow, redirected at build
// time (see CMakeLists.txt).  The operators it is passed to read only its
// type, never its value.
extern "C" {
__attribute__((visibility("hidden"))) extern const char tevo_gsoap_nothrow;
const char tevo_gsoap_nothrow = 0;
}
#endif

namespace tevo::services::gmtsp {
namespace {

constexpr OpNames kNames[] = {
    {"S_SAF_GM_TSP_GetTime", "GetTime", " ", kCallFailed},
    {"S_SAF_Ext_GM_Tsp_SealTimeStamp", "SealTimeStamp", "", kCallFailed},
    {"S_SAF_Ext_GM_Tsp_VerifyTimeStamp", "VerifyTimeStamp", "", SAR_UnknownErr},
};

// TLS 1.2 and 1.3, the server's certificate verified and its name checked.
constexpr unsigned short kTlsFlags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_TLSv1_2 | SOAP_TLSv1_3;

bool isHttps(const std::string &url) {
    return url.size() >= 6 && strncasecmp(url.c_str(), "https:", 6) == 0;
}

bool anyHttps(const std::string &endpoints) {
    size_t pos = 0;
    while (pos < endpoints.size()) {
        const size_t end = std::min(endpoints.find(' ', pos), endpoints.size());
        if (isHttps(endpoints.substr(pos, end - pos))) return true;
        pos = end + 1;
    }
    return false;
}

// Runtime texts in a log line: printable ASCII only, bounded.
std::string loggable(const char *text) {
    std::string out;
    if (!text) return out;
    for (const char *p = text; *p && out.size() < 256; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
    }
    return out;
}

}  // namespace

const OpNames &namesOf(Op op) { return kNames[static_cast<int>(op)]; }

Session::Session() : proxy_(SOAP_C_UTFSTRING) {
    proxy_.soap->user = this;
#if !defined(_WIN32)  // Windows raises no signal for such a send
    // A peer that closes its end makes a send fail, not raise SIGPIPE.
    proxy_.soap->socket_flags = MSG_NOSIGNAL;
#endif
    proxy_.soap->recv_maxlength = kMaxReplyBytes;
    runtimeParseHeader_ = proxy_.soap->fparsehdr;
    proxy_.soap->fparsehdr = parseHeader;
}

int Session::parseHeader(struct soap *soap, const char *key, const char *value) {
    const Session *s = static_cast<const Session *>(soap->user);
    // The runtime's own comparison, which decides what it takes for the
    // length (it lets any character stand for the '-').
    if (key && value && soap_tag_cmp(key, "Content-Length") == 0) {
        // Digits only, and no more than the cap: anything else is refused.
        uint64_t announced = 0;
        const char *p = value;
        while (*p == ' ') ++p;
        if (!*p) return SOAP_LENGTH;
        for (; *p >= '0' && *p <= '9'; ++p) {
            announced = announced * 10 + static_cast<uint64_t>(*p - '0');
            if (announced > kMaxReplyBytes) return SOAP_LENGTH;
        }
        while (*p == ' ') ++p;
        if (*p) return SOAP_LENGTH;
    }
    return s->runtimeParseHeader_(soap, key, value);
}

Session::~Session() = default;  // the proxy releases its data and context

bool Session::configure(const std::string &endpoints, uint32_t timeoutSeconds, const OpNames &names) {
    // An empty list would make the proxy use its built-in endpoints.
    if (endpoints.find_first_not_of(' ') == std::string::npos) {
        TEVO_LOG_ERR("%s, %s no endpoint configured\n", names.routine, names.op);
        return false;
    }
    endpoints_ = endpoints;
    const int limit = timeoutSeconds == 0 ? kDefaultTimeoutSeconds
                                          : static_cast<int>(std::min<uint32_t>(timeoutSeconds, INT_MAX));
    struct soap *soap = proxy_.soap;
    soap->connect_timeout = limit;
    soap->send_timeout = limit;
    soap->recv_timeout = limit;
    if (!anyHttps(endpoints_)) return true;

    static std::once_flag sslInit;
    std::call_once(sslInit, [] { soap_ssl_init(); });
    const platform::TlsTrust trust = platform::tlsTrust();
    unsigned short flags = kTlsFlags;
    if (trust.replaced) flags |= SOAP_SSL_NO_DEFAULT_CA_PATH;
    const int rv = soap_ssl_client_context(soap, flags, nullptr, nullptr,
                                           trust.replaced ? trust.caFile.c_str() : nullptr,
                                           trust.caPath.empty() ? nullptr : trust.caPath.c_str(), nullptr);
    if (rv != SOAP_OK) {
        TEVO_LOG_ERR("%s, %s TLS context rv = %d [%s]\n", names.routine, names.op, rv,
                     loggable(trust.caFile.c_str()).c_str());
        logRuntimeError(names, rv);
        return false;
    }
    // Where OpenSSL's default paths are not the system's trust (Windows).  A
    // store that cannot be read leaves the default: servers then fail the
    // check, none passes unchecked.
    if (!trust.replaced && !platform::addSystemRoots(SSL_CTX_get_cert_store(soap->ctx)))
        TEVO_LOG_ERR("%s, %s system trust store not read\n", names.routine, names.op);
    return true;
}

void Session::replyFromMemory(const uint8_t *data, size_t n) {
    memory_ = data;
    memoryLeft_ = n;
    soap_begin(proxy_.soap);
    proxy_.soap->frecv = readMemory;
}

size_t Session::readMemory(struct soap *soap, char *buf, size_t len) {
    Session *s = static_cast<Session *>(soap->user);
    const size_t n = std::min(len, s->memoryLeft_);
    if (n) std::memcpy(buf, s->memory_, n);
    s->memory_ += n;
    s->memoryLeft_ -= n;
    return n;
}

void Session::logRuntimeError(const OpNames &names, int rv) {
    TEVO_LOG_ERR("%s, %s rv = %d\n", names.routine, names.op, rv);
    const char *fault = proxy_.soap_fault_string();
    const char *detail = proxy_.soap_fault_detail();
    if (fault || detail)
        TEVO_LOG_ERR("%s, %s fault [%s] [%s]\n", names.routine, names.op, loggable(fault).c_str(),
                     loggable(detail).c_str());
}

}  // namespace tevo::services::gmtsp
