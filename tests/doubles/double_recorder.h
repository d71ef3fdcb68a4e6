// Call recording shared by the companion doubles.
#pragma once

#include <cstdarg>
#include <string>

namespace doubles {

class Recorder {
public:
    explicit Recorder(const char *lib) : lib_(lib) {}
    void record(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    size_t copy(char *buf, size_t cap) const;
    void reset() { lines_.clear(); }

private:
    const char *lib_;
    std::string lines_;
};

std::string hex(const void *data, size_t len);
// Splits a comma list.
bool inList(const char *list, const std::string &item);

}  // namespace doubles
