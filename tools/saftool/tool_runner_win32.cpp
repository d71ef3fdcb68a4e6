// runTool on Windows: CreateProcess with the input in an anonymous pipe and
// the output in the log file, both handed to the child as its standard
// handles.  Text crosses the system in the ANSI code page, as saftool got
// its own arguments.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tool_runner.h"

namespace saftool {

namespace {

// The most input runTool takes: what an empty pipe of this size holds
// without a reader.
constexpr DWORD kPipeSize = 4096;

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    HANDLE *out() {
        reset();
        return &h_;
    }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

std::string systemText(DWORD code) {
    char *text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + systemText(GetLastError())); }

// One argument as the C run-time of the child splits its command line:
// quoted when it holds blanks or quotes, backslashes doubled before a quote.
std::string quoteArgument(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void runTool(const std::vector<std::string> &args, const std::string &what, const std::string &log,
             std::string_view input) {
    if (input.size() > kPipeSize) throw std::logic_error("more input than a pipe holds");
    std::string commandLine;
    for (const std::string &a : args) commandLine += (commandLine.empty() ? "" : " ") + quoteArgument(a);

    // Only the handles meant for the child are inheritable.
    SECURITY_ATTRIBUTES inherit{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), nullptr, TRUE};
    Handle readEnd, writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, kPipeSize)) fail("pipe");
    SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // Written before the child starts: that much fits in the empty pipe.
    while (!input.empty()) {
        DWORD n = 0;
        if (!WriteFile(writeEnd.get(), input.data(), static_cast<DWORD>(input.size()), &n, nullptr) || n == 0)
            fail("writing to a pipe");
        input.remove_prefix(n);
    }
    writeEnd.reset();
    // Shared for writing too: Wine may close a finished child's handles a
    // moment after the wait returns, and the next tool writes the same log.
    Handle logFile(CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!logFile.get()) fail("cannot create " + log);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd.get();
    startup.hStdOutput = logFile.get();
    startup.hStdError = logFile.get();
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(args[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &child))
        fail("cannot run " + args[0]);
    Handle process(child.hProcess), thread(child.hThread);
    readEnd.reset();
    logFile.reset();
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) fail("waiting for " + args[0] + " failed");
    DWORD code = 1;
    if (!GetExitCodeProcess(process.get(), &code)) fail("waiting for " + args[0] + " failed");
    if (code != 0) throw std::runtime_error(what + " failed: " + fileText(log));
}

}  // namespace saftool
