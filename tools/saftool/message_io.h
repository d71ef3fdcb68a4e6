// The files of saftool's message commands (pkcs7, envelope): DER, or PEM
// under any label, read whole; written as DER or PEM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "byte_io.h"

namespace saftool {

// "der" or "pem"; anything else throws UsageError naming `option`.
Format parseDerOrPem(const std::string &text, const std::string &option = "--format");

// The message in the file (no path or "-": standard input): its bytes, or
// the DER under the first "-----BEGIN ...-----" line when it is PEM.  Empty,
// unreadable or longer than `limit`: std::runtime_error naming `what`.
Bytes readDerOrPem(const std::optional<std::string> &path, uint64_t limit, const std::string &what);

}  // namespace saftool
