/*
 * Sets up what the configuration tests run in: a fresh data folder with the log paths led into it,
 * and files signed by running the external signing tool through the shell. Paths are quoted before
 * they join a command. writeSigned ignores the tool's exit status, so its callers check the result
 * themselves.
 */
#include "config_test_util.h"

#include "base/log.h"
#include "support/test_env.h"

namespace tevo::test {

ConfigEnv ConfigEnv::make() {
    ConfigEnv env;
    env.appData = freshCommonAppData(true);
    // Runs after the new folder exists, since the default log paths are to lead into it.
    log::resetPathsForTest();
    log::setDefaultPaths();
    env.configFolder = env.appData + "/TEVO/config/";
    env.logPath = env.appData + "/TEVO/log/tevo_client_saf.log";
    return env;
}

std::string ConfigEnv::logText() const { return readLog(logPath); }

std::string devKeyPath() { return sourceDir() + "/keys/dev/config-signing.key.pem"; }
std::string devCertPath() { return sourceDir() + "/keys/dev/config-signing.cert.pem"; }

bool builtWithDevCert() { return readFile(TEVO_BUILT_IN_SIGNING_CERT) == readFile(devCertPath()); }

std::string shellQuote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
        // added and the string reopened: a'b becomes 'a'\''b'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int signWithTool(const std::string &path, const std::string &key) {
    std::string cmd = shellQuote(TEVO_CONFIG_SIGN_TOOL);
    if (!key.empty()) cmd += " --key " + shellQuote(key);
    return runCommand(cmd + " " + shellQuote(path) + " 2>&1");
}

void writeSigned(const std::string &path, const std::string &text) {
    writeFile(path, text);
    signWithTool(path);
}

}  // namespace tevo::test
