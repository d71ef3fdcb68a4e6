// Shared helpers of the file-operation tests: a scratch folder with the
// library's log, files written and read back, and OpenSSL's command line as
// the peer that checks (or makes) what the library reads and writes.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "saf.h"
#include "support/test_env.h"

namespace files_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t *u(const std::string &s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s.data())); }
inline uint8_t *u(const Bytes &b) { return const_cast<uint8_t *>(b.data()); }
inline SGD_UINT32 len(const std::string &s) { return static_cast<SGD_UINT32>(s.size()); }

inline Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline void writeBytes(const std::string &path, const Bytes &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    return Bytes(s.begin(), s.end());
}

inline std::string hexOf(const Bytes &b) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// A shell word holding `s` as it is.
inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `openssl <args>` (stderr joined to stdout); its exit status.
inline int openssl(const std::string &args, std::string *out = nullptr) {
    return tevo::test::runCommand("openssl " + args + " 2>&1", out);
}

// The hex digest `openssl dgst -<md> -r` prints for the file.  The Windows
// tests cannot run that command: there OpenSSL's library digests the file.
inline std::string opensslDigestHex(const std::string &md, const std::string &path) {
#if defined(_WIN32)
    const EVP_MD *type = EVP_get_digestbyname(md.c_str());
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    std::ifstream in(path, std::ios::binary);
    bool ok = type && ctx && in && EVP_DigestInit_ex(ctx, type, nullptr) == 1;
    std::vector<char> piece(1 << 16);
    while (ok && in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        ok = EVP_DigestUpdate(ctx, piece.data(), static_cast<size_t>(in.gcount())) == 1;
    }
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    ok = ok && in.eof() && EVP_DigestFinal_ex(ctx, digest.data(), &n) == 1;
    EVP_MD_CTX_free(ctx);
    EXPECT_TRUE(ok) << md << " over " << path;
    digest.resize(ok ? n : 0);
    return hexOf(digest);
#else
    std::string out;
    EXPECT_EQ(openssl("dgst -" + md + " -r " + quote(path), &out), 0) << out;
    return out.substr(0, out.find(' '));
#endif
}

// The names in a folder, "." and ".." left out.
inline std::vector<std::string> folderEntries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A scratch folder and a fresh log for each test; the ANSI code page is the
// default (UTF-8) unless a test sets it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        appData_ = tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        ::unsetenv("TEVO_ANSI_CODEPAGE");
        dir_ = tevo::test::makeTempDir("files");
    }
    void TearDown() override { ::unsetenv("TEVO_ANSI_CODEPAGE"); }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Writes `data` to `name` in the scratch folder; its path.
    std::string put(const std::string &name, const Bytes &data) const {
        const std::string p = path(name);
        writeBytes(p, data);
        return p;
    }
    std::string logText() const { return tevo::test::readLog(appData_ + "/TEVO/log/tevo_client_saf.log"); }
    bool logged(const std::string &line) const { return logText().find(line) != std::string::npos; }

    std::string appData_, dir_;
};

}  // namespace files_test
