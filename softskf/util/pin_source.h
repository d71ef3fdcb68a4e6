// PINs for softskf-util from a file descriptor (--user-pin-fd N and the
// like), so that they need not be on the command line, where every local
// user can read them.
#pragma once

#include <string>

namespace softskf::util {

// Reads one PIN from descriptor `fd`: the bytes up to the first newline
// (not included) or the end of the input, one byte at a time so that the
// next PIN on the same descriptor is left for the next call.  Throws
// std::runtime_error when the descriptor cannot be read, gives no PIN, or
// a line longer than any PIN.
std::string readPinFrom(int fd);

}  // namespace softskf::util
