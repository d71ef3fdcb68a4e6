// saftool's command lines: every unknown option, extra operand and
// contradiction is a usage error (exit 2) that names it, and every command
// uses one default store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;

// Each row runs through the fixture's tool() and must end with status 2 and print the row's text.
// The status is compared exactly, so a command that accepted its arguments and failed later with
// status 1 does not pass.
TEST_F(SaftoolStore, StrayAndConflictingArgumentsAreUsageErrors) {
    const std::string doc = quote(file("doc")), sm2Cert = quote(cert("DEMO_SM2-sign"));
    // The document really exists, so a row cannot fail merely because its input file is missing.
    tevo::test::writeFile(file("doc"), "a document\n");
    struct Case {
        // says is searched for as a substring, so a row pins the telling part of the message and
        // leaves the rest free.
        std::string args, says;
    };
    // Rows name the argument that is at fault: "random 16 32" complains of 32, since 16 is a valid
    // operand there. The last row passes --home once and still expects "given twice", so it relies
    // on tool() putting its own --home first.
    const std::vector<Case> cases = {
        {"sign -in " + doc, "unknown option -in (options take two dashes: --in)"},
        {"hash -alg sha1", "unknown option -alg (options take two dashes: --alg)"},
        {"hash --in " + doc + " extra", "unexpected operand \"extra\""},
        {"list extra", "unexpected operand \"extra\""},
        {"random 16 32", "unexpected operand \"32\""},
        {"hash --in " + doc + " --in " + doc, "--in given twice"},
        {"hash --in=", "--in is empty"},
        {"sign --in --out " + doc, "--in needs a value before --out"},
        {"sign --alg sm2 --container DEMO_RSA_2048 --in " + doc,
         "--alg sm2 and --container DEMO_RSA_2048 disagree: DEMO_RSA_2048_T0_D0 is an RSA container"},
        {"decrypt --alg rsa --container DEMO_SM2 --in " + doc, "--alg rsa and --container DEMO_SM2 disagree"},
        {"verify --alg rsa --cert " + sm2Cert + " --sig " + doc + " --in " + doc, "--alg rsa and --cert"},
        {"encrypt --cert " + sm2Cert + " --container DEMO_SM2 --in " + doc, "--cert and --container together"},
        {"sign --alg sm2 --hash sha1 --in " + doc, "--hash is for RSA keys"},
        {"verify --cert " + sm2Cert + " --hash sha1 --sig " + doc + " --in " + doc, "--hash is for RSA keys"},
        {"sign --alg rsa --id 1234 --in " + doc, "--id is for SM2 keys"},
        {"hash --id 1234 --in " + doc, "--id goes with --cert or --container"},
        {"hash --cert " + quote(cert("DEMO_RSA_2048-sign")) + " --in " + doc, "has an RSA key"},
        {"cert-info --cert " + sm2Cert + " --usage enc", "--usage picks a container's certificate"},
        {"hash --progress --no-progress --in " + doc, "--progress and --no-progress together"},
        {"verify --cert " + sm2Cert + " --sig -", "both read standard input"},
        {"init " + quote(file("elsewhere")), "and the folder " + file("elsewhere") + " differ"},
        {"--home " + quote(home_) + " list", "--home given twice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // The checks are EXPECTs, so one failing row does not hide the rows after it; the trace
        // shows which arguments were run.
        Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // The init row named this folder. A refused init must not have created it, so the
    // contradiction has to be found before anything is written.
    EXPECT_FALSE(tevo::test::fileExists(file("elsewhere")));
}

// With no --home, init makes the store where every other command looks.
TEST(Saftool, EveryCommandUsesTheSameDefaultStore) {
    // A fresh directory stands in for the home folder, which keeps the test away from a real store
    // of the user running it.
    const std::string w = tevo::test::makeTempDir("saftool-default");
    struct Case {
        const char *name;
        // environment is pasted as it stands between env and the command; store is the folder the
        // command should then derive from it.
        std::string environment, store;
    };
#if defined(_WIN32)
    // The default folder is %LOCALAPPDATA%\saftool, and Wine sets that
    // variable itself (the prefix's profile): only the exported store can be
    // chosen from here.
    const std::vector<Case> cases = {
        {"TEVO_COMMON_APPDATA", "TEVO_COMMON_APPDATA=" + w + "/c/common", w + "/c/common"},
    };
#else
    // Each row has its own subfolder, because its first check expects no store yet. An empty
    // XDG_DATA_HOME counts as unset, giving HOME/.local/share/saftool. A set one gets /saftool
    // appended, while TEVO_COMMON_APPDATA is used as it stands.
    const std::vector<Case> cases = {
        {"HOME", "HOME=" + w + "/a XDG_DATA_HOME=", w + "/a/.local/share/saftool"},
        {"XDG_DATA_HOME", "HOME=" + w + "/b XDG_DATA_HOME=" + w + "/b/data", w + "/b/data/saftool"},
        {"TEVO_COMMON_APPDATA", "HOME=" + w + "/c TEVO_COMMON_APPDATA=" + w + "/c/common", w + "/c/common"},
    };
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The -u options drop inherited store settings before the row's own assignments apply, so
        // the last row can set TEVO_COMMON_APPDATA again. Both PINs travel in the environment too.
        const std::string tool = "env -u TEVO_COMMON_APPDATA -u SOFTSKF_STORE " + c.environment + " SAFTOOL_PIN=" +
                                 kPin + " SAFTOOL_ADMIN_PIN=admin1234 " + saftool();
        Result none = run(tool + " list");
        // Before init the command line is correct but the store is absent, hence status 1 and not
        // the usage status 2. This must run first, as init changes the answer.
        EXPECT_EQ(none.status, 1) << none.out;
        EXPECT_NE(none.out.find("no store in " + c.store + ": make one with `saftool init`"), std::string::npos)
            << none.out;
        Result init = run(tool + " init");
        // A failed init ends the test here, since the list and login below need the store it
        // makes.
        ASSERT_EQ(init.status, 0) << init.out;
        // Looking for the file on disk shows where the store went, independently of what the
        // messages claim.
        EXPECT_TRUE(tevo::test::fileExists(c.store + "/TEVO/config/saftool.xml"));
        EXPECT_NE(init.out.find("It is the default store"), std::string::npos) << init.out;
        Result list = run(tool + " list");
        EXPECT_EQ(list.status, 0) << list.out;
        EXPECT_NE(list.out.find("container DEMO_SM2_T0_D0  SM2\n"), std::string::npos) << list.out;
        Result login = run(tool + " login --alg rsa");
        EXPECT_EQ(login.status, 0) << login.out;
    }
}

}  // namespace
