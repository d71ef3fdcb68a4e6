// Shared steps of every export: argument checks, handle and object identity
// checks, routine-failure logging and the output-buffer protocol.  Each
// helper logs with the source file and line of the export that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/current_objects.h"
#include "saf.h"

namespace tevo::frame {

// Data passed by pointer and length is at most this long.
inline constexpr uint32_t kMaxDataLen = 0x70000000u;

using Bytes = std::vector<uint8_t>;

inline bool validData(const void *p, uint32_t len) { return p != nullptr && len != 0 && len <= kMaxDataLen; }

// Logs "<export> indata err \n" and returns SAR_IndataErr.
uint32_t indataErr(const char *exportName, const char *file, int line);

// Identity check of a handle or object against the current one of its kind:
// logs "\"<export>\": <param> is invalid!" and returns SAR_ObjErr.
uint32_t checkCurrent(const char *exportName, ObjectKind kind, const void *obj, const char *file, int line);

// The destroy exports: a null object gives SAR_IndataErr with
// "\"<export>\": <param> is null pointer! ", then the identity check.
uint32_t checkDestroy(const char *exportName, ObjectKind kind, const void *obj, const char *file, int line);

// Logs "<export>, <routine> rv = 0x%08X\n" when rv is non-zero; returns rv.
uint32_t routineResult(const char *exportName, const char *routineName, uint32_t rv, const char *file, int line);

// How the line logged for a too-small buffer reads.  `needed` is the length
// the result needs, `given` the caller's *len.
enum class TooSmallLine : uint8_t {
    Plain,          // "<name> bufLen = %d *<lenName> = %u\n" (needed, given)
    TrailingBlank,  // "<name> bufLen = %d *<lenName> = %u \n" (needed, given)
    WithCode,       // "<name> bufLen = %d *<lenName> = %u rv = 0x%08X\n" (needed, given, lineCode)
    GivenFirst,     // "<name>, *<lenName> = %u bufLen =  %d\n" (given, needed)
    NeededFirst,    // "<name>, *<lenName> = %u bufLen =  %d\n" (needed, given)
    GivenFirstOneBlank,  // "<name>, *<lenName> = %u bufLen = %d\n" (given, needed)
    GivenFirstBuf2,      // "<name>, *<lenName> = %u buf2Len =  %d\n" (given, needed)
    Signature,      // "<name>, signature buffer too small, need length = %u *<lenName> = %u\n" (needed, given)
    GivenOnly,      // "<name>, *<lenName> too small , *<lenName> = %u\n" (given)
};

// Where and how an export hands a variable-size byte result to its caller.
struct Output {
    const char *exportName;        // the first word of the log line: the export, or the routine whose line it is
    const char *lenName;           // the length parameter, e.g. "puiOutDataLen"
    uint8_t *buf = nullptr;        // caller's buffer or null for a length query
    uint32_t *len = nullptr;       // in: the buffer's size; out: the result length
    bool terminatingZero = false;  // a zero byte is written after the result
    // With terminatingZero: the length reported after the copy counts the
    // zero too, and an empty result needs no room (length 0; its zero is
    // written only where the buffer has a byte).
    bool zeroCounted = false;
    TooSmallLine line = TooSmallLine::Plain;
    uint32_t tooSmallCode = SAR_IndataErr;  // what a too-small buffer gives
    uint32_t lineCode = 0;                  // the code TooSmallLine::WithCode names
    bool reportsNeeded = true;              // false: a too-small buffer's *len is left as given
};

// The output-buffer protocol.  With no buffer: report the needed length and
// return 0 (a result whose data is null and `n` long announces `n`).  With
// a buffer smaller than needed: log the too-small line, report the needed
// length (if `reportsNeeded`) and return `tooSmallCode`.  Otherwise copy,
// report the result length and return 0.  With `terminatingZero`, the
// needed length counts the zero byte and the length reported after the copy
// does not (unless `zeroCounted`).
uint32_t deliver(const Output &out, const uint8_t *data, size_t n, const char *file, int line);

// The room check of a result whose length is known before it is made (a
// digest, a read of a given length): a buffer smaller than `needed` is
// refused as deliver refuses it, before the work.  0 when there is room or
// no buffer.
uint32_t reserve(const Output &out, size_t needed, const char *file, int line);

}  // namespace tevo::frame

#define TEVO_CHECK_ARGS(exportName, cond)                                              \
    do {                                                                               \
        if (!(cond)) return ::tevo::frame::indataErr((exportName), __FILE__, __LINE__); \
    } while (0)

// Takes the lock for using the current object of `kind` until the end of
// the enclosing block (see current_objects.h).
#define TEVO_HOLD_OBJECT(kind) const ::tevo::frame::ObjectGuard tevo_object_guard_ = ::tevo::frame::useObject(kind)

// Holds the object's lock until the end of the enclosing block, then checks
// its identity.  Not for use as the body of an unbraced if.
#define TEVO_CHECK_CURRENT(exportName, kind, obj)                                                   \
    TEVO_HOLD_OBJECT(kind);                                                                         \
    do {                                                                                            \
        if (uint32_t tevo_rv_ = ::tevo::frame::checkCurrent((exportName), (kind), (obj), __FILE__, __LINE__)) \
            return tevo_rv_;                                                                        \
    } while (0)

// The destroy exports (and SAF_Finalize): the lock for changing objects of
// the kind, held until the end of the enclosing block, then the checks.
#define TEVO_CHECK_DESTROY(exportName, kind, obj)                                                   \
    const ::tevo::frame::ObjectGuard tevo_object_guard_ = ::tevo::frame::changeObjects(kind);      \
    do {                                                                                            \
        if (uint32_t tevo_rv_ = ::tevo::frame::checkDestroy((exportName), (kind), (obj), __FILE__, __LINE__)) \
            return tevo_rv_;                                                                        \
    } while (0)

#define TEVO_ROUTINE(exportName, routineName, call)                                                 \
    do {                                                                                            \
        if (uint32_t tevo_rv_ = ::tevo::frame::routineResult((exportName), (routineName), (call), __FILE__, __LINE__)) \
            return tevo_rv_;                                                                        \
    } while (0)

#define TEVO_DELIVER(output, data, n) ::tevo::frame::deliver((output), (data), (n), __FILE__, __LINE__)

#define TEVO_RESERVE(output, needed)                                                                \
    do {                                                                                            \
        if (uint32_t tevo_rv_ = ::tevo::frame::reserve((output), (needed), __FILE__, __LINE__)) return tevo_rv_; \
    } while (0)
#define TEVO_RESERVE_RV(output, needed) ::tevo::frame::reserve((output), (needed), __FILE__, __LINE__)

// The code of `call` (the routine, which fills the result) and then of the
// delivery of `data`, `n`; a failure of either is logged as the routine's,
// "<export>, <routine> rv = 0x%08X\n" (the exports whose routine's line
// also tells of a buffer too small).
#define TEVO_ROUTINE_THEN_DELIVER(exportName, routineName, call, output, data, n)                   \
    ::tevo::frame::routineResult(                                                                   \
        (exportName), (routineName),                                                                \
        [&]() -> uint32_t {                                                                         \
            const uint32_t tevo_rv_ = (call);                                                       \
            return tevo_rv_ != SAR_Ok ? tevo_rv_ : ::tevo::frame::deliver((output), (data), (n), __FILE__, __LINE__); \
        }(),                                                                                        \
        __FILE__, __LINE__)
