// Running the build's other tools (softskf-util, saf-config-sign) from
// saftool init.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace saftool {

// Runs args[0] (a path) with `args`, `input` on its standard input through
// a pipe (PINs go there: a command line is visible to every local user) and
// its standard output and error in the file `log`.  Throws
// std::runtime_error with what the tool wrote when it cannot run or does
// not exit with 0; `what` names it there.  `input` holds at most PIPE_BUF
// bytes (4096 on Windows).  tool_runner.cpp is the POSIX side,
// tool_runner_win32.cpp the Windows one.
void runTool(const std::vector<std::string> &args, const std::string &what, const std::string &log,
             std::string_view input = {});

}  // namespace saftool
