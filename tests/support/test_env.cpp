/*
 * Gives tests their scratch folders, file access, shell commands and repeatable byte strings
 * through POSIX calls. A fresh application-data folder is a temporary folder with an environment
 * variable pointed at it, so it affects what later code in the process and its children see. File
 * and folder helpers report no errors; a caller notices through what it reads back.
 */
#include "support/test_env.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tevo::test {

std::string makeTempDir(const std::string &tag) {
    static int counter = 0;
    std::string base = buildDir() + "/testdata";
    ::mkdir(base.c_str(), 0755);
    // The process id separates parallel test programs and the counter separates calls, as in
    // appdata.4711.0 and appdata.4711.1.
    std::string dir = base + "/" + tag + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {}
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::string freshCommonAppData(bool withLogFolder) {
    std::string dir = makeTempDir("appdata");
    if (withLogFolder) {
        ::mkdir((dir + "/TEVO").c_str(), 0755);
        ::mkdir((dir + "/TEVO/log").c_str(), 0755);
        ::mkdir((dir + "/TEVO/config").c_str(), 0755);
    }
    ::setenv("TEVO_COMMON_APPDATA", dir.c_str(), 1);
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
    out.close();
    ::chmod(path.c_str(), mode);
}

bool fileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int runCommand(const std::string &cmd, std::string *out) {
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = ::pclose(p);
    if (out) *out = text;
    // A command ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace tevo::test
