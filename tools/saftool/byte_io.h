// Input and output of saftool's data: files or the standard streams, raw
// bytes or hexadecimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input_file.h"

namespace saftool {

enum class Format { Binary, Hex, Base64, Pem };

// "hex" or "bin"; anything else throws UsageError.
Format parseFormat(const std::string &text);
// The --format of outputs that also come as text for mail and
// configuration files: "der" or "bin", "hex", "base64", "pem".
Format parseEncodedFormat(const std::string &text);

// The bytes of a small input (a certificate, a signature, a ciphertext):
// the file, or standard input for no path or "-"; with `hex` the text is
// hexadecimal digits (white space ignored) and is decoded.  More than
// `limit` bytes (decoded) throw std::runtime_error with `limitText`, as do
// files that cannot be read.  Data to hash or sign is streamed instead
// (input_file.h).
Bytes readInput(const std::optional<std::string> &path, bool hex, uint64_t limit, const std::string &limitText);

// Writes `data` to the file (no path or "-": standard output): raw, as
// lower-case hexadecimal with a final line feed, as Base64 in lines of 64
// characters, or as PEM under "-----BEGIN <pemLabel>-----".
void writeOutput(const std::optional<std::string> &path, const Bytes &data, Format format,
                 const char *pemLabel = "DATA");

std::string toHex(const uint8_t *data, size_t len);
inline std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }
// Hex digits with optional white space; throws std::runtime_error otherwise.
Bytes fromHex(const std::string &text);

}  // namespace saftool
