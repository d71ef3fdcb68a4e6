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

// The refusals of xhttp_request made before any connection, in order: a
// missing pointer the arguments need, a URL splitUrl refuses, a content-type
// code above 6.  True (and `parts` filled) when the request can be made;
// false, logged, otherwise.
bool checkRequest(const char16_t *url, const uint8_t *body, uint32_t bodyLength, uint32_t contentType,
                  const uint8_t *response, uint32_t responseCapacity, const uint32_t *responseLength,
                  UrlParts *parts);

}  // namespace tevo::platform::http_detail
