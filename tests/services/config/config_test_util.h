// Helpers of the configuration tests.
#pragma once

#include <string>

namespace tevo::test {

// A fresh common application-data folder with the library's log and
// configuration folders; the log paths point into it.
struct ConfigEnv {
    std::string appData;
    std::string configFolder;  // ends with "/"
    std::string logPath;

    static ConfigEnv make();
    std::string logText() const;
};

// The development signing key and certificate of the source tree.
std::string devKeyPath();
std::string devCertPath();

// True when the library was built with the development certificate, whose
// key the signing tests use.
bool builtWithDevCert();

// Signs `path` with saf-config-sign (`key` empty: its default key); returns
// the tool's exit status.
int signWithTool(const std::string &path, const std::string &key = "");

// Writes `text` to `path` and signs it with the development key.
void writeSigned(const std::string &path, const std::string &text);

std::string shellQuote(const std::string &s);

}  // namespace tevo::test
