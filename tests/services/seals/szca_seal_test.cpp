// SZCA seals through a real PKCS#11 module: SoftHSM, under the SZCA module's
// name (TEVO_SZCA_MODULE, a link made by the build), with tokens made by
// softhsm2-util and data objects written by pkcs11-tool.
#include <cstdlib>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "services/seals/seal_test.h"
#include "support/test_env.h"

namespace seal_test {
namespace {

using tevo::test::runCommand;

struct DataObject {
    std::string label;
    std::string value;
    bool isPrivate = false;
};
struct Token {
    std::string label;
    std::vector<DataObject> objects;
};

constexpr char kUserPin[] = "user1234";

class SzcaSealTest : public SealTest {
protected:
    void SetUp() override {
        SealTest::SetUp();
        dir_ = tevo::test::makeTempDir("softhsm");
        tevo::test::writeFile(dir_ + "/softhsm2.conf", "directories.tokendir = " + dir_ +
                                                           "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
        ASSERT_EQ(runCommand("mkdir -p '" + dir_ + "/tokens'"), 0);
        ::setenv("SOFTHSM2_CONF", (dir_ + "/softhsm2.conf").c_str(), 1);
    }
    // Runs a tool; the arguments are the test's own fixed texts and paths.
    static void run(const std::string &cmd) {
        std::string out;
        ASSERT_EQ(runCommand(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
    }
    void makeToken(const Token &t) {
        run(std::string(TEVO_SOFTHSM2_UTIL) + " --init-token --free --label " + t.label +
            " --so-pin so123456 --pin " + kUserPin);
        int n = 0;
        for (const DataObject &o : t.objects) {
            const std::string file = dir_ + "/object" + std::to_string(n++);
            tevo::test::writeFile(file, o.value);
            run(std::string(TEVO_PKCS11_TOOL) + " --module " + TEVO_SZCA_MODULE + " --token-label " + t.label +
                " --login --pin " + kUserPin + " --write-object " + file + " --type data --label " + o.label +
                (o.isPrivate ? " --private" : ""));
        }
    }
    // The token labels in the module's slot order.
    static std::vector<std::string> tokenOrder() {
        std::string out;
        EXPECT_EQ(runCommand(std::string(TEVO_PKCS11_TOOL) + " --module " + TEVO_SZCA_MODULE + " -L 2>&1", &out), 0);
        std::vector<std::string> labels;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("token label");
            if (at == std::string::npos) continue;
            const auto colon = line.find(':', at);
            labels.push_back(line.substr(line.find_first_not_of(' ', colon + 1)));
        }
        return labels;
    }

    std::string dir_;
};

struct SzcaCase {
    const char *what;
    std::vector<Token> tokens;
    bool found;
    std::string seal;  // the seal read when found
};

void PrintTo(const SzcaCase &c, std::ostream *os) { *os << c.what; }

class SzcaCaseTest : public SzcaSealTest, public ::testing::WithParamInterface<SzcaCase> {};

// Only a public token data object labelled exactly "101" on the first
// slot is read; there is no login, so private objects stay hidden.
TEST_P(SzcaCaseTest, ReadsOnlyThePublicDataObject101) {
    const SzcaCase &c = GetParam();
    for (const Token &t : c.tokens) makeToken(t);
    env_->clearLog();
    Bytes seal;
    if (c.found) {
        ASSERT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &seal), SAR_Ok) << env_->logText();
        EXPECT_EQ(seal, bytesOf(c.seal));
    } else {
        EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &seal), SAR_TspRequestErr);
        EXPECT_TRUE(logHas("S_SAF_ReadStampData, SZcaSealGetSealData rv=-12")) << env_->logText();
        EXPECT_TRUE(untouchedFrom(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Objects, SzcaCaseTest,
    ::testing::Values(
        SzcaCase{"Public101", {{"sealA", {{"100", "other"}, {"101", "the seal"}}}}, true, "the seal"},
        SzcaCase{"Private101", {{"sealA", {{"101", "hidden", true}}}}, false, ""},
        SzcaCase{"OtherLabels", {{"sealA", {{"1010", "longer"}, {"10", "shorter"}, {"102", "next"}}}}, false, ""},
        SzcaCase{"NoObject", {{"sealA", {}}}, false, ""},
        SzcaCase{"NoToken", {}, false, ""}),
    [](const ::testing::TestParamInfo<SzcaCase> &info) { return std::string(info.param.what); });

TEST_F(SzcaSealTest, ReadsTheFirstSlotOnly) {
    makeToken({"sealA", {{"101", "seal of A"}}});
    makeToken({"sealB", {{"101", "seal of B"}}});
    makeToken({"sealC", {}});
    const std::vector<std::string> order = tokenOrder();
    ASSERT_GE(order.size(), 3u);
    Bytes seal;
    if (order[0] == "sealC") {
        EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &seal), SAR_TspRequestErr);
    } else {
        ASSERT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &seal), SAR_Ok) << env_->logText();
        EXPECT_EQ(seal, bytesOf("seal of " + order[0].substr(4)));
    }
    // The module is finalised and unloaded after each read: a second read
    // starts it afresh and gives the same answer.
    Bytes again;
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &again), order[0] == "sealC" ? SAR_TspRequestErr : SAR_Ok);
    EXPECT_EQ(again, seal);
}

TEST_F(SzcaSealTest, ASealLargerThanTheBufferIsRefusedWithItsLength) {
    const Bytes big = tevo::test::randomBytes(4000, 9);  // pkcs11-tool writes at most 5000 bytes
    makeToken({"sealA", {{"101", std::string(big.begin(), big.end())}}});
    SGD_UINT32 len = 0;
    EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, nullptr, big.size() - 1, &len), SAR_IndataErr);
    EXPECT_EQ(len, big.size());
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_TRUE(logHas("SAF_ReadStampData bufLen = 4000 *puiStampDataLen = 3999")) << env_->logText();

    Bytes seal;
    ASSERT_EQ(readStamp(SAF_SEAL_PROVIDER_SZCA, 0, &seal, big.size(), &len), SAR_Ok) << env_->logText();
    EXPECT_EQ(len, big.size());
    EXPECT_EQ(seal, big);
    EXPECT_TRUE(untouchedFrom(big.size()));
}

}  // namespace
}  // namespace seal_test
