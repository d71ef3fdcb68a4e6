// PINs: from an option, an environment variable, or a prompt on the
// terminal with echo off.  They are never printed or logged; the buffer is
// wiped when the Pin goes.
#pragma once

#include <optional>
#include <string>

namespace saftool {

class Pin {
public:
    Pin() = default;
    explicit Pin(const char *text) : text_(text) {}
    Pin(Pin &&other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    Pin &operator=(Pin &&other) noexcept;
    Pin(const Pin &) = delete;
    Pin &operator=(const Pin &) = delete;
    ~Pin() { wipe(); }

    const std::string &text() const { return text_; }
    void append(char c) { text_.push_back(c); }
    // Room for `n` characters, so that appending leaves no copy behind.
    void reserve(size_t n) { text_.reserve(n); }

private:
    void wipe();
    std::string text_;
};

// The option's value when given, else $envName when set and non-empty,
// else a prompt on /dev/tty ("what: "; on Windows the console).  Throws std::runtime_error when no
// source is available.
Pin readPin(const std::optional<std::string> &option, const char *envName, const std::string &what);

// A new PIN asked twice at the prompt (option and environment as above).
Pin readNewPin(const std::optional<std::string> &option, const char *envName, const std::string &what);

}  // namespace saftool
