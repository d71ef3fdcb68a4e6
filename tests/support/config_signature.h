// Signing a configuration file in the test process, as saf-config-sign does:
// RSA PKCS#1 v1.5 over the SHA-1 of the file's exact bytes, written to
// "sig_<name>" beside it.  For the builds whose tests cannot run the tool
// through a shell (Windows under Wine).
#pragma once

#include <string>

namespace tevo::test {

// The development signing key of the source tree.
std::string devSigningKeyPath();

// Signs the file at `path` with the PEM private key at `keyPath`; throws
// std::runtime_error when the key or the file cannot be read or the
// signature cannot be made.
void signConfigFile(const std::string &path, const std::string &keyPath = devSigningKeyPath());

}  // namespace tevo::test
