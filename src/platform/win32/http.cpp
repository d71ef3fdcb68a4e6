// The HTTP client of the Windows build: WinHTTP, one session per request.
// The URL form, the refusals before any connection and the failure lines
// are those of the Linux client (platform/http.h); the transport is the
// system's: its proxy settings when no proxy (or "auto") is given, and for
// https its own certificate and host-name verification against the roots
// the system trusts (the OpenSSL trust variables of tls_trust.h do not apply
// here).  No verification failure is ignored: no SECURITY_FLAG_IGNORE_* is
// ever set, so a server that does not verify fails the call.
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/http_url.h"
#include "platform/win32/win32_text.h"

namespace tevo::platform {

namespace {

using http_detail::checkRequest;
using http_detail::contentTypeText;
using http_detail::UrlParts;

constexpr const wchar_t *kUserAgent = L"Microsoft Internet Explorer";

struct InternetHandle {
    HINTERNET h = nullptr;
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : h(handle) {}
    ~InternetHandle() {
        if (h) WinHttpCloseHandle(h);
    }
    InternetHandle(const InternetHandle &) = delete;
    InternetHandle &operator=(const InternetHandle &) = delete;
};

std::wstring wide(std::string_view utf8) {
    std::wstring w;
    win32::toWide(CP_UTF8, utf8, &w);
    return w;
}

int lastError() { return static_cast<int>(GetLastError()); }

// TLS 1.2 and 1.3 only (RFC 8996 retires 1.0 and 1.1): the system's defaults
// would also offer TLS 1.0 (and on Wine SSL 3.0), and older Windows offer
// nothing later than TLS 1.0 unless asked.  A system that does not know
// TLS 1.3 refuses that flag; it is then asked for TLS 1.2 alone.
bool onlyCurrentTls(HINTERNET session) {
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return true;
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols) != FALSE;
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

    // No proxy, or "auto": the system's settings; any other text names the
    // proxy, bypassed for the local host.
    const bool named = proxy && std::u16string_view(proxy) != u"auto";
    InternetHandle session(WinHttpOpen(kUserAgent,
                                       named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       named ? reinterpret_cast<LPCWSTR>(proxy) : WINHTTP_NO_PROXY_NAME,
                                       named ? L"<local>" : WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) {
        TEVO_LOG_ERR("xhttp_request->Open %d\n", lastError());
        return kHttpFailed;
    }
    if (parts.tls && !onlyCurrentTls(session.h)) {
        TEVO_LOG_ERR("xhttp_request->SetOption secure protocols %d\n", lastError());
        return kHttpFailed;
    }
    const uint64_t ms64 = static_cast<uint64_t>(timeoutSeconds) * 1000;
    const int ms = static_cast<int>(ms64 > 0x7FFFFFFF ? 0x7FFFFFFF : ms64);
    if (timeoutSeconds) {
        if (!WinHttpSetTimeouts(session.h, ms, ms, ms, ms)) {
            TEVO_LOG_ERR("xhttp_request->SetTimeouts %d\n", lastError());
            return kHttpFailed;
        }
    }
    // An IPv6 literal without its brackets.
    std::string host = parts.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    InternetHandle connection(WinHttpConnect(session.h, wide(host).c_str(), parts.port, 0));
    if (!connection.h) {
        TEVO_LOG_ERR("xhttp_request->Connect %d\n", lastError());
        return kHttpFailed;
    }
    const std::wstring target = L"/" + wide(parts.path);
    InternetHandle request(WinHttpOpenRequest(connection.h, method == kHttpMethodGet ? L"GET" : L"POST",
                                              target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, parts.tls ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) {
        TEVO_LOG_ERR("xhttp_request->OpenRequest %d\n", lastError());
        return kHttpFailed;
    }
    // The wait for the response's headers has a limit of its own, which the
    // session's time-outs do not set (90 s on Windows, none under Wine).
    if (timeoutSeconds) {
        DWORD wait = static_cast<DWORD>(ms);
        if (!WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait)) {
            TEVO_LOG_ERR("xhttp_request->SetOption[RECEIVE_RESPONSE_TIMEOUT] %d\n", lastError());
            return kHttpFailed;
        }
    }
    std::string header = "Content-Type:";
    if (const char *text = contentTypeText(contentType)) header += text;
    const std::wstring headers = wide(header);
    if (!WinHttpSendRequest(request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                            bodyLength ? const_cast<uint8_t *>(body) : WINHTTP_NO_REQUEST_DATA, bodyLength,
                            bodyLength, 0)) {
        const int code = lastError();
        if (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED ||
            code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_TIMEOUT)
            TEVO_LOG_ERR("xhttp_request->Connect %d\n", code);
        else
            TEVO_LOG_ERR("xhttp_request->SendRequest length:[%u] LastError:%d\n", bodyLength, code);
        return kHttpFailed;
    }
    if (!WinHttpReceiveResponse(request.h, nullptr)) {
        TEVO_LOG_ERR("xhttp_request->ReceiveResponse %d\n", lastError());
        return kHttpFailed;
    }
    uint32_t total = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.h, &available)) {
            TEVO_LOG_ERR("xhttp_request->ReadData %d\n", lastError());
            return kHttpFailed;
        }
        if (available == 0) break;
        if (available > responseCapacity - total) {
            TEVO_LOG_ERR("xhttp_request->response longer than the buffer capacity:[%u]\n", responseCapacity);
            return kHttpFailed;
        }
        DWORD got = 0;
        if (!WinHttpReadData(request.h, response + total, available, &got)) {
            TEVO_LOG_ERR("xhttp_request->ReadData %d\n", lastError());
            return kHttpFailed;
        }
        if (got == 0) break;
        total += got;
    }
    *responseLength = total;
    return kHttpOk;
}

}  // namespace tevo::platform
