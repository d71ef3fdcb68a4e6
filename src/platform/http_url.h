// What both HTTP clients (libcurl here, WinHTTP on Windows) share: the
// type text of a content-type code and the URL form they accept, split into
// its parts with the refusals made before any connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tevo::platform::http_detail {

// The text after "Content-Type:" for codes 1 ... 6; null for 0 and others.
const char *contentTypeText(uint32_t code);

struct UrlParts {
    bool tls = false;
    std::string host;  // UTF-8, brackets kept for an IPv6 literal
    std::string path;  // after the first "/", without it
    uint16_t port = 80;
};

// Splits the URL; false (logged) for a form the request cannot be made from.
bool splitUrl(std::u16string_view url, UrlParts *parts);

}  // namespace tevo::platform::http_detail
