// The conversions of codepage.h over iconv; the named conversions built on
// them are in codepage_common.cpp.
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tevo::platform {

namespace {

// unique_ptr calls this only for a non-null descriptor, so an empty IconvPtr closes nothing.
struct IconvCloser {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr openConverter(const char *fromCode, const char *toCode) {
    // iconv_open takes the target first, the reverse of this function's parameters. It fails with
    // -1, not null, so that value is turned into an empty pointer and never reaches iconv_close.
    iconv_t cd = iconv_open(toCode, fromCode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return IconvPtr();
    return IconvPtr(cd);
}

// One iconv step; maps its failure to a result code.
int step(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft) {
    if (iconv(cd, in, inLeft, out, outLeft) != static_cast<size_t>(-1)) return kCodePageOk;
    // Only E2BIG means a full output; invalid input (EILSEQ) and input cut off inside a character
    // (EINVAL) both become kCodePageBadText.
    return errno == E2BIG ? kCodePageNoRoom : kCodePageBadText;
}

}  // namespace

std::string ansiCodePage() {
    const char *cp = std::getenv("TEVO_ANSI_CODEPAGE");
    // A variable that is set but empty counts as unset.
    return (cp && *cp) ? cp : kCodePageUtf8;
}

int xencoding_convert(const char *fromCode, const char *toCode, const void *in, size_t inLen, void *out,
                      size_t outSize, size_t *outLen, size_t zeroSize) {
    if (outLen) *outLen = 0;
    // A null `in` is accepted when `inLen` is 0 and gives an empty result.
    if (!out || outSize == 0 || !fromCode || !toCode || (!in && inLen > 0)) return kCodePageBadArgument;
    auto *dst = static_cast<char *>(out);
    // Clears the terminator's bytes first, so that the early returns below leave an empty string;
    // the smaller size keeps the write inside `out`.
    std::memset(dst, 0, zeroSize < outSize ? zeroSize : outSize);
    if (outSize < zeroSize) return kCodePageNoRoom;

    IconvPtr cd = openConverter(fromCode, toCode);
    if (!cd) return kCodePageUnknown;
    auto icd = static_cast<iconv_t>(cd.get());
    char *src = const_cast<char *>(static_cast<const char *>(in));
    size_t srcLeft = inLen;
    char *pos = dst;
    // Holds back the terminator's room: 10 bytes with a 2-byte zero leave 8 for text.
    size_t room = outSize - zeroSize;
    int rc = inLen > 0 ? step(icd, &src, &srcLeft, &pos, &room) : kCodePageOk;
    if (rc == kCodePageOk) rc = step(icd, nullptr, nullptr, &pos, &room);  // shift back to the initial state
    if (rc != kCodePageOk) {
        // A failed step may have written part of the text, so the start is cleared again.
        std::memset(dst, 0, zeroSize < outSize ? zeroSize : outSize);
        return rc;
    }
    // Fits, because `pos` has moved at most outSize - zeroSize bytes.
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
        // iconv advances `src` and `srcLeft`, so the next pass resumes where this chunk filled up:
        // 3000 bytes of output take chunks of 1024, 1024 and 952.
        int rc = flushing ? step(icd, nullptr, nullptr, &pos, &room) : step(icd, &src, &srcLeft, &pos, &room);
        // Appended before `rc` is examined, since a full chunk still holds converted text.
        result.append(chunk, static_cast<size_t>(pos - chunk));
        if (rc == kCodePageBadText) return rc;
        // Leaves `flushing` as it is, so the same phase goes on with an empty chunk.
        if (rc == kCodePageNoRoom) continue;
        if (flushing) break;
        flushing = true;
    }
    *out = std::move(result);
    return kCodePageOk;
}

}  // namespace tevo::platform
