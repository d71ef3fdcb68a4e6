// The path rules shared by the file routines.
#pragma once

#include <cstdint>
#include <string>

namespace tevo::services::files {

// The longest path accepted, in bytes.
inline constexpr uint32_t kMaxFilePathLen = 8184;
// Room for a converted path and its terminator.
inline constexpr uint32_t kConvertedPathRoom = 8192;

// The name the file is opened by.  The path must be at most kMaxFilePathLen
// bytes: longer is logged as "<routine>, <lenName> too long , <lenName> = %d\n"
// and gives 0x02000200.  Zero bytes at its end (a length that counts a
// terminator) are dropped.  A path that passes the UTF-8 test is converted
// to the ANSI code page; a conversion that fails (a character the code page
// cannot represent, a broken sequence) is logged as
// "<routine>->xencoding_utf8_to_gbk %d [%s]\n" and gives 0x02000602.  Any
// other path is used as given.  A zero byte inside the path stays in the
// name, which then opens no file.
uint32_t systemPath(const char *routine, const char *lenName, const uint8_t *path, uint32_t pathLen,
                    std::string *out);

}  // namespace tevo::services::files
