// Diagnostic log of the library: one line per report, appended to the main
// log file with a level tag, the local date and time, the reporting source
// file and line.  Logging happens on failure paths only; a log file that
// cannot be opened drops the report silently and changes no result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <string>

#include "base/printf_format.h"

namespace tevo::log {

enum Level : uint32_t { kVer = 0, kIfo = 1, kWar = 2, kErr = 3 };

// Writes one report to the main log.  `file` may be null: the prefix then
// has no source and line fields.  Only the two low bits of `level` count.
void report(uint32_t level, const char *file, int line, const char *fmt, ...)
    TEVO_PRINTF_FORMAT(4, 5);

// "<label> = " then "%02X " per byte then "[<len>]\n", to the main log.
void hexDump(const char *label, const void *data, size_t len);

// Appends the formatted text to the main log as it is: no level tag, no
// date, no source (the bare condition lines some exports write).
void raw(const char *fmt, ...) TEVO_PRINTF_FORMAT(1, 2);

// Forms the default main log path and configuration folder from the common
// application-data folder, unless the main log path is already set.
void setDefaultPaths();

// The configuration folder formed at load (ends with a separator).
std::string configFolder();
// The main log path as set at load (before placeholder expansion).
std::string mainLogPath();

// Frees the log's process-wide record (the unload step's last action).
void releaseForUnload();

// Test support: forget every path so that the next setDefaultPaths() and the
// next report start afresh from the environment.
void resetPathsForTest();

// Formats the line prefix used by both logs: with a source name
// "[TAG][Y-MM-DD hh:mm:ss][name][line] ", else "[TAG][Y-MM-DD hh:mm:ss] ".
std::string linePrefix(uint32_t level, const char *file, int line);

// Appends `text` to the file at `path` with one open-append-close; returns
// false (and writes nothing) when the file cannot be opened.
bool appendToFile(const std::string &path, const std::string &text);

// The hex dump record "<label> = XX XX [len]\n".
std::string hexDumpText(const char *label, const void *data, size_t len);

// printf-style formatting into a std::string.
std::string vformat(const char *fmt, va_list ap);
std::string format(const char *fmt, ...) TEVO_PRINTF_FORMAT(1, 2);

}  // namespace tevo::log

// Reports at level ERR with the caller's source file and line.
#define TEVO_LOG_ERR(...) ::tevo::log::report(::tevo::log::kErr, __FILE__, __LINE__, __VA_ARGS__)
#define TEVO_LOG_WAR(...) ::tevo::log::report(::tevo::log::kWar, __FILE__, __LINE__, __VA_ARGS__)
