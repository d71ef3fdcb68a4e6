/*
 * Reports the advance of long work on standard error. The constructor settles whether to show
 * anything and how far apart the reports are; advance adds up bytes and draws when the position
 * reaches next_, and the destructor draws the final state. Positions and steps are percentages
 * when the total is known and bytes when it is not, and both must stay in the same unit.
 */
#include "progress.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

namespace saftool {
namespace {

std::string sizeText(uint64_t n) {
    char text[32];
    // Below 1 MiB the count is exact; 1572864 bytes read "1.5 MiB".
    if (n < (1u << 20))
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(n));
    else if (n < (1u << 30))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1u << 20));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(n) / (1u << 30));
    return text;
}

}  // namespace

ProgressMode progressMode(const Options &o) {
    o.exclusive("progress", "no-progress", "give one");
    if (o.flag("progress")) return ProgressMode::On;
    if (o.flag("no-progress")) return ProgressMode::Off;
    return ProgressMode::Automatic;
}

Progress::Progress(ProgressMode mode, std::string label, std::optional<uint64_t> total)
    : label_(std::move(label)), total_(total), terminal_(::isatty(2) == 1) {
    forced_ = mode == ProgressMode::On;
    // An unknown total passes here, and advance holds it back until enough was read.
    enabled_ = forced_ || (mode == ProgressMode::Automatic && terminal_ && (!total || *total >= kLargeInput));
    // Every hundredth on a terminal, every tenth elsewhere; by size when the
    // total is unknown.
    step_ = total ? (terminal_ ? 1 : 10) : (terminal_ ? 16ull << 20 : 256ull << 20);
    next_ = step_;
}

Progress::~Progress() {
    // Nothing was drawn and nobody insisted, so short work leaves no trace. With On, even work
    // that never reached a step gets its one line.
    if (drawn_.empty() && !forced_) return;
    draw();
    if (terminal_) std::fputc('\n', stderr);
}

uint64_t Progress::position() const {
    if (!total_) return done_;
    // An empty input counts as finished, which also avoids dividing by zero.
    return *total_ ? done_ * 100 / *total_ : 100;
}

void Progress::advance(uint64_t n) {
    done_ += n;
    if (!enabled_ || position() < next_) return;
    // An unknown total is large only once this much was read.
    if (!forced_ && !total_ && done_ < kLargeInput) return;
    draw();
    // Rounds down to a step and adds one: at 37 with steps of 10 the next report is due at 40,
    // however far one call jumped.
    next_ = position() - position() % step_ + step_;
}

void Progress::draw() {
    std::string line = label_ + ": " + sizeText(done_);
    if (total_) {
        line += " of " + sizeText(*total_) + " (" + std::to_string(position()) + "%)";
    } else {
        line += " read";
    }
    // Keeps the destructor from repeating a last line that is already out.
    if (line == drawn_) return;
    if (terminal_) {
#if defined(_WIN32)
        // The console may not take escape sequences: blanks wipe what is left
        // of a longer line drawn before.
        const size_t pad = drawn_.size() > line.size() ? drawn_.size() - line.size() : 0;
        std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
#else
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
#endif
    } else
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    drawn_ = std::move(line);
}

}  // namespace saftool
