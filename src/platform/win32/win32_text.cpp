/*
 * Converts text between a code page and UTF-16 in two passes, the first measuring and the second
 * filling a string of exactly that size, and fails rather than substitute characters. Lengths are
 * passed explicitly, so the input needs no terminator. errorText uses the same conversion to give
 * system messages in UTF-8.
 */
#include "platform/win32/win32_text.h"

#include <climits>
#include <cstdio>

namespace tevo::platform::win32 {

bool toWide(UINT cp, std::string_view in, std::wstring *out) {
    out->clear();
    if (in.empty()) return true;
    // The API takes the length as an int, so a longer input is refused before the cast.
    if (in.size() > static_cast<size_t>(INT_MAX)) return false;
    // MB_ERR_INVALID_CHARS: invalid input fails instead of being replaced.
    const DWORD flags = MB_ERR_INVALID_CHARS;
    int n = MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    return MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), out->data(), n) == n;
}

bool fromWide(UINT cp, std::wstring_view in, std::string *out) {
    out->clear();
    if (in.empty()) return true;
    if (in.size() > static_cast<size_t>(INT_MAX)) return false;
    const int len = static_cast<int>(in.size());
    if (cp == CP_UTF8) {
        // Unpaired surrogates fail rather than turning into U+FFFD.
        int n = WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, in.data(), len, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return false;
        out->resize(static_cast<size_t>(n));
        return WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, in.data(), len, out->data(), n, nullptr, nullptr) == n;
    }
    // No best-fit mapping and no default character: a character the code
    // page cannot represent makes the conversion fail.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, in.data(), len, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out->resize(static_cast<size_t>(n));
    n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, in.data(), len, out->data(), n, nullptr, &usedDefault);
    return n == static_cast<int>(out->size()) && !usedDefault;
}

std::string errorText(DWORD code) {
    wchar_t *buf = nullptr;
    // The system allocates the buffer, so the address of buf is passed in its place and LocalFree
    // releases it below. Inserts are ignored because no arguments are supplied for them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    std::string text;
    if (n > 0 && buf) {
        std::wstring_view w(buf, n);
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.remove_suffix(1);
        fromWide(CP_UTF8, w, &text);
    }
    if (buf) LocalFree(buf);
    char num[32];
    std::snprintf(num, sizeof num, "error %lu", static_cast<unsigned long>(code));
    // Without a system text the number stands alone, as in "error 5"; otherwise it follows in
    // brackets, as in "Access is denied. (error 5)".
    return text.empty() ? std::string(num) : text + " (" + num + ")";
}

}  // namespace tevo::platform::win32
