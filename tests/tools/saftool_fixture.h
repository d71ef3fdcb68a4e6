// What the saftool tests share: saftool and other commands as subprocesses,
// and a fresh `saftool init` store per test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace saftool_test {

inline constexpr const char *kPin = "test1234";

std::string quote(const std::string &s);

struct Result {
    int status;
    std::string out;  // standard output and standard error
};

// Runs a shell command with its standard error beside its output.
Result run(const std::string &cmd);

// The saftool of this build, quoted for the shell (under Wine on Windows).
std::string saftool();
// Another program of this build's bin/ ("saf-config-sign"), as saftool().
std::string program(const std::string &name);

// Windows: the paths of `text` as the shell names them, for comparisons
// with paths the test made ("Z:\tmp\x" and "Z:\tmp/x" give "/tmp/x": Wine's
// drive Z: is the root of the file system).  Elsewhere the text unchanged.
std::string unixPaths(std::string text);

std::string lower(std::string s);

// An OpenSSL command's first output line after "label=".
std::string opensslField(const std::string &cmd, const std::string &label);

class SaftoolStore : public ::testing::Test {
protected:
    void SetUp() override;

    // saftool --home <store> args (the PIN in the environment).
    Result tool(const std::string &args, const std::string &pin = kPin);
    std::string cert(const std::string &name) const { return home_ + "/certs/" + name + ".pem"; }
    std::string file(const std::string &name) const { return work_ + "/" + name; }
    // The public key of a certificate of the store, as a PEM file.
    std::string publicKeyOf(const std::string &certName);

    std::string work_, home_, initOutput_;
};

}  // namespace saftool_test
