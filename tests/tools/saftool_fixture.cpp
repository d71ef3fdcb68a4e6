#include "saftool_fixture.h"

#include <algorithm>
#include <cctype>

#include "support/test_env.h"

namespace saftool_test {

std::string quote(const std::string &s) { return "'" + s + "'"; }

Result run(const std::string &cmd) {
    Result r;
    r.status = tevo::test::runCommand(cmd + " 2>&1", &r.out);
    return r;
}

std::string saftool() { return quote(tevo::test::binDir() + "/saftool"); }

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
