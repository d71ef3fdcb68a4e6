// The Windows side of host.h.  Text crosses the system's calls in the ANSI
// code page, as the C run-time hands saftool its arguments.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "host.h"

namespace saftool {

const char *const kLibraryPathVariable = "PATH";
const bool kLibraryPathReadAtStart = false;
const char kPathListSeparator = ';';

// _putenv_s changes the C run-time's copy and the process's own block, so
// the library (same run-time) and child processes both see the change.
void setEnvironment(const char *name, const std::string &value) { ::_putenv_s(name, value.c_str()); }

void clearEnvironment(const char *name) { ::_putenv_s(name, ""); }

std::string executablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return "";
        path.resize(path.size() * 2);
    }
}

std::optional<int> restartSelf(char **) {
    const std::string self = executablePath();
    if (self.empty()) return std::nullopt;
    // The command line exactly as this process received it.
    std::string commandLine = GetCommandLineA();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::fflush(nullptr);
    if (!CreateProcessA(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child))
        return std::nullopt;
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(child.hProcess, &code)) code = 1;
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}

void useBinaryStandardStreams() {
    ::_setmode(_fileno(stdin), _O_BINARY);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace saftool
