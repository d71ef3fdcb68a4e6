#include "platform/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/http_url.h"
#include "platform/tls_trust.h"

// The failure lines name the step of the exchange that failed, in the form
// the library has always logged them ("xhttp_request-><step> <code>"); the
// code is libcurl's result for the step.

namespace tevo::platform {
namespace {

using http_detail::checkRequest;
using http_detail::contentTypeText;
using http_detail::UrlParts;

constexpr const char *kUserAgent = "Microsoft Internet Explorer";
// The local host, as a bypass list: what "<local>" stands for.
constexpr const char *kLocalBypass = "localhost,127.0.0.1,::1";

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDelete {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDelete {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDelete>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDelete>;

struct Sink {
    uint8_t *out;
    uint32_t capacity;
    uint32_t total = 0;
    bool overflow = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    if (n > sink->capacity - sink->total) {
        sink->overflow = true;
        return 0;  // stops the transfer with CURLE_WRITE_ERROR
    }
    if (n) std::memcpy(sink->out + sink->total, data, n);
    sink->total += static_cast<uint32_t>(n);
    return n;
}

struct Activity {
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::time_point last{};
    curl_off_t down = -1, up = -1;
};

int watchActivity(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto *a = static_cast<Activity *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != a->down || ulnow != a->up) {
        a->down = dlnow;
        a->up = ulnow;
        a->last = now;
        return 0;
    }
    return now - a->last >= a->limit ? 1 : 0;  // non-zero stops the transfer
}

// The step a failed transfer stopped in, from what the transfer got done.
void logPerformFailure(CURL *c, CURLcode rc, uint32_t bodyLength) {
    curl_off_t connected = 0, uploaded = 0;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const int code = static_cast<int>(rc);
    if (connected == 0 || rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
        rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
        rc == CURLE_SSL_CACERT_BADFILE) {
        TEVO_LOG_ERR("xhttp_request->Connect %d\n", code);
    } else if (status == 0 && uploaded < static_cast<curl_off_t>(bodyLength)) {
        TEVO_LOG_ERR("xhttp_request->SendRequest length:[%u] LastError:%d\n", bodyLength, code);
    } else if (status == 0) {
        TEVO_LOG_ERR("xhttp_request->ReceiveResponse %d\n", code);
    } else {
        TEVO_LOG_ERR("xhttp_request->ReadData %d\n", code);
    }
}

}  // namespace

int xhttp_request(const char16_t *url, const uint8_t *body, uint32_t bodyLength, uint32_t timeoutSeconds,
                  uint32_t contentType, uint32_t method, const char16_t *proxy, uint32_t reserved1,
                  uint32_t reserved2, uint32_t reserved3, uint8_t *response, uint32_t responseCapacity,
                  uint32_t *responseLength) {
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    UrlParts parts;
    if (!checkRequest(url, body, bodyLength, contentType, response, responseCapacity, responseLength, &parts))
        return kHttpFailed;
    globalInit();
    CurlPtr c(curl_easy_init());
    if (!c) {
        TEVO_LOG_ERR("xhttp_request->Open %d\n", static_cast<int>(CURLE_FAILED_INIT));
        return kHttpFailed;
    }
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c.get(), opt, value);
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (rc != CURLE_OK) {
        TEVO_LOG_ERR("xhttp_request->Open %d\n", static_cast<int>(rc));
        return kHttpFailed;
    }

    // Connect within the limit; while sending or receiving, fail when no byte
    // has moved for the limit's length (the per-operation limits of a send
    // and a receive).  The transport's progress callback, called at least
    // once a second while a transfer idles, keeps that watch.
    Activity activity;
    activity.limit = std::chrono::seconds(timeoutSeconds);
    activity.last = std::chrono::steady_clock::now();
    if (timeoutSeconds) {
        const uint64_t ms = static_cast<uint64_t>(timeoutSeconds) * 1000;
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
        set(CURLOPT_XFERINFOFUNCTION, watchActivity);
        set(CURLOPT_XFERINFODATA, &activity);
        set(CURLOPT_NOPROGRESS, 0L);
    }
    if (rc != CURLE_OK) {
        TEVO_LOG_ERR("xhttp_request->SetTimeouts %d\n", static_cast<int>(rc));
        return kHttpFailed;
    }

    // "auto" selects what no proxy selects: the system's settings, which on
    // this platform are the proxy variables of the environment.
    if (proxy && std::u16string_view(proxy) != u"auto") {
        std::string proxyText;
        if (xencoding_utf16_to_utf8(proxy, &proxyText) != kCodePageOk) rc = CURLE_BAD_FUNCTION_ARGUMENT;
        set(CURLOPT_PROXY, proxyText.c_str());
        set(CURLOPT_NOPROXY, kLocalBypass);
        if (rc != CURLE_OK) {
            TEVO_LOG_ERR("xhttp_request->SetOption[PROXY] %d\n", static_cast<int>(rc));
            return kHttpFailed;
        }
    }

    // One header line as built; the transport's own defaults for the
    // content type, Accept and Expect are taken out.
    std::string header = "Content-Type:";
    if (const char *text = contentTypeText(contentType)) header += text;
    SlistPtr headers;
    for (const char *line : {header.c_str(), "Accept:", "Expect:"}) {
        curl_slist *next = curl_slist_append(headers.get(), line);
        if (!next) {
            TEVO_LOG_ERR("xhttp_request->OpenRequest %d\n", static_cast<int>(CURLE_OUT_OF_MEMORY));
            return kHttpFailed;
        }
        (void)headers.release();
        headers.reset(next);
    }

    const std::string target = std::string(parts.tls ? "https://" : "http://") + parts.host + ":" +
                               std::to_string(parts.port) + "/" + parts.path;
    set(CURLOPT_URL, target.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    static const char kEmpty[] = "";
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
    set(CURLOPT_POSTFIELDS, body ? reinterpret_cast<const char *>(body) : kEmpty);
    if (method == kHttpMethodGet) set(CURLOPT_CUSTOMREQUEST, "GET");
    if (rc != CURLE_OK) {
        TEVO_LOG_ERR("xhttp_request->OpenRequest %d\n", static_cast<int>(rc));
        return kHttpFailed;
    }
    if (method == kHttpMethodGet && bodyLength == 0) set(CURLOPT_HTTPGET, 1L);

    // TLS for https: the server's certificate and name verified (the
    // transport's defaults, set here so that nothing can relax them), against
    // the trust store the OpenSSL variables name when they are set.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    const TlsTrust trust = tlsTrust();
    if (trust.replaced) {
        set(CURLOPT_CAINFO, trust.caFile.c_str());
        set(CURLOPT_CAPATH, trust.caPath.empty() ? nullptr : trust.caPath.c_str());
    }
    if (rc != CURLE_OK) {
        TEVO_LOG_ERR("xhttp_request->OpenRequest %d\n", static_cast<int>(rc));
        return kHttpFailed;
    }

    Sink sink{response, responseCapacity};
    set(CURLOPT_WRITEFUNCTION, writeBody);
    set(CURLOPT_WRITEDATA, &sink);
    if (rc != CURLE_OK) {
        TEVO_LOG_ERR("xhttp_request->OpenRequest %d\n", static_cast<int>(rc));
        return kHttpFailed;
    }

    rc = curl_easy_perform(c.get());
    if (rc != CURLE_OK) {
        if (sink.overflow)
            TEVO_LOG_ERR("xhttp_request->response longer than the buffer capacity:[%u]\n", responseCapacity);
        else
            logPerformFailure(c.get(), rc, bodyLength);
        return kHttpFailed;
    }
    *responseLength = sink.total;
    return kHttpOk;
}

}  // namespace tevo::platform
