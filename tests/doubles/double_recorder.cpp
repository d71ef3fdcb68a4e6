/*
 * Turns each call a double receives into one text line, keeps the lines in memory under a mutex
 * and appends them to a log file when the environment names one. The same lines are read back
 * through copy. The free functions are helpers for the doubles: bytes as lowercase hex, and a
 * membership test on a comma list.
 */
#include "double_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace doubles {

void Recorder::record(const char *fmt, ...) {
    char buf[8192];
    va_list ap;
    va_start(ap, fmt);
    // A call text longer than 8191 characters is cut here; the line still gets its library prefix
    // and newline.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line = std::string(lib_) + ":" + buf + "\n";
    std::lock_guard<std::mutex> lock(mu_);
    lines_ += line;
    if (const char *path = std::getenv("TEVO_DOUBLES_CALL_LOG"); path && *path) {
        if (FILE *f = std::fopen(path, "a")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
}

size_t Recorder::copy(char *buf, size_t cap) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (buf && cap) {
        size_t n = lines_.size() < cap - 1 ? lines_.size() : cap - 1;
        std::memcpy(buf, lines_.data(), n);
        buf[n] = 0;
    }
    // The full length, even when the copy was cut, so a null buffer asks for the size; the
    // terminator needs one byte more.
    return lines_.size();
}

std::string hex(const void *data, size_t len) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    const auto *b = static_cast<const unsigned char *>(data);
    for (size_t i = 0; b && i < len; ++i) {
        s += k[b[i] >> 4];
        s += k[b[i] & 15];
    }
    return s;
}

bool inList(const char *list, const std::string &item) {
    if (!list) return false;
    std::string s(list);
    size_t start = 0;
    // The equal case looks at the empty item after a trailing comma: "a," has size 2 and its last
    // pass starts at 2.
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        if (s.compare(start, end - start, item) == 0 && end - start == item.size()) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace doubles
