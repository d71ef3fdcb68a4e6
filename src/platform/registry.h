// The machine registry, kept as an INI text file.
//
// The file is {commonappdata}/TEVO/registry.ini, or the file named by
// $TEVO_REGISTRY_FILE.  Each section is a key, named by its full path with
// backslashes ("[SOFTWARE\Vendor\Product]"); each line below it is a value:
//
//   name=text            a string value (surrounding blanks are dropped)
//   name="  text  "      a string value taken literally between the quotes
//   name=dword:0000002A  a value that is not a string (also qword:, hex:...)
//   @=text               the key's default value (the unnamed one)
//
// Lines starting with ';' or '#' are comments.  Key paths and value names
// compare without regard to ASCII case.  A key also opens when only keys
// below it are written down, as parent keys do in the registry.  The file is
// read afresh by every query.
#pragma once

#include <cstdint>
#include <string>

namespace tevo::platform {

inline constexpr int kRegOk = 0;
inline constexpr int kRegKeyNotOpen = -200;       // no registry file, or no such key
inline constexpr int kRegValueUnreadable = -201;  // no such value, or it does not fit
inline constexpr int kRegNotString = -202;        // the value is not a string
inline constexpr int kRegWriteFailed = -203;      // the writer could not store the value

// The registry file in use.
std::string registryFilePath();

// Reads the string value `valueName` (null or "" for the default value) of
// the key `keyPath` into `out`, which holds `outSize` bytes including the
// terminating zero.  A value that does not fit whole is not read (-201).
// On any failure `out` receives an empty string when it has room.
int xreg_query_string(const char *keyPath, const char *valueName, char *out, uint32_t outSize);

// Stores a string value, creating the file, its folder and the key as needed
// and replacing an earlier value of that name.  Values holding a line break
// cannot be stored.  Returns kRegOk or kRegWriteFailed.  For tests and tools.
int xreg_set_string(const char *keyPath, const char *valueName, const char *value);

}  // namespace tevo::platform
