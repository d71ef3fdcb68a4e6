// saftool gm-tsp against a GM timestamp web service on loopback: the
// library's tests' service (gSOAP, built from the same message
// definitions), run on a thread of this process while saftool talks to it
// as a subprocess.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gm_tsp/tsp_test_service.h"
#include "saftool_fixture.h"
#include "support/test_env.h"

// What the library defines for the gSOAP runtime and this test, which links
// the service and not the library, defines too: the namespace table of the
// messages, and the name the runtime archive's one reference to
// std::nothrow is redirected to (src/services/gm_tsp).
#include "TSPService.nsmap"
// A const at namespace scope has internal linkage in C++; this declaration ahead of the definition
// makes the symbol external, so that the runtime archive's reference links.
extern const char tevo_gsoap_nothrow;
const char tevo_gsoap_nothrow = 0;

namespace {

using namespace saftool_test;
using tevo::test::readFile;
using tevo::test::TestTspService;
using tevo::test::TspMode;
using tevo::test::writeFile;

// A plain TEST and not the fixture, because the store must be initialised with the service's URL,
// which is known only once the service has been constructed.
TEST(SaftoolGmTsp, TimeSealAndVerifyWithTheServiceInitConfigured) {
    TestTspService svc;
    const std::string work = tevo::test::makeTempDir("saftool-gmtsp"), home = work + "/store";
    Result init = run("SAFTOOL_PIN=" + std::string(kPin) + " SAFTOOL_ADMIN_PIN=admin1234 " + saftool() + " init " +
                      quote(home) + " --gm-tsp " + quote(svc.url()) + " --gm-tsp-timeout 10");
    ASSERT_EQ(init.status, 0) << init.out;
    const std::string config = readFile(home + "/TEVO/config/saftool.xml");
    EXPECT_NE(config.find("<tsp_endpoint>" + svc.url() + "</tsp_endpoint>"), std::string::npos) << config;
    EXPECT_NE(config.find("<tsp_timeout>10</tsp_timeout>"), std::string::npos) << config;
    // Unlike init above, these commands are given no PIN. The trailing blank lets an action be
    // appended directly.
    const std::string tool = saftool() + " --home " + quote(home) + " gm-tsp ";

    Result time = run(tool + "time");
    ASSERT_EQ(time.status, 0) << time.out;
    // The output includes standard error, so a stray warning fails this as well as a wrong time.
    EXPECT_EQ(time.out, std::string(TestTspService::kTime) + "\n");

    const std::string doc = work + "/doc", other = work + "/other";
    writeFile(doc, "stamped by the service\n");
    writeFile(other, "stamped by the service.\n");
    // alg is both the algorithm expected at the service and the base name of the stamp file, so it
    // must match the path written in command. The sm2 case passes no --alg and so tests the
    // default; the rsa case goes through standard input and output.
    struct Case {
        const char *alg;
        std::string command;
    };
    for (const Case &c :
         {Case{"sm2", tool + "seal --in " + quote(doc) + " --out " + quote(work + "/sm2.stamp")},
          Case{"rsa", "cat " + quote(doc) + " | " + tool + "seal --alg rsa > " + quote(work + "/rsa.stamp")}}) {
        SCOPED_TRACE(c.alg);
        Result seal = run(c.command);
        ASSERT_EQ(seal.status, 0) << seal.out;
        const std::string stamp = work + "/" + c.alg + ".stamp";
        // The comparison is of whole files. In the rsa case outside Windows, run() adds its 2>&1
        // after the redirection, so messages on standard error would land in the stamp and fail
        // here too.
        EXPECT_EQ(readFile(stamp), TestTspService::sealOf(readFile(doc), c.alg));
        // A request without an algorithm type reads as an empty string and fails the comparison.
        EXPECT_EQ(svc.seen().algType.value_or(""), c.alg);

        Result ok = run(tool + "verify --in " + quote(doc) + " --stamp " + quote(stamp));
        EXPECT_EQ(ok.status, 0) << ok.out;
        EXPECT_EQ(ok.out, "seal timestamp verified: " + std::string(TestTspService::kTime) + "\n");
        // The document stands in for a certificate: the check below is only that the file's bytes
        // reach the service unchanged.
        Result piped =
            run("cat " + quote(doc) + " | " + tool + "verify --stamp " + quote(stamp) + " --tsa-cert " + quote(doc));
        EXPECT_EQ(piped.status, 0) << piped.out;
        EXPECT_EQ(svc.seen().tsaCert.value_or(""), readFile(doc));
        // The service refuses the stamp over other data.
        Result bad = run(tool + "verify --in " + quote(other) + " --stamp " + quote(stamp));
        EXPECT_EQ(bad.status, 1) << bad.out;
        EXPECT_NE(bad.out.find("SAF_Ext_GM_Tsp_VerifyTimeStamp: 0x02000001"), std::string::npos) << bad.out;
        // Under Wine the tool prints the path with a drive letter and backslashes, so it is
        // normalised before the search.
        EXPECT_NE(unixPaths(bad.out).find("the library's log in " + home + "/TEVO/log"), std::string::npos) << bad.out;
    }
}

TEST_F(SaftoolStore, GmTspEndpointIsSetOnAStoreThatHadNone) {
    Result none = tool("gm-tsp time");
    // Status 1, since the command line is valid and it is the store that lacks a service.
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_NE(none.out.find("names no GM timestamp service: set one with `saftool gm-tsp endpoint URL`"),
              std::string::npos)
        << none.out;

    // Nothing listens on port 1 of loopback: the connection is refused.
    Result set = tool("gm-tsp endpoint http://127.0.0.1:1/tsp --timeout 10");
    // Setting an endpoint succeeds although nothing answers there; the failure comes with the
    // first request.
    ASSERT_EQ(set.status, 0) << set.out;
    Result refused = tool("gm-tsp time");
    EXPECT_EQ(refused.status, 1) << refused.out;
    // The same code is expected for a refused connection here and for a service fault below, so
    // the code alone does not tell them apart.
    EXPECT_NE(refused.out.find("SAF_Ext_GM_Tsp_GetTime: 0x02000001"), std::string::npos) << refused.out;
    EXPECT_NE(unixPaths(refused.out).find("the library's log in " + home_ + "/TEVO/log says why"), std::string::npos)
        << refused.out;

    // Set again: one element each, the configuration still signed.
    TestTspService svc;
    ASSERT_EQ(tool("gm-tsp endpoint " + quote(svc.url())).status, 0);
    const std::string config = readFile(home_ + "/TEVO/config/saftool.xml");
    // Matching through the closing tag shows that the endpoint is the last element, with no
    // timeout after it. The 10 seconds set before must be gone, because this call gave no
    // --timeout.
    EXPECT_NE(config.find("  <tsp_endpoint>" + svc.url() + "</tsp_endpoint>\n</config>"), std::string::npos) << config;
    EXPECT_EQ(config.find("<tsp_timeout>"), std::string::npos) << config;
    EXPECT_EQ(tool("list").status, 0);
    Result time = tool("gm-tsp time");
    ASSERT_EQ(time.status, 0) << time.out;
    EXPECT_EQ(time.out, std::string(TestTspService::kTime) + "\n");

    // The mode changes on the running service, and the request just before succeeded, so the
    // failure below comes from the fault alone.
    svc.setMode(TspMode::Fault);
    Result fault = tool("gm-tsp time");
    EXPECT_EQ(fault.status, 1) << fault.out;
    EXPECT_NE(fault.out.find("SAF_Ext_GM_Tsp_GetTime: 0x02000001"), std::string::npos) << fault.out;
}

TEST_F(SaftoolStore, GmTspArgumentsAreChecked) {
    writeFile(file("doc"), "data\n");
    const std::string doc = quote(file("doc"));
    struct Case {
        std::string args, says;
    };
    // The long URL has 7 + 250 + 4 = 261 characters, over the limit of 255. The two URLs are in
    // single quotes so that the shell passes them as one argument.
    const std::vector<Case> cases = {
        {"gm-tsp", "give the action: time, seal, verify or endpoint"},
        {"gm-tsp stamp", "unknown action \"stamp\""},
        {"gm-tsp time --in " + doc, "--in is not an option of `saftool gm-tsp time`"},
        {"gm-tsp time extra", "unexpected operand \"extra\""},
        {"gm-tsp seal --stamp " + doc, "--stamp is not an option of `saftool gm-tsp seal`"},
        {"gm-tsp seal --alg dsa --in " + doc, "--alg is sm2 or rsa"},
        {"gm-tsp verify --in " + doc, "--stamp FILE is required"},
        {"gm-tsp verify --stamp -", "two inputs read standard input"},
        {"gm-tsp endpoint", "give the endpoint URL"},
        {"gm-tsp endpoint ftp://host/tsp", "\"ftp://host/tsp\" is not an http:// or https:// URL"},
        {"gm-tsp endpoint http://" + std::string(250, 'h') + "/tsp", "the library takes at most 255"},
        {"gm-tsp endpoint 'http://a/tsp http://b/tsp'", "is one URL: the library removes blanks"},
        {"gm-tsp endpoint http://host/tsp --timeout 0", "--timeout is a number of seconds, 1 to 3600"},
        {"init " + quote(file("s2")) + " --gm-tsp-timeout 5", "--gm-tsp-timeout goes with --gm-tsp"},
        {"init " + quote(file("s2")) + " --gm-tsp tcp://x", "--gm-tsp: \"tcp://x\" is not an http"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // tool() would put --home before the arguments, but the init cases name their own store
        // and may need the administrator's PIN, so the command is built here and --home is left
        // out for them.
        Result r = run("SAFTOOL_PIN=" + std::string(kPin) + " SAFTOOL_ADMIN_PIN=admin1234 " + saftool() + " " +
                       (c.args.rfind("init", 0) == 0 ? "" : "--home " + quote(home_) + " ") + c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // The refused init commands must not have begun a store.
    EXPECT_FALSE(tevo::test::fileExists(file("s2")));
    Result help = run(saftool() + " gm-tsp --help");
    EXPECT_EQ(help.status, 0);
    // Searching from position 0 makes this a prefix test: the usage must be the first thing
    // printed, with no store or PIN given.
    EXPECT_EQ(help.out.rfind("usage: saftool gm-tsp time\n", 0), 0u) << help.out;
}

}  // namespace
