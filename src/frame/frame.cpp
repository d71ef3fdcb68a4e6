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
    if (isCurrent(kind, obj)) return SAR_Ok;
    log::report(log::kErr, file, line, "\"%s\": %s is invalid!", exportName, objectParamName(kind));
    return SAR_ObjErr;
}

uint32_t checkDestroy(const char *exportName, ObjectKind kind, const void *obj, const char *file, int line) {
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

uint32_t deliver(const Output &out, const uint8_t *data, size_t n, const char *file, int line) {
    if (!out.len) return SAR_IndataErr;
    size_t needed = n + (out.terminatingZero ? 1 : 0);
    if (needed > std::numeric_limits<uint32_t>::max()) return SAR_IndataLenErr;
    if (!out.buf) {
        *out.len = static_cast<uint32_t>(needed);
        return SAR_Ok;
    }
    if (*out.len < needed) {
        log::report(log::kErr, file, line, "%s bufLen = %d %s%s = %u\n", out.exportName, static_cast<int>(needed),
                    "*", out.lenName, *out.len);
        *out.len = static_cast<uint32_t>(needed);
        return SAR_IndataErr;
    }
    if (n) std::memcpy(out.buf, data, n);
    if (out.terminatingZero) out.buf[n] = 0;
    *out.len = static_cast<uint32_t>(n);
    return SAR_Ok;
}

}  // namespace tevo::frame
