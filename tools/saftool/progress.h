// A progress line on standard error for long work: "saftool hash: 1.50 GiB
// of 5.00 GiB (30%)", redrawn in place on a terminal, one line per tenth
// elsewhere (--progress into a file or a pipe).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "options.h"

namespace saftool {

enum class ProgressMode { Automatic, On, Off };

// --progress, --no-progress, else Automatic: on when standard error is a
// terminal and the input is large (kLargeInput bytes or more).  Both
// options: UsageError.
ProgressMode progressMode(const Options &o);

inline constexpr uint64_t kLargeInput = 64ull << 20;

class Progress {
public:
    // `label` begins the line ("saftool hash"); `total` is the input's
    // size when known.
    Progress(ProgressMode mode, std::string label, std::optional<uint64_t> total);
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    // Ends the line that was drawn, if any.
    ~Progress();

    void advance(uint64_t n);

private:
    // Percent done when the total is known, else bytes done.
    uint64_t position() const;
    void draw();

    std::string label_;
    std::optional<uint64_t> total_;
    bool terminal_ = false;
    bool enabled_ = false;  // shown, or to be shown once the input is large
    bool forced_ = false;
    std::string drawn_;  // the line last drawn
    uint64_t done_ = 0;
    uint64_t next_ = 0, step_ = 0;  // in position() units
};

}  // namespace saftool
