// Folder placeholders in paths: "{commonappdata}", "{locallow}", "{tmp}".
#pragma once

#include <optional>
#include <string>

namespace tevo::base {

// Expands the first placeholder kind found, checked in the order
// "{commonappdata}", "{locallow}", "{tmp}"; every occurrence of that kind is
// replaced.  A path without placeholders, or whose folder cannot be
// obtained, comes back unchanged.  Returns nullopt when "{locallow}" is used
// and the local application-data folder has no "Local" in it: the caller's
// destination is then left as it was (and that counts as success).
std::optional<std::string> expandPlaceholders(const std::string &path);

// Destination-buffer form: `dst` holds `dstSize` bytes (260 for the log
// paths).  Returns false when the expansion does not fit; `dst` is then
// left unchanged.
bool expandPlaceholders(const char *src, char *dst, size_t dstSize);

}  // namespace tevo::base
