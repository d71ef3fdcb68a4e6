// Helpers of the Win32 platform files: text between the system's code pages
// and UTF-16, and the text of a system error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tevo::platform::win32 {

// `in` in code page `cp` as UTF-16; false when it is not valid there.
bool toWide(UINT cp, std::string_view in, std::wstring *out);
// UTF-16 in code page `cp`; false when a character has no form there.
bool fromWide(UINT cp, std::wstring_view in, std::string *out);

// The system's text for an error code (GetLastError), in UTF-8.
std::string errorText(DWORD code);

}  // namespace tevo::platform::win32
