// What saftool needs from the operating system beyond the C++ library: the
// environment, its own file, starting itself again and the standard
// streams.  host.cpp is the POSIX side, host_win32.cpp the Windows one.
#pragma once

#include <optional>
#include <string>

namespace saftool {

// Sets (or with clearEnvironment removes) a variable of this process's
// environment, which the programs it starts inherit.
void setEnvironment(const char *name, const std::string &value);
void clearEnvironment(const char *name);

// The path of the running program; empty when the system does not tell.
std::string executablePath();

// The variable the system's loader searches for libraries at run time, and
// the separator of its folders.
extern const char *const kLibraryPathVariable;
extern const char kPathListSeparator;
// True when the loader reads that variable once, when the program starts
// (POSIX); false when it reads it at every load (Windows).
extern const bool kLibraryPathReadAtStart;

// Runs this program again with the same arguments and the environment as it
// is now.  POSIX: replaces the process and returns only when that failed
// (nullopt).  Windows, which cannot replace a process: runs the copy, waits
// for it and returns its exit code (nullopt when it did not start).
std::optional<int> restartSelf(char **argv);

// Standard input and output carry bytes as they are (Windows: no line-end
// translation); nothing to do on POSIX.
void useBinaryStandardStreams();

}  // namespace saftool
