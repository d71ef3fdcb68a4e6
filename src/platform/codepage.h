// Text conversion between code pages: UTF-8, UTF-16, GBK (code page 936)
// and the system's ANSI code page, which is the iconv name in
// $TEVO_ANSI_CODEPAGE, else UTF-8.
//
// Every buffer form converts `inLen` bytes (or UTF-16 units) of `in` and
// writes the result to `out` followed by a terminating zero; `outSize`
// counts the whole buffer, terminator included, in bytes (in units for
// UTF-16 output).  `outLen`, when given, receives the result's length
// without the terminator.  A text that is not valid in its source code
// page, or that holds a character the target cannot represent, is refused;
// nothing is replaced or dropped.  On failure `out` receives an empty
// string when it has room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevo::platform {

// Results of the conversions: 0, or one of these negative codes.
inline constexpr int kCodePageOk = 0;
inline constexpr int kCodePageBadArgument = -1;  // null pointer or empty output buffer
inline constexpr int kCodePageUnknown = -2;      // a code page the system does not know
inline constexpr int kCodePageBadText = -3;      // invalid or cut-off input, or not representable
inline constexpr int kCodePageNoRoom = -4;       // the result and its terminator do not fit

inline constexpr const char kCodePageUtf8[] = "UTF-8";
inline constexpr const char kCodePageGbk[] = "GBK";  // code page 936

// The iconv name of the system's ANSI code page.
std::string ansiCodePage();

// The UTF-8 test applied to file paths: every byte of 0x80 or more must be a
// lead byte 0xC0 ... 0xEF followed by one (lead below 0xE0) or two
// continuation bytes 0x80 ... 0xBF.  A lead byte of 0xF0 or more, or a stray
// continuation byte, fails; a sequence cut short by the end passes.
// Overlong forms and surrogates are not examined here (the conversion
// refuses them).
bool xencoding_is_utf8(const void *data, size_t len);

// UTF-8 -> the ANSI code page (GBK on the systems the library was made for,
// hence the name).  The result is what paths are opened with.
int xencoding_utf8_to_gbk(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen = nullptr);
// The ANSI code page -> UTF-8.
int xencoding_gbk_to_utf8(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen = nullptr);

// UTF-8 <-> GBK, code page 936 whatever the ANSI code page is.
int xencoding_utf8_to_cp936(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen = nullptr);
int xencoding_cp936_to_utf8(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen = nullptr);

// UTF-8 <-> UTF-16 in the machine's byte order.
int xencoding_utf8_to_utf16(const char *in, size_t inLen, char16_t *out, size_t outUnits,
                            size_t *outLen = nullptr);
int xencoding_utf16_to_utf8(const char16_t *in, size_t inUnits, char *out, size_t outSize,
                            size_t *outLen = nullptr);

// Any pair of iconv code pages, bytes to bytes.  `zeroSize` is the size of
// the terminator written after the result (1 for byte code pages, 2 for
// UTF-16, 4 for UTF-32; 0 writes none); `outSize` is in bytes and includes
// it, `outLen` excludes it.
int xencoding_convert(const char *fromCode, const char *toCode, const void *in, size_t inLen, void *out,
                      size_t outSize, size_t *outLen = nullptr, size_t zeroSize = 1);

// String forms of the same conversions, for text whose length is not known
// beforehand.  Return a code as above; `out` is replaced on success only.
int xencoding_convert(const char *fromCode, const char *toCode, std::string_view in, std::string *out);
int xencoding_utf8_to_gbk(std::string_view in, std::string *out);
int xencoding_gbk_to_utf8(std::string_view in, std::string *out);
int xencoding_utf8_to_cp936(std::string_view in, std::string *out);
int xencoding_cp936_to_utf8(std::string_view in, std::string *out);
int xencoding_utf8_to_utf16(std::string_view in, std::u16string *out);
int xencoding_utf16_to_utf8(std::u16string_view in, std::string *out);

}  // namespace tevo::platform
