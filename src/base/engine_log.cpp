/*
 * Appends records to a log file kept apart from the main log. Each writer gets the expanded file
 * name from path(), builds its record as one string with the helpers of tevo::log and passes it to
 * log::appendToFile(). The path is the only shared state; path() returns a copy, so the mutex is
 * no longer held during formatting and file access.
 */
#include "base/engine_log.h"

#include <cstdarg>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/placeholders.h"

namespace tevo::elog {

namespace {

constexpr const char *kEngineLogPath = "{commonappdata}/TEVO/log/tevo_openssl_api.log";

struct State {
    std::mutex mu;
    std::string path;
    bool expanded = false;
};

// Made on first use and freed by releaseForUnload(), like the main log's paths.
State *g_state = nullptr;

State &state() {
    if (!g_state) g_state = new State;
    return *g_state;
}

// Expanded once and kept for the life of the process.
std::string path() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.expanded) {
        if (std::optional<std::string> e = base::expandPlaceholders(kEngineLogPath)) s.path = *e;
        // Set whatever the expansion gave, so the folder is looked up once per record;
        // resetPathForTest() or a new record brings a second look.
        s.expanded = true;
    }
    return s.path;
}

}  // namespace

void message(const char *file, int line, const char *fmt, ...) {
    std::string p = path();
    if (p.empty()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = log::linePrefix(log::kErr, file, line) + log::vformat(fmt, ap);
    va_end(ap);
    log::appendToFile(p, text);
}

void result(const char *file, int line, const char *label, int32_t rv) {
    std::string p = path();
    if (p.empty()) return;
    // The code is written twice, signed and as its 32-bit pattern: rv = -3 ends the line with
    // "-3:0xFFFFFFFD".
    log::appendToFile(p, log::format("File %s; Line %d # %s%d:0x%X\n", file ? file : "", line, label ? label : "", rv,
                                     static_cast<uint32_t>(rv)));
}

void note(const char *file, int line, const char *text) {
    std::string p = path();
    if (p.empty()) return;
    log::appendToFile(p, log::format("File %s; Line %d # %s\n", file ? file : "", line, text ? text : ""));
}

void hexDump(const char *name, const void *data, size_t len) {
    std::string p = path();
    if (p.empty()) return;
    log::appendToFile(p, log::hexDumpText(name, data, len));
}

void releaseForUnload() {
    delete g_state;
    g_state = nullptr;
}

void resetPathForTest() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.path.clear();
    s.expanded = false;
}

}  // namespace tevo::elog
