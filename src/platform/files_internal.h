// What the file classes of files.h are built on: the few system calls that
// differ between the platforms (files.cpp, win32/files.cpp), and the parts
// both share (files_common.cpp: the block, the buffered read and write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace tevo::platform::files_internal {

// Tries at a free temporary name before the output gives up.
inline constexpr int kTempNameTries = 100;

// The number in the next temporary name of this process.
uint32_t nextTempNumber();

// A block of kFileBlockLen bytes; empty when there is no memory for it.
Block newBlock();

// Per platform:
// one read of at most `n` bytes (retried when interrupted); 0 at the end of
// the file or on an error;
size_t readOnce(int fd, uint8_t *p, size_t n);
// all `n` bytes; false when a write fails;
bool writeAll(int fd, const uint8_t *p, size_t n);
// closes `*fd` when it is open and marks it closed; false when the close
// reports an error;
bool closeFd(int *fd);
// flushes what the system holds of the file to its storage;
bool syncFd(int fd);
// renames the temporary file `temp` onto `target`, replacing what is there;
bool replaceName(const std::string &temp, const std::string &target);
// removes the file `temp` (nothing when it is not there).
void removeName(const std::string &temp);

}  // namespace tevo::platform::files_internal
