// The library's one HTTP routine: a single synchronous request and response
// over libcurl, the whole response body copied into the caller's buffer.
// Every call opens and closes its own session; nothing is kept between calls.
//
// URL form: an optional leading "http://" or "https://" (ASCII case not
// significant), then host[:port], then optionally "/" and the path, which is
// sent as the request target after that slash.  Without a scheme the URL is
// taken as plain http.  The port is the URL's, else 80 for http and 443 for
// https.  An IPv6 literal host is written in brackets ("[::1]:8080").
//
// Transport: an http URL is sent over plain HTTP; an https URL over TLS,
// with the server certificate and host name verified against the system
// trust store, never falling back to plain HTTP.  When the standard OpenSSL
// environment variable SSL_CERT_FILE is set, that file and the folder
// SSL_CERT_DIR names (if any) are the whole trust store (CURLOPT_CAINFO,
// CURLOPT_CAPATH; see tls_trust.h).  A verification failure fails the call.
//
// Limits and refusals (all -1, logged, before any connection):
//   - a host of more than 255 characters, an empty host, or one holding a
//     blank, a control character or one of "@?#\\" (characters that would
//     change what the rebuilt URL means);
//   - a path of more than kHttpMaxPathChars characters (room for real
//     service URLs, far above the URLs the settings can hold);
//   - a port that is not a decimal number from 1 to 65535;
//   - a content-type code above 6.
// A response body longer than `responseCapacity` is refused: the transfer is
// stopped and the call returns -1 (the buffer may then hold a part of the
// body, and *responseLength is not written).
//
// The HTTP status is not examined: an error page is delivered with result 0.
// A body cut short by the peer or by the receive time limit is a failure.
#pragma once

#include <cstdint>

namespace tevo::platform {

inline constexpr int kHttpOk = 0;
inline constexpr int kHttpFailed = -1;

inline constexpr uint32_t kHttpMethodGet = 1;  // any other method value sends POST
inline constexpr uint32_t kHttpMethodPost = 2;

// Content-type codes: 0 sends no Content-Type header; 1..6 send
// "Content-Type:" followed directly by the type text.
inline constexpr uint32_t kHttpContentNone = 0;
inline constexpr uint32_t kHttpContentJson = 1;          // "application/json;"
inline constexpr uint32_t kHttpContentFormData = 2;      // "multipart/form-data;"
inline constexpr uint32_t kHttpContentUrlEncoded = 3;    // "application/x-www-form-urlencoded;"
inline constexpr uint32_t kHttpContentOctetStream = 4;   // "application/octet-stream;"
inline constexpr uint32_t kHttpContentTextHtml = 5;      // "text/html;"
inline constexpr uint32_t kHttpContentTimestampQuery = 6;  // "application/timestamp-query;"

inline constexpr uint32_t kHttpMaxHostChars = 255;
inline constexpr uint32_t kHttpMaxPathChars = 2047;

// One request.
//   url             terminated UTF-16 text (form above)
//   body            request body (may be null when bodyLength is 0), sent as is
//   timeoutSeconds  time limit for connecting (name resolution included: the
//                   transport has no separate one) and for each stall while
//                   sending or receiving; 0 leaves the transport's defaults
//   contentType     code above
//   method          1 GET, anything else POST (a GET also carries the body
//                   when one is given)
//   proxy           null: the system's proxy settings (the environment's
//                   http_proxy / https_proxy / no_proxy); "auto": the same;
//                   any other text: that proxy, bypassed for the local host
//                   (localhost, 127.0.0.1, ::1)
//   reserved1..3    not read; callers pass 0
//   response        receives the body, at most responseCapacity bytes
//   responseLength  the body's length, written on success only
// Result kHttpOk, or kHttpFailed for every failure.
int xhttp_request(const char16_t *url, const uint8_t *body, uint32_t bodyLength, uint32_t timeoutSeconds,
                  uint32_t contentType, uint32_t method, const char16_t *proxy, uint32_t reserved1,
                  uint32_t reserved2, uint32_t reserved3, uint8_t *response, uint32_t responseCapacity,
                  uint32_t *responseLength);

}  // namespace tevo::platform
