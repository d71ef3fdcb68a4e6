#include "unit_token.h"

#include "support/test_env.h"

#include <cstdlib>
#include <cstring>

namespace softskf::test {

int util(const std::string &store, const std::string &args, std::string *out) {
    return tevo::test::runCommand("'" + tevo::test::binDir() + "/softskf-util' --store '" + store + "' " + args +
                                      " 2>&1",
                                  out);
}

void TokenTest::SetUp() {
    store = tevo::test::makeTempDir("softskf");
    ::setenv("SOFTSKF_STORE", store.c_str(), 1);
    std::string app = "--device dev --app APP --user-pin " + std::string(kUserPin);
    for (const std::string &cmd : {std::string("create-device --name dev --no-dev-auth"),
                                   "init-app --device dev --app APP --admin-pin " + std::string(kAdminPin) +
                                       " --user-pin " + kUserPin + " --user-retry 3",
                                   "create-container " + app + " --container C",
                                   "gen-key " + app + " --container C --alg sm2"}) {
        std::string out;
        ASSERT_EQ(0, util(store, cmd, &out)) << cmd << "\n" << out;
    }
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    std::string name = "dev";
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &dev));
}

void TokenTest::TearDown() {
    if (dev) SKF_DisConnectDev(dev);
}

HAPPLICATION TokenTest::openApp() {
    HAPPLICATION app = nullptr;
    std::string name = "APP";
    EXPECT_EQ(SAR_OK, SKF_OpenApplication(dev, name.data(), &app));
    return app;
}

HCONTAINER TokenTest::openContainer(HAPPLICATION app) {
    HCONTAINER c = nullptr;
    std::string name = "C";
    EXPECT_EQ(SAR_OK, SKF_OpenContainer(app, name.data(), &c));
    return c;
}

ULONG TokenTest::verifyUser(HAPPLICATION app, const char *pin, ULONG *retry) {
    std::string p = pin;
    ULONG r = 0;
    ULONG rv = SKF_VerifyPIN(app, USER_TYPE, p.data(), &r);
    if (retry) *retry = r;
    return rv;
}

ULONG TokenTest::signOnce(HCONTAINER c) {
    BYTE digest[32];
    std::memset(digest, 0x5A, sizeof digest);
    ECCSIGNATUREBLOB sig{};
    return SKF_ECCSignData(c, digest, sizeof digest, &sig);
}

}  // namespace softskf::test
