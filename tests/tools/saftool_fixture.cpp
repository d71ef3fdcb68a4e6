#include "saftool_fixture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "support/test_env.h"

namespace saftool_test {

std::string quote(const std::string &s) { return "'" + s + "'"; }

#if defined(_WIN32)
// Under Wine the commands run in the system's POSIX shell (Wine starts
// native programs as they are), with saftool.exe under Wine in turn and
// OpenSSL's command line as on Linux.  Wine hands a native program neither
// the pipes of the caller nor a process to wait for: the script writes its
// output and then its exit status to files of its own folder, the status
// last and whole (renamed into place), and the test waits for that file.
Result run(const std::string &cmd) {
    Result r{-1, ""};
    const std::string dir = tevo::test::makeTempDir("cmd");
    const std::string script = dir + "/cmd.sh", out = dir + "/out", status = dir + "/status";
    tevo::test::writeFile(script, "(" + cmd + ") >" + quote(out) + " 2>&1 </dev/null\necho $? >" + quote(status) +
                                      ".part && mv " + quote(status) + ".part " + quote(status) + "\n");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = "sh \"" + script + "\"";
    PROCESS_INFORMATION child{};
    if (!CreateProcessA("/bin/sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child)) {
        r.out = "/bin/sh did not start: error " + std::to_string(GetLastError());
        return r;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // A script that never ends shows as a failure before ctest's own limit.
    const ULONGLONG giveUp = GetTickCount64() + 800 * 1000;
    while (!tevo::test::fileExists(status)) {
        if (GetTickCount64() > giveUp) {
            r.out = tevo::test::readFile(out) + "\n(the command did not end)";
            return r;
        }
        Sleep(20);
    }
    r.out = tevo::test::readFile(out);
    r.status = std::atoi(tevo::test::readFile(status).c_str());
    return r;
}

std::string program(const std::string &name) {
    return TEVO_TEST_WINE " " + quote(tevo::test::binDir() + "/" + name + ".exe");
}

std::string unixPaths(std::string text) {
    for (size_t at; (at = text.find("Z:\\")) != std::string::npos;) text.replace(at, 3, "/");
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}
#else
Result run(const std::string &cmd) {
    Result r;
    r.status = tevo::test::runCommand(cmd + " 2>&1", &r.out);
    return r;
}

std::string program(const std::string &name) { return quote(tevo::test::binDir() + "/" + name); }

std::string unixPaths(std::string text) { return text; }
#endif

std::string saftool() { return program("saftool"); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string opensslField(const std::string &cmd, const std::string &label) {
    Result r = run(cmd);
    EXPECT_EQ(r.status, 0) << r.out;
    size_t at = r.out.find(label + "=");
    if (at == std::string::npos) return "";
    std::string v = r.out.substr(at + label.size() + 1);
    return v.substr(0, v.find('\n'));
}

void SaftoolStore::SetUp() {
    work_ = tevo::test::makeTempDir("saftool");
    home_ = work_ + "/store";
    Result r = run("SAFTOOL_PIN=" + std::string(kPin) + " SAFTOOL_ADMIN_PIN=admin1234 " + saftool() + " init " +
                   quote(home_));
    ASSERT_EQ(r.status, 0) << r.out;
    initOutput_ = r.out;
}

Result SaftoolStore::tool(const std::string &args, const std::string &pin) {
    return run("SAFTOOL_PIN=" + pin + " " + saftool() + " --home " + quote(home_) + " " + args);
}

std::string SaftoolStore::publicKeyOf(const std::string &certName) {
    const std::string pem = file(certName + ".pub.pem");
    Result r = run("openssl x509 -pubkey -noout -in " + quote(cert(certName)) + " > " + quote(pem));
    EXPECT_EQ(r.status, 0) << r.out;
    return pem;
}

}  // namespace saftool_test
