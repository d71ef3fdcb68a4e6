/*
 * Builds log text and appends it to the main log. report(), hexDump() and raw() take the path from
 * expandedMainLog(), stop early when it is empty, and otherwise write one finished string through
 * appendToFile(). The formatting functions use none of the shared paths, so the engine log can
 * call them too. setDefaultPaths() has to run before the first report: a report that comes earlier
 * expands an empty path and caches it, and later ones are then dropped.
 */
#include "base/log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/placeholders.h"
#include "platform/folders.h"

namespace tevo::log {

namespace {

// Process-wide paths.  The main log path and the configuration folder are
// formed at load; the expanded path is computed on the first report.
struct Paths {
    std::mutex mu;
    std::string mainLog;
    std::string configFolder;
    std::string expandedLog;
    bool expanded = false;
};

// Made on first use (the load step) and freed by releaseForUnload(); a plain
// pointer rather than a static object, so that reports from the unload step
// never meet an already destroyed record.
Paths *g_paths = nullptr;

Paths &paths() {
    if (!g_paths) g_paths = new Paths;
    return *g_paths;
}

const char *levelTag(uint32_t level) {
    // The mask brings every value into 0 to 3: 7 is tagged "ERR" like 3, and 4 is tagged "VER"
    // like 0.
    switch (level & 3u) {
        case 1: return "IFO";
        case 2: return "WAR";
        case 3: return "ERR";
        default: return "VER";
    }
}

const char *baseName(const char *file) {
    // Both separators count on every platform: "src\base/log.cpp" gives "log.cpp", and a name
    // without a separator comes back whole.
    const char *name = file;
    for (const char *p = file; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

std::string expandedMainLog() {
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mu);
    if (!p.expanded) {
        if (std::optional<std::string> e = base::expandPlaceholders(p.mainLog)) p.expandedLog = *e;
        p.expanded = true;
    }
    return p.expandedLog;
}

}  // namespace

std::string vformat(const char *fmt, va_list ap) {
    va_list copy;
    // A va_list can be walked only once, and two passes may be needed: the copy serves the first,
    // and ap stays fresh for the second.
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminator, so 511 characters still fit in the 512 bytes, while 512 take
    // the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

std::string linePrefix(uint32_t level, const char *file, int line) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    if (file)
        return format("[%s][%d-%02d-%02d %02d:%02d:%02d][%s][%d] ", levelTag(level), tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, baseName(file), line);
    return format("[%s][%d-%02d-%02d %02d:%02d:%02d] ", levelTag(level), tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string hexDumpText(const char *label, const void *data, size_t len) {
    std::string out = format("%s = ", label ? label : "");
    const auto *b = static_cast<const uint8_t *>(data);
    static const char kHex[] = "0123456789ABCDEF";
    // Three characters per byte, and 16 for the closing length field.
    out.reserve(out.size() + len * 3 + 16);
    // With null data no bytes are printed, but the closing field still shows len: label "x", null
    // and 5 give "x = [5]".
    for (size_t i = 0; b && i < len; ++i) {
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
        out += ' ';
    }
    out += format("[%lu]\n", static_cast<unsigned long>(len));
    return out;
}

bool appendToFile(const std::string &path, const std::string &text) {
    if (path.empty()) return false;
    FILE *f = std::fopen(path.c_str(), "a+");  // the folder is never created
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

void report(uint32_t level, const char *file, int line, const char *fmt, ...) {
    std::string path = expandedMainLog();
    if (path.empty()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = linePrefix(level, file, line) + vformat(fmt, ap);
    va_end(ap);
    appendToFile(path, text);
}

void hexDump(const char *label, const void *data, size_t len) {
    std::string path = expandedMainLog();
    if (path.empty()) return;
    appendToFile(path, hexDumpText(label, data, len));
}

void raw(const char *fmt, ...) {
    std::string path = expandedMainLog();
    if (path.empty()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    appendToFile(path, text);
}

void setDefaultPaths() {
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mu);
    // A main path already set marks both paths as formed, so a repeated call changes nothing.
    if (!p.mainLog.empty()) return;
    std::string folder = platform::commonAppDataFolder();
    if (folder.empty()) {
        // No common folder: fall back to the root of the system volume.
        p.mainLog = "/tevo_client_saf.log";
        p.configFolder = "/config/";
        return;
    }
    p.mainLog = folder + "/TEVO/log/tevo_client_saf.log";
    p.configFolder = folder + "/TEVO/config/";
}

std::string configFolder() {
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mu);
    return p.configFolder;
}

std::string mainLogPath() {
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mu);
    return p.mainLog;
}

void releaseForUnload() {
    // The mutex goes with the record, so no other thread may be logging now. A later report makes
    // a new record with empty paths and is dropped.
    delete g_paths;
    g_paths = nullptr;
}

void resetPathsForTest() {
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mu);
    p.mainLog.clear();
    p.configFolder.clear();
    p.expandedLog.clear();
    p.expanded = false;
}

}  // namespace tevo::log
