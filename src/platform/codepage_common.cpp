// The conversions of codepage.h that do not depend on the platform: the
// UTF-8 test and the named conversions, each one call of the platform's
// xencoding_convert (iconv here, the system's conversions on Windows).
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/codepage.h"

namespace tevo::platform {

namespace {

// The byte order is named because plain "UTF-16" lets iconv put a byte order mark before the text.
constexpr const char *kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

}  // namespace

bool xencoding_is_utf8(const void *data, size_t len) {
    const auto *p = static_cast<const uint8_t *>(data);
    // A null pointer counts as valid text only when its length is 0.
    if (!p) return len == 0;
    size_t i = 0;
    while (i < len) {
        uint8_t c = p[i++];
        if (c < 0x80) continue;
        if (c < 0xC0 || c >= 0xF0) return false;
        // Leads 0xC0 to 0xDF take one continuation byte, 0xE0 to 0xEF two.
        size_t follow = c < 0xE0 ? 1 : 2;
        // Stopping at `len` is what lets a cut-off sequence pass: E4 BD at the end is accepted,
        // while E4 41 fails because 0x41 & 0xC0 is 0x40, not 0x80.
        for (size_t k = 0; k < follow && i < len; ++k, ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
    }
    return true;
}

// The string from ansiCodePage lives until the call ends, so its c_str stays valid throughout. The
// environment is read on each call, so a changed variable takes effect at the next conversion.
int xencoding_utf8_to_gbk(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen) {
    return xencoding_convert(kCodePageUtf8, ansiCodePage().c_str(), in, inLen, out, outSize, outLen, 1);
}

int xencoding_gbk_to_utf8(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen) {
    return xencoding_convert(ansiCodePage().c_str(), kCodePageUtf8, in, inLen, out, outSize, outLen, 1);
}

int xencoding_utf8_to_cp936(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen) {
    return xencoding_convert(kCodePageUtf8, kCodePageGbk, in, inLen, out, outSize, outLen, 1);
}

int xencoding_cp936_to_utf8(const char *in, size_t inLen, char *out, size_t outSize, size_t *outLen) {
    return xencoding_convert(kCodePageGbk, kCodePageUtf8, in, inLen, out, outSize, outLen, 1);
}

int xencoding_utf8_to_utf16(const char *in, size_t inLen, char16_t *out, size_t outUnits, size_t *outLen) {
    // Keeps the byte count below from wrapping round, which would misstate the buffer's size.
    if (outUnits > SIZE_MAX / sizeof(char16_t)) return kCodePageBadArgument;
    size_t bytes = 0;
    // Sizes go in as bytes: 8 units are 16 bytes, of which 2 are kept for the terminator, leaving
    // room for 7 units of text.
    int rc = xencoding_convert(kCodePageUtf8, kUtf16Native, in, inLen, out, outUnits * sizeof(char16_t), &bytes,
                               sizeof(char16_t));
    // Back to units: 6 bytes are reported as 3. After a failed conversion `bytes` is 0, and so is
    // the length.
    if (outLen) *outLen = bytes / sizeof(char16_t);
    return rc;
}

int xencoding_utf16_to_utf8(const char16_t *in, size_t inUnits, char *out, size_t outSize, size_t *outLen) {
    // Guards the multiplication below; a wrapped product would convert only part of the input.
    if (inUnits > SIZE_MAX / sizeof(char16_t)) return kCodePageBadArgument;
    // The input length is doubled to bytes, but `outSize` already counts bytes and the terminator
    // is a single one.
    return xencoding_convert(kUtf16Native, kCodePageUtf8, in, inUnits * sizeof(char16_t), out, outSize, outLen, 1);
}

int xencoding_utf8_to_gbk(std::string_view in, std::string *out) {
    return xencoding_convert(kCodePageUtf8, ansiCodePage().c_str(), in, out);
}

int xencoding_gbk_to_utf8(std::string_view in, std::string *out) {
    return xencoding_convert(ansiCodePage().c_str(), kCodePageUtf8, in, out);
}

int xencoding_utf8_to_cp936(std::string_view in, std::string *out) {
    return xencoding_convert(kCodePageUtf8, kCodePageGbk, in, out);
}

int xencoding_cp936_to_utf8(std::string_view in, std::string *out) {
    return xencoding_convert(kCodePageGbk, kCodePageUtf8, in, out);
}

int xencoding_utf8_to_utf16(std::string_view in, std::u16string *out) {
    // Checked here because the converter is handed the local `bytes` and so cannot notice a null
    // `out`.
    if (!out) return kCodePageBadArgument;
    std::string bytes;
    int rc = xencoding_convert(kCodePageUtf8, kUtf16Native, in, &bytes);
    if (rc != kCodePageOk) return rc;
    // Sized in units before the copy; `out` is first touched here, after the conversion has
    // succeeded, so a failure leaves the caller's string as it was.
    out->assign(bytes.size() / sizeof(char16_t), u'\0');
    // Copying the bytes into char16_t storage avoids reading a char buffer through a char16_t
    // pointer, which could break alignment and aliasing rules.
    std::memcpy(out->data(), bytes.data(), out->size() * sizeof(char16_t));
    return kCodePageOk;
}

int xencoding_utf16_to_utf8(std::u16string_view in, std::string *out) {
    // Views the units as bytes without copying, so 3 units become a view of 6 bytes; it is valid
    // only while the caller's text is. A null `out` is refused by the converter.
    std::string_view bytes(reinterpret_cast<const char *>(in.data()), in.size() * sizeof(char16_t));
    return xencoding_convert(kUtf16Native, kCodePageUtf8, bytes, out);
}

}  // namespace tevo::platform
