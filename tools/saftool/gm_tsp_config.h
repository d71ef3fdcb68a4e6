// The GM timestamp service in the store's configuration: the elements
// tsp_endpoint (one URL: the library reads the configuration's texts without
// their blanks, so a blank-separated list cannot be configured) and
// tsp_timeout (seconds), written by `saftool init --gm-tsp URL` and
// `saftool gm-tsp endpoint URL`.
#pragma once

#include <optional>
#include <string>

namespace saftool {

// The longest endpoint text the library takes.
inline constexpr size_t kMaxGmTspEndpointLen = 255;

// Checks an endpoint (one http:// or https:// URL, at most 255 characters,
// no blanks) and a time limit (1 to 3600 seconds); UsageError
// naming `option` otherwise.
void checkGmTspEndpoint(const std::string &endpoint, const std::string &option);
unsigned parseGmTspTimeout(const std::string &text, const std::string &option);

// The configuration's elements for them, one line each, indented by two
// blanks ("" for none): the endpoint escaped for XML; no timeout line for 0.
std::string gmTspElements(const std::optional<std::string> &endpoint, unsigned timeout);

// The configuration text without its tsp_endpoint and tsp_timeout
// elements, with `elements` put before </config>.
std::string withGmTspElements(const std::string &config, const std::string &elements);

// The endpoint the configuration text names (unescaped), if any.
std::optional<std::string> configuredGmTspEndpoint(const std::string &config);

}  // namespace saftool
