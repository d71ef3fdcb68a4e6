// The worker as a child process on Windows: CreateProcess with pipes on its
// standard input and output; kill() is TerminateProcess.
#include "child_process.h"

#include <windows.h>

#include "support/test_env.h"

namespace skfconf {

namespace {

// One argument as the C run-time of the child splits its command line:
// quotes around it, backslashes before a quote doubled.
std::string quoted(const std::string &arg) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(2 * slashes, '\\');
    return out + "\"";
}

// The status kill() leaves: 128 + SIGKILL, as a POSIX child killed so.
constexpr UINT kKilled = 128 + SIGKILL;

}  // namespace

std::string ChildProcess::workerPath() { return tevo::test::binDir() + "/skf_conformance_worker.exe"; }

ChildProcess::ChildProcess(const std::vector<std::string> &args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return;
    }
    // The child inherits only its own ends.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = quoted(workerPath());
    for (const std::string &a : args) commandLine += " " + quoted(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    CloseHandle(inRead);
    CloseHandle(outWrite);
    in_ = inWrite;
    out_ = outRead;
}

ChildProcess::~ChildProcess() {
    if (process_) {
        kill();
        wait();
    }
    closeStdin();
    if (out_) CloseHandle(out_);
}

bool ChildProcess::readLine(std::string *out) {
    for (;;) {
        auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            *out = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            // The child's standard output is in text mode.
            if (!out->empty() && out->back() == '\r') out->pop_back();
            return true;
        }
        char buf[4096];
        DWORD n = 0;
        if (!ReadFile(out_, buf, sizeof buf, &n, nullptr) || n == 0) return false;
        buffered_.append(buf, n);
    }
}

void ChildProcess::closeStdin() {
    if (in_) CloseHandle(in_);
    in_ = nullptr;
}

void ChildProcess::kill() {
    if (process_) TerminateProcess(process_, kKilled);
}

int ChildProcess::wait() {
    if (!process_) return -1;
    DWORD status = 0;
    bool done = WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &status);
    CloseHandle(process_);
    process_ = nullptr;
    return done ? static_cast<int>(status) : -1;
}

}  // namespace skfconf
