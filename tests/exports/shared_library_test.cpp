// The built libtevo_client_saf.so: what it exports, and what loading and
// unloading it does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "saf.h"
#include "support/saf_token_env.h"
#include "support/test_env.h"

namespace {

const std::string kLibrary = tevo::test::libDir() + "/libtevo_client_saf.so";

TEST(SharedLibrary, ExportsOnlyServiceFunctions) {
    std::string out;
    ASSERT_EQ(tevo::test::runCommand("nm -D --defined-only '" + kLibrary + "'", &out), 0);
    std::istringstream lines(out);
    std::string line;
    int exports = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string addr, type, name;
        f >> addr >> type >> name;
        if (name.empty()) continue;
        EXPECT_TRUE(name.rfind("SAF_", 0) == 0) << "unexpected export: " << line;
        ++exports;
    }
    EXPECT_GE(exports, 8);
}

TEST(SharedLibrary, LoadAndUnloadDriveTheModuleStatusService) {
    std::string dir = tevo::test::makeTempDir("shlib");
    std::string callLog = dir + "/calls.log";
    ::setenv("TEVO_DOUBLES_CALL_LOG", callLog.c_str(), 1);
    ::setenv("TEVO_COMMON_APPDATA", dir.c_str(), 1);
    void *h = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto encode = reinterpret_cast<SGD_UINT32 (*)(SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *, SGD_UINT32 *)>(
        dlsym(h, "SAF_Base64_Encode"));
    ASSERT_NE(encode, nullptr);
    uint8_t in[] = {'a', 'b', 'c'};
    uint8_t out[8];
    uint32_t len = sizeof out;
    EXPECT_EQ(encode(in, 3, out, &len), SAR_Ok);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "YWJj");
    EXPECT_EQ(dlclose(h), 0);
    EXPECT_EQ(tevo::test::readFile(callLog),
              "tevo_common:tc_module_status_init(1)\n"
              "tevo_common:tc_module_status_release()\n");
}

// A program that initialises the library and leaves without SAF_Finalize:
// returning from main (the library's unload step then runs after the exit
// handlers of OpenSSL and of the loaded driver), or unloading the library,
// which must still finalise and so unload the driver it loaded.
TEST(SharedLibrary, LeavingWithoutFinalize) {
    tevo::test::SafTokenEnv env;
    std::string driver = env.driverCopy("probe");
    env.writeConfig("probe.xml", {{driver, 0x1}});
    env.writeConfig("empty.xml", {});
    const std::string probe = tevo::test::binDir() + "/unload_probe '" + kLibrary + "' ";
    for (const char *cfg : {"empty.xml", "probe.xml"}) {
        EXPECT_EQ(tevo::test::runCommand(probe + cfg + " exit"), 0) << cfg << "\n" << env.logText();
        EXPECT_EQ(tevo::test::runCommand(probe + cfg + " dlclose '" + driver + "'"), 0) << cfg;
    }
}

}  // namespace
