// How the gateway calls a driver function (private to src/device).
#pragma once

#include <string>

#include "skf.h"

namespace tevo::device::gateway {

// fn(args...), or SAR_NOTSUPPORTYETERR when the driver lacks fn.
template <typename Fn, typename... Args>
ULONG call(Fn fn, Args... args) {
    return fn ? fn(args...) : static_cast<ULONG>(SAR_NOTSUPPORTYETERR);
}

// The drivers take names as writable text; each call gets its own copy.
inline std::string text(const char *s) { return s ? std::string(s) : std::string(); }

}  // namespace tevo::device::gateway
