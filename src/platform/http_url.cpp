/*
 * Checks a request's arguments and breaks its URL into the parts an HTTP client needs.
 * checkRequest tests the pointers, calls splitUrl and then tests the content-type code, stopping
 * at the first refusal. splitUrl works on views of the caller's UTF-16 text and converts host and
 * path to UTF-8 after its other tests have passed. The UrlParts passed in must be in its default
 * state, because the TLS flag and the port are written only when the URL calls for it.
 */
#include "platform/http_url.h"

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/http.h"

namespace tevo::platform::http_detail {
namespace {

// Folds the case of `s` alone, so `prefix` must be given in lower case.
bool startsWithNoCase(std::u16string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

// Refusing '?' and '#' also settles a URL with no slash before its query: "example.com?x=1" is
// taken whole as the host and fails here.
bool hostCharAllowed(char16_t c) {
    if (c <= 0x20 || c == 0x7F) return false;
    return c != u'@' && c != u'?' && c != u'#' && c != u'\\' && c != u'/';
}

bool toUtf8(std::u16string_view in, std::string *out) {
    return xencoding_utf16_to_utf8(in, out) == kCodePageOk;
}

}  // namespace

// A code above 6 gets the same null as code 0, so the result alone cannot tell "no header" from an
// unknown code; checkRequest refuses such codes.
const char *contentTypeText(uint32_t code) {
    switch (code) {
    case kHttpContentJson: return "application/json;";
    case kHttpContentFormData: return "multipart/form-data;";
    case kHttpContentUrlEncoded: return "application/x-www-form-urlencoded;";
    case kHttpContentOctetStream: return "application/octet-stream;";
    case kHttpContentTextHtml: return "text/html;";
    case kHttpContentTimestampQuery: return "application/timestamp-query;";
    default: return nullptr;
    }
}

bool splitUrl(std::u16string_view url, UrlParts *parts) {
    std::u16string_view rest = url;
    if (startsWithNoCase(rest, "http://")) {
        rest.remove_prefix(7);
    } else if (startsWithNoCase(rest, "https://")) {
        rest.remove_prefix(8);
        parts->tls = true;
        parts->port = 443;  // TLS is not spoken on the plain port by default
    }
    std::u16string_view host = rest, path;
    if (const size_t slash = rest.find(u'/'); slash != std::u16string_view::npos) {
        host = rest.substr(0, slash);
        path = rest.substr(slash + 1);
    }
    // The port follows the first colon, or the closing bracket of an IPv6 literal.
    std::u16string_view portText;
    bool hasPort = false;
    // Brackets are handled first because the address inside them holds colons itself: "[::1]:8080"
    // gives host "[::1]" and port text "8080".
    if (!host.empty() && host.front() == u'[') {
        const size_t close = host.find(u']');
        if (close == std::u16string_view::npos) {
            TEVO_LOG_ERR("xhttp_request->url host invalid\n");
            return false;
        }
        if (close + 1 < host.size()) {
            if (host[close + 1] != u':') {
                TEVO_LOG_ERR("xhttp_request->url host invalid\n");
                return false;
            }
            portText = host.substr(close + 2);
            hasPort = true;
        }
        host = host.substr(0, close + 1);
    } else if (const size_t colon = host.find(u':'); colon != std::u16string_view::npos) {
        portText = host.substr(colon + 1);
        host = host.substr(0, colon);
        hasPort = true;
    }
    if (host.empty() || host.size() > kHttpMaxHostChars) {
        TEVO_LOG_ERR("xhttp_request->url host length %u\n", static_cast<unsigned>(host.size()));
        return false;
    }
    for (char16_t c : host) {
        if (!hostCharAllowed(c)) {
            TEVO_LOG_ERR("xhttp_request->url host invalid\n");
            return false;
        }
    }
    if (path.size() > kHttpMaxPathChars) {
        TEVO_LOG_ERR("xhttp_request->url path length %u\n", static_cast<unsigned>(path.size()));
        return false;
    }
    if (hasPort) {
        uint32_t port = 0;
        // A text of more than five characters is refused whatever the loop adds up, so a wrapped
        // 32-bit sum cannot pass as a port. "8080" builds 8, 80, 808, 8080; "99999" passes the
        // digit test and fails the range test.
        bool digits = !portText.empty() && portText.size() <= 5;
        for (char16_t c : portText) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            port = port * 10 + static_cast<uint32_t>(c - u'0');
        }
        if (!digits || port == 0 || port > 65535) {
            TEVO_LOG_ERR("xhttp_request->url port invalid\n");
            return false;
        }
        parts->port = static_cast<uint16_t>(port);
    }
    // A line break in the path could end the request line early, so control characters are
    // refused.
    for (char16_t c : path) {
        if (c < 0x20 || c == 0x7F) {
            TEVO_LOG_ERR("xhttp_request->url path invalid\n");
            return false;
        }
    }
    if (!toUtf8(host, &parts->host) || !toUtf8(path, &parts->path)) {
        TEVO_LOG_ERR("xhttp_request->url encoding\n");
        return false;
    }
    return true;
}

bool checkRequest(const char16_t *url, const uint8_t *body, uint32_t bodyLength, uint32_t contentType,
                  const uint8_t *response, uint32_t responseCapacity, const uint32_t *responseLength,
                  UrlParts *parts) {
    // A null body or response buffer is accepted when its size is 0. The test of `url` must come
    // before splitUrl, since making a view of it reads up to the terminator.
    if (!url || (!body && bodyLength) || (!response && responseCapacity) || !responseLength) {
        TEVO_LOG_ERR("xhttp_request->indata err\n");
        return false;
    }
    if (!splitUrl(url, parts)) return false;
    if (contentType > kHttpContentTimestampQuery) {
        TEVO_LOG_ERR("xhttp_request->unsupport content type %d\n", static_cast<int>(contentType));
        return false;
    }
    return true;
}

}  // namespace tevo::platform::http_detail
