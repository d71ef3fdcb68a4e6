// The core clock, calibrated in the process: cycles per byte are derived from
// wall time at this rate (the time-stamp counter runs at a fixed rate that
// is not the core clock under turbo).
#pragma once

namespace tevo::bench {

// Core cycles per second, measured once: a chain of dependent additions (one
// cycle each) timed by the thread's CPU time; the best of a few tries.
double coreHz();

// Cycles per byte for `bytes` bytes in `seconds`.
inline double cyclesPerByte(double seconds, double bytes) { return bytes > 0 ? seconds * coreHz() / bytes : 0; }

}  // namespace tevo::bench
