/*
 * Carries out the checks, failure logging and output-buffer protocol that the export macros call.
 * The check helpers turn a bad argument or a handle that is not current into a logged result code,
 * which the macros return from the export. Results leave through deliver, which answers length
 * queries, refuses short buffers or copies; reserve applies the same refusal before the work is
 * done. Both share tooSmall, so the log line and the reported length agree.
 */
#include "frame/frame.h"

#include <cstring>
#include <limits>

#include "base/log.h"

namespace tevo::frame {

uint32_t indataErr(const char *exportName, const char *file, int line) {
    log::report(log::kErr, file, line, "%s indata err \n", exportName);
    return SAR_IndataErr;
}

uint32_t checkCurrent(const char *exportName, ObjectKind kind, const void *obj, const char *file, int line) {
    // A null handle fails here too, since isCurrent refuses null.
    if (isCurrent(kind, obj)) return SAR_Ok;
    log::report(log::kErr, file, line, "\"%s\": %s is invalid!", exportName, objectParamName(kind));
    return SAR_ObjErr;
}

uint32_t checkDestroy(const char *exportName, ObjectKind kind, const void *obj, const char *file, int line) {
    // Tested first because checkCurrent would answer null with SAR_ObjErr.
    if (!obj) {
        log::report(log::kErr, file, line, "\"%s\": %s is null pointer! ", exportName, objectParamName(kind));
        return SAR_IndataErr;
    }
    return checkCurrent(exportName, kind, obj, file, line);
}

uint32_t routineResult(const char *exportName, const char *routineName, uint32_t rv, const char *file, int line) {
    if (rv != SAR_Ok) log::report(log::kErr, file, line, "%s, %s rv = 0x%08X\n", exportName, routineName, rv);
    return rv;
}

namespace {

// Logs the too-small line, reports the needed length (unless the output
// keeps the length given) and gives the too-small code.
uint32_t tooSmall(const Output &out, uint32_t needed, const char *file, int line) {
    const uint32_t given = *out.len;
    // The %d formats need an int; a length above 0x7FFFFFFF is logged as negative.
    const int neededShown = static_cast<int>(needed);
    switch (out.line) {
    case TooSmallLine::Plain:
        log::report(log::kErr, file, line, "%s bufLen = %d *%s = %u\n", out.exportName, neededShown, out.lenName,
                    given);
        break;
    case TooSmallLine::TrailingBlank:
        log::report(log::kErr, file, line, "%s bufLen = %d *%s = %u \n", out.exportName, neededShown, out.lenName,
                    given);
        break;
    case TooSmallLine::WithCode:
        log::report(log::kErr, file, line, "%s bufLen = %d *%s = %u rv = 0x%08X\n", out.exportName, neededShown,
                    out.lenName, given, out.lineCode);
        break;
    case TooSmallLine::GivenFirst:
        log::report(log::kErr, file, line, "%s, *%s = %u bufLen =  %d\n", out.exportName, out.lenName, given,
                    neededShown);
        break;
    // Same text as GivenFirst with the numbers swapped: for 33 needed and 16 given, this logs 33
    // then 16.
    case TooSmallLine::NeededFirst:
        log::report(log::kErr, file, line, "%s, *%s = %u bufLen =  %d\n", out.exportName, out.lenName, needed,
                    static_cast<int>(given));
        break;
    case TooSmallLine::GivenFirstOneBlank:
        log::report(log::kErr, file, line, "%s, *%s = %u bufLen = %d\n", out.exportName, out.lenName, given,
                    neededShown);
        break;
    case TooSmallLine::GivenFirstBuf2:
        log::report(log::kErr, file, line, "%s, *%s = %u buf2Len =  %d\n", out.exportName, out.lenName, given,
                    neededShown);
        break;
    case TooSmallLine::Signature:
        log::report(log::kErr, file, line, "%s, signature buffer too small, need length = %u *%s = %u\n",
                    out.exportName, needed, out.lenName, given);
        break;
    case TooSmallLine::GivenOnly:
        log::report(log::kErr, file, line, "%s, *%s too small , *%s = %u\n", out.exportName, out.lenName, out.lenName,
                    given);
        break;
    }
    if (out.reportsNeeded) *out.len = needed;
    return out.tooSmallCode;
}

}  // namespace

uint32_t deliver(const Output &out, const uint8_t *data, size_t n, const char *file, int line) {
    if (!out.len) return SAR_IndataErr;
    // False for an empty result under zeroCounted, which then needs 0 bytes instead of 1.
    const bool zero = out.terminatingZero && !(out.zeroCounted && n == 0);
    // A 32-byte result with a terminating zero needs 33.
    const size_t needed = n + (zero ? 1 : 0);
    // Must come before the length query below, which narrows `needed` to 32 bits.
    if (needed > std::numeric_limits<uint32_t>::max()) return SAR_IndataLenErr;
    if (!out.buf) {
        *out.len = static_cast<uint32_t>(needed);
        return SAR_Ok;
    }
    if (*out.len < needed) return tooSmall(out, static_cast<uint32_t>(needed), file, line);
    // Skipped for an empty result, whose data may be null; memcpy must not be given a null
    // pointer.
    if (n) std::memcpy(out.buf, data, n);
    // The size test matters for an empty result under zeroCounted: `needed` is 0, so a buffer of
    // length 0 gets this far and has no byte for the zero.
    if (out.terminatingZero && *out.len > n) out.buf[n] = 0;
    *out.len = static_cast<uint32_t>(out.zeroCounted ? needed : n);
    return SAR_Ok;
}

uint32_t reserve(const Output &out, size_t needed, const char *file, int line) {
    // A missing length or buffer passes here and is left for deliver to answer. `needed` is
    // compared as given, so it has to include any terminating zero. A value beyond 32 bits always
    // fails the room test and reaches the limit check below.
    if (!out.len || !out.buf || *out.len >= needed) return SAR_Ok;
    if (needed > std::numeric_limits<uint32_t>::max()) return SAR_IndataLenErr;
    return tooSmall(out, static_cast<uint32_t>(needed), file, line);
}

}  // namespace tevo::frame
