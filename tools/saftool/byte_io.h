// Input and output of saftool's data: files or the standard streams, raw
// bytes or hexadecimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace saftool {

using Bytes = std::vector<uint8_t>;

enum class Format { Binary, Hex };

// "hex" or "bin"; anything else throws UsageError.
Format parseFormat(const std::string &text);

// The file's bytes; no path or "-" reads standard input.  Throws
// std::runtime_error when the file cannot be read.
Bytes readInput(const std::optional<std::string> &path);
// As readInput; with `hex` the text is hexadecimal digits (white space
// ignored) and is decoded.
Bytes readInput(const std::optional<std::string> &path, bool hex);

// Writes `data` to the file (no path or "-": standard output): raw, or as
// lower-case hexadecimal with a final line feed.
void writeOutput(const std::optional<std::string> &path, const Bytes &data, Format format);

std::string toHex(const uint8_t *data, size_t len);
inline std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }
// Hex digits with optional white space; throws std::runtime_error otherwise.
Bytes fromHex(const std::string &text);

}  // namespace saftool
