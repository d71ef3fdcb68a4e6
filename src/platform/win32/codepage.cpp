// Text conversion with the system's conversions (MultiByteToWideChar and
// WideCharToMultiByte) through UTF-16.  Code pages are named as in the
// Linux build: UTF-8, GBK (code page 936), UTF-16LE/BE, UTF-32LE/BE,
// ISO-8859-1, ASCII, or "CP" and the number.  The ANSI code page is the
// system's (GetACP), named "CP<number>" (UTF-8 when the system runs in
// code page 65001).
#include "platform/codepage.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/win32/win32_text.h"

namespace tevo::platform {

namespace {

// kCodePage text is converted by the system with Encoding::cp; the other forms are packed and
// unpacked by hand below, and their cp stays 0.
enum class Form { kCodePage, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

struct Encoding {
    Form form = Form::kCodePage;
    UINT cp = 0;
};

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Tries the fixed names first, then "CP" and a decimal number, both without regard to ASCII case:
// "gbk" and "cp936" both give code page 936. No value means the name is unknown.
std::optional<Encoding> lookup(const char *name) {
    std::string_view n = name;
    struct Named {
        const char *name;
        Form form;
        UINT cp;
    };
    // The names without a byte order, UTF-16 and UTF-32, mean little-endian; a byte order mark in
    // the text is not consulted.
    static constexpr Named kNames[] = {
        {"UTF-8", Form::kCodePage, CP_UTF8},     {"UTF8", Form::kCodePage, CP_UTF8},
        {"GBK", Form::kCodePage, 936},           {"GB2312", Form::kCodePage, 936},
        {"GB18030", Form::kCodePage, 54936},     {"ISO-8859-1", Form::kCodePage, 28591},
        {"LATIN1", Form::kCodePage, 28591},      {"ASCII", Form::kCodePage, 20127},
        {"US-ASCII", Form::kCodePage, 20127},    {"UTF-16LE", Form::kUtf16Le, 0},
        {"UTF-16", Form::kUtf16Le, 0},           {"UTF-16BE", Form::kUtf16Be, 0},
        {"UTF-32LE", Form::kUtf32Le, 0},         {"UTF-32", Form::kUtf32Le, 0},
        {"UTF-32BE", Form::kUtf32Be, 0},
    };
    for (const Named &k : kNames)
        if (sameNoCase(n, k.name)) return Encoding{k.form, k.cp};
    if (n.size() > 2 && sameNoCase(n.substr(0, 2), "CP")) {
        char *end = nullptr;
        unsigned long cp = std::strtoul(name + 2, &end, 10);
        // The whole rest of the name must be the number, so "CP936x" is refused. Zero is refused
        // too, since to the system it is CP_ACP and not a code page of its own.
        if (end && *end == '\0' && cp > 0 && cp < 65536 && IsValidCodePage(static_cast<UINT>(cp)))
            return Encoding{Form::kCodePage, static_cast<UINT>(cp)};
    }
    return std::nullopt;
}

bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Bytes in `enc` -> UTF-16 units; false for text not valid there.
bool decode(const Encoding &enc, std::string_view in, std::wstring *out) {
    out->clear();
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    switch (enc.form) {
    case Form::kCodePage:
        return win32::toWide(enc.cp, in, out);
    case Form::kUtf16Le:
    case Form::kUtf16Be: {
        // An odd byte count means the last unit is cut short.
        if (in.size() % 2) return false;
        const bool be = enc.form == Form::kUtf16Be;
        for (size_t i = 0; i < in.size(); i += 2) {
            // The bytes 2D 4E give 0x4E2D in little-endian order and 0x2D4E in big-endian.
            uint32_t u = be ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
            out->push_back(static_cast<wchar_t>(u));
        }
        // Surrogates must come as a high unit followed by a low one: D83D DE00 passes, D83D 0041
        // does not.
        for (size_t i = 0; i < out->size(); ++i) {
            uint32_t u = (*out)[i];
            if (isHigh(u) && i + 1 < out->size() && isLow((*out)[i + 1])) {
                // Together with the loop's own step this passes both halves, so the low one is not
                // then taken for a lone surrogate.
                ++i;
                continue;
            }
            if (isHigh(u) || isLow(u)) return false;
        }
        return true;
    }
    case Form::kUtf32Le:
    case Form::kUtf32Be: {
        if (in.size() % 4) return false;
        const bool be = enc.form == Form::kUtf32Be;
        for (size_t i = 0; i < in.size(); i += 4) {
            // The casts come before the shifts because a uint8_t promotes to int, where a top byte
            // of 0x80 or more would not fit after a shift by 24.
            uint32_t c = be ? (uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3])
                            : (uint32_t(p[i + 3]) << 24 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 1]) << 8 | p[i]);
            // Surrogate values are not characters in UTF-32; let through, they would become lone
            // halves in the UTF-16 text.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            if (c >= 0x10000) {
                // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
                // 0x200, give DE00.
                c -= 0x10000;
                out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
                out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            } else {
                out->push_back(static_cast<wchar_t>(c));
            }
        }
        return true;
    }
    }
    return false;
}

// UTF-16 units -> bytes in `enc`; false for a character it cannot represent.
bool encode(const Encoding &enc, std::wstring_view in, std::string *out) {
    out->clear();
    switch (enc.form) {
    case Form::kCodePage:
        return win32::fromWide(enc.cp, in, out);
    case Form::kUtf16Le:
    case Form::kUtf16Be:
        // Units go out one at a time; a surrogate pair needs no joining here, and no byte order
        // mark is added.
        for (wchar_t w : in) {
            const auto u = static_cast<uint16_t>(w);
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            if (enc.form == Form::kUtf16Be) out->append({hi, lo});
            else out->append({lo, hi});
        }
        return true;
    case Form::kUtf32Le:
    case Form::kUtf32Be:
        for (size_t i = 0; i < in.size(); ++i) {
            uint32_t c = static_cast<uint16_t>(in[i]);
            if (isHigh(c) && i + 1 < in.size() && isLow(static_cast<uint16_t>(in[i + 1]))) {
                // The reverse of the split in decode: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The ++i consumes the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(in[++i]) - 0xDC00);
            } else if (isHigh(c) || isLow(c)) {
                return false;
            }
            char b[4] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                         static_cast<char>(c)};
            if (enc.form == Form::kUtf32Be) out->append(b, 4);
            else out->append({b[3], b[2], b[1], b[0]});
        }
        return true;
    }
    return false;
}

// Goes through UTF-16 even when both names are the same, so the input is still checked. Unknown
// names are reported before the text is looked at. After a failure `out` may hold part of the
// result, which is why both callers pass a local string.
int convertBytes(const char *fromCode, const char *toCode, std::string_view in, std::string *out) {
    std::optional<Encoding> from = lookup(fromCode);
    std::optional<Encoding> to = lookup(toCode);
    if (!from || !to) return kCodePageUnknown;
    std::wstring wide;
    if (!decode(*from, in, &wide) || !encode(*to, wide, out)) return kCodePageBadText;
    return kCodePageOk;
}

}  // namespace

// The "CP" form is one that lookup accepts, so the result can be passed back as a code name.
std::string ansiCodePage() {
    const UINT acp = GetACP();
    return acp == CP_UTF8 ? std::string(kCodePageUtf8) : "CP" + std::to_string(acp);
}

// `zeroSize` is the number of zero bytes kept after the text, 2 for a UTF-16 terminator for
// example; `outLen` does not count them. With outSize 10 and zeroSize 2, at most 8 bytes of text
// fit. `in` must not overlap `out`, whose start is cleared before the input is read.
int xencoding_convert(const char *fromCode, const char *toCode, const void *in, size_t inLen, void *out,
                      size_t outSize, size_t *outLen, size_t zeroSize) {
    if (outLen) *outLen = 0;
    if (!out || outSize == 0 || !fromCode || !toCode || (!in && inLen > 0)) return kCodePageBadArgument;
    auto *dst = static_cast<char *>(out);
    const size_t zeros = zeroSize < outSize ? zeroSize : outSize;
    // Done before the conversion, so that a later failure leaves an empty, terminated text instead
    // of old contents.
    std::memset(dst, 0, zeros);
    // Past this check outSize - zeroSize below cannot wrap round.
    if (outSize < zeroSize) return kCodePageNoRoom;
    std::string result;
    int rc = convertBytes(fromCode, toCode, std::string_view(static_cast<const char *>(in), in ? inLen : 0), &result);
    if (rc != kCodePageOk) return rc;
    if (result.size() > outSize - zeroSize) return kCodePageNoRoom;
    if (!result.empty()) std::memcpy(dst, result.data(), result.size());
    std::memset(dst + result.size(), 0, zeroSize);
    if (outLen) *outLen = result.size();
    return kCodePageOk;
}

// `out` changes only on success. The result is built apart from it, so `in` may be a view of
// `*out`.
int xencoding_convert(const char *fromCode, const char *toCode, std::string_view in, std::string *out) {
    if (!out || !fromCode || !toCode) return kCodePageBadArgument;
    std::string result;
    int rc = convertBytes(fromCode, toCode, in, &result);
    if (rc == kCodePageOk) *out = std::move(result);
    return rc;
}

}  // namespace tevo::platform
