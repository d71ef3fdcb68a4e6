// The test helpers of test_env.h for the Windows build (run under Wine):
// the same behaviour over the C run-time's and the system's calls.
#include "support/test_env.h"

#include <windows.h>
#include <direct.h>
#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace tevo::test {

std::string makeTempDir(const std::string &tag) {
    static int counter = 0;
    std::string base = buildDir() + "/testdata";
    ::_mkdir(base.c_str());
    // Process id and counter form the name, such as t.4711.0; what an earlier process with the
    // same id left there is removed next.
    std::string dir = base + "/" + tag + "." + std::to_string(::_getpid()) + "." + std::to_string(counter++);
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and ec is not looked
    // at.
    std::filesystem::remove_all(dir, ec);
    ::_mkdir(dir.c_str());
    return dir;
}

std::string freshCommonAppData(bool withLogFolder) {
    std::string dir = makeTempDir("appdata");
    if (withLogFolder) {
        ::_mkdir((dir + "/TEVO").c_str());
        ::_mkdir((dir + "/TEVO/log").c_str());
        ::_mkdir((dir + "/TEVO/config").c_str());
    }
    ::_putenv_s("TEVO_COMMON_APPDATA", dir.c_str());
    return dir;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &data, int mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Closing flushes the data before the mode change can make the file read-only.
    out.close();
    // Windows keeps only the owner's write bit, as the read-only attribute.
    ::_chmod(path.c_str(), (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
}

bool fileExists(const std::string &path) {
    struct _stat64 st;
    return ::_stat64(path.c_str(), &st) == 0;
}

int runCommand(const std::string &cmd, std::string *out) {
    // Binary mode keeps the command's line ends, so "\r\n" reaches the caller unchanged.
    FILE *p = ::_popen(cmd.c_str(), "rb");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = ::_pclose(p);
    if (out) *out = text;
    // _pclose gives the exit status directly, so there is nothing to unpack as with a POSIX wait
    // status.
    return st;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    // The standard fixes the mt19937 sequence, so a seed gives the same bytes here as on POSIX.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace tevo::test
