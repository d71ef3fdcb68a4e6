#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tevo::platform {

namespace {

constexpr const char *kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct IconvCloser {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr openConverter(const char *fromCode, const char *toCode) {
    iconv_t cd = iconv_open(toCode, fromCode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return IconvPtr();
    return IconvPtr(cd);
}

// One iconv step; maps its failure to a result code.
int step(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft) {
    if (iconv(cd, in, inLeft, out, outLeft) != static_cast<size_t>(-1)) return kCodePageOk;
    return errno == E2BIG ? kCodePageNoRoom : kCodePageBadText;
}

}  // namespace

std::string ansiCodePage() {
    const char *cp = std::getenv("TEVO_ANSI_CODEPAGE");
    return (cp && *cp) ? cp : kCodePageUtf8;
}

bool xencoding_is_utf8(const void *data, size_t len) {
    const auto *p = static_cast<const uint8_t *>(data);
    if (!p) return len == 0;
    size_t i = 0;
    while (i < len) {
        uint8_t c = p[i++];
        if (c < 0x80) continue;
        if (c < 0xC0 || c >= 0xF0) return false;
        size_t follow = c < 0xE0 ? 1 : 2;
        for (size_t k = 0; k < follow && i < len; ++k, ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
    }
    return true;
}

int xencoding_convert(const char *fromCode, const char *toCode, const void *in, size_t inLen, void *out,
                      size_t outSize, size_t *outLen, size_t zeroSize) {
    if (outLen) *outLen = 0;
    if (!out || outSize == 0 || !fromCode || !toCode || (!in && inLen > 0)) return kCodePageBadArgument;
    auto *dst = static_cast<char *>(out);
    std::memset(dst, 0, zeroSize < outSize ? zeroSize : outSize);
    if (outSize < zeroSize) return kCodePageNoRoom;

    IconvPtr cd = openConverter(fromCode, toCode);
    if (!cd) return kCodePageUnknown;
    auto icd = static_cast<iconv_t>(cd.get());
    char *src = const_cast<char *>(static_cast<const char *>(in));
    size_t srcLeft = inLen;
    char *pos = dst;
    size_t room = outSize - zeroSize;
    int rc = inLen > 0 ? step(icd, &src, &srcLeft, &pos, &room) : kCodePageOk;
    if (rc == kCodePageOk) rc = step(icd, nullptr, nullptr, &pos, &room);  // shift back to the initial state
    if (rc != kCodePageOk) {
        std::memset(dst, 0, zeroSize < outSize ? zeroSize : outSize);
        return rc;
    }
    std::memset(pos, 0, zeroSize);
    if (outLen) *outLen = static_cast<size_t>(pos - dst);
    return kCodePageOk;
}

int xencoding_convert(const char *fromCode, const char *toCode, std::string_view in, std::string *out) {
    if (!out || !fromCode || !toCode) return kCodePageBadArgument;
    IconvPtr cd = openConverter(fromCode, toCode);
    if (!cd) return kCodePageUnknown;
    auto icd = static_cast<iconv_t>(cd.get());
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    std::string result;
    char chunk[1024];
    // Convert the input, then shift back to the initial state; running out
    // of room only means the chunk is full.
    for (bool flushing = false;;) {
        char *pos = chunk;
        size_t room = sizeof chunk;
        int rc = flushing ? step(icd, nullptr, nullptr, &pos, &room) : step(icd, &src, &srcLeft, &pos, &room);
        result.append(chunk, static_cast<size_t>(pos - chunk));
        if (rc == kCodePageBadText) return rc;
        if (rc == kCodePageNoRoom) continue;
        if (flushing) break;
        flushing = true;
    }
    *out = std::move(result);
    return kCodePageOk;
}

// Named conversions.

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
    if (outUnits > SIZE_MAX / sizeof(char16_t)) return kCodePageBadArgument;
    size_t bytes = 0;
    int rc = xencoding_convert(kCodePageUtf8, kUtf16Native, in, inLen, out, outUnits * sizeof(char16_t), &bytes,
                               sizeof(char16_t));
    if (outLen) *outLen = bytes / sizeof(char16_t);
    return rc;
}

int xencoding_utf16_to_utf8(const char16_t *in, size_t inUnits, char *out, size_t outSize, size_t *outLen) {
    if (inUnits > SIZE_MAX / sizeof(char16_t)) return kCodePageBadArgument;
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
    if (!out) return kCodePageBadArgument;
    std::string bytes;
    int rc = xencoding_convert(kCodePageUtf8, kUtf16Native, in, &bytes);
    if (rc != kCodePageOk) return rc;
    out->assign(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(out->data(), bytes.data(), out->size() * sizeof(char16_t));
    return kCodePageOk;
}

int xencoding_utf16_to_utf8(std::u16string_view in, std::string *out) {
    std::string_view bytes(reinterpret_cast<const char *>(in.data()), in.size() * sizeof(char16_t));
    return xencoding_convert(kUtf16Native, kCodePageUtf8, bytes, out);
}

}  // namespace tevo::platform
