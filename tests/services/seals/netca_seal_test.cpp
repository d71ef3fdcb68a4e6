// NETCA seals through the test doubles of the authority's two libraries.
#include <dlfcn.h>

#include <ostream>
#include <string>
#include <vector>

#include "doubles/netca_double_control.h"
#include "services/seals/seal_test.h"

namespace seal_test {
namespace {

// A NETCA double opened by the name the library loads it by, and kept open
// so that its state lasts across the library's load and unload.
struct NetcaDouble {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; a failed open
    // leaves `handle` null, which SetUp checks.
    explicit NetcaDouble(const char *lib) : handle(dlopen(lib, RTLD_NOW | RTLD_LOCAL)) {}
    template <typename Fn>
    Fn fn(const char *name) const {
        // `Fn` must be the exact pointer type of the named export, since the cast checks nothing.
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
    void reset() const { fn<PFN_netca_double_reset>("netca_double_reset")(); }
    void fail(const char *entry) const { fn<PFN_netca_double_fail>("netca_double_fail")(entry); }
    int32_t outstanding() const { return fn<PFN_netca_double_outstanding>("netca_double_outstanding")(); }
    std::string calls() const {
        auto get = fn<PFN_netca_double_calls>("netca_double_calls");
        // The first call passes no buffer and yields the length; the extra byte leaves room for a
        // terminator, and the resize below cuts the string to the length the second call returns.
        std::string s(get(nullptr, 0) + 1, '\0');
        s.resize(get(s.data(), s.size()));
        return s;
    }
    void *handle;
};

// `data` is raw bytes and may hold zeros. Type 2 is the one the tests read successfully; type 1 is
// refused with -11.
struct Seal {
    int32_t type;
    std::string data;
};

class NetcaSealTest : public SealTest {
protected:
    // The handles are checked before the resets, which call through them. Nothing here closes a
    // double, so recorded calls, injected failures and settings would otherwise carry over from an
    // earlier test in the same process.
    void SetUp() override {
        SealTest::SetUp();
        ASSERT_NE(crypto_.handle, nullptr) << dlerror();
        ASSERT_NE(seal_.handle, nullptr) << dlerror();
        crypto_.reset();
        seal_.reset();
    }
    void TearDown() override {
        // Whatever the path, the device list, the device, the seal handle
        // and the library's memory were all given back.
        EXPECT_EQ(crypto_.outstanding(), 0) << crypto_.calls();
        EXPECT_EQ(seal_.outstanding(), 0) << seal_.calls();
        SealTest::TearDown();
    }
    void devices(int32_t n) const { crypto_.fn<PFN_netca_double_set_devices>("netca_double_set_devices")(n); }
    // Passes the list as three parallel arrays, where entry i of each describes seal i. An empty
    // list gives a count of 0, the "no seal" setting.
    void seals(const std::vector<Seal> &list) const {
        std::vector<int32_t> types, lens;
        std::vector<const uint8_t *> data;
        // Taken by reference because the stored pointers point into these strings; a copy would be
        // gone before the double is called.
        for (const Seal &s : list) {
            types.push_back(s.type);
            data.push_back(reinterpret_cast<const uint8_t *>(s.data.data()));
            lens.push_back(static_cast<int32_t>(s.data.size()));
        }
        seal_.fn<PFN_netca_double_set_seals>("netca_double_set_seals")(types.data(), data.data(), lens.data(),
                                                                       static_cast<int32_t>(list.size()));
    }
    // The name goes to both doubles, so a row need not say which library the entry point belongs
    // to.
    void fail(const char *entry) const {
        crypto_.fail(entry);
        seal_.fail(entry);
    }
    SGD_UINT32 sealCount(SGD_UINT32 *count) { return SAF_SealGetCount(h_, 0, count); }

    NetcaDouble crypto_{"libNETCA_CRYPTO.so"};
    NetcaDouble seal_{"libNetca_SignSeal.so"};
};

TEST_F(NetcaSealTest, CountsAndReadsTheSealsOfTheOneDevice) {
    // The explicit length 11 (6 + 1 + 4) keeps the embedded zero. Built from the literal alone,
    // the string would end after "second", and a reader that stops at a zero byte would pass.
    seals({{2, "first seal"}, {2, std::string("second\0seal", 11)}});
    SGD_UINT32 count = 0;
    ASSERT_EQ(sealCount(&count), SAR_Ok) << env_->logText();
    EXPECT_EQ(count, 2u);

    Bytes seal;
    // Indexes start at 0, so 1 is the second seal. The call record checked below shows the same
    // index reaching the vendor library unshifted.
    ASSERT_EQ(readStamp(SAF_SEAL_PROVIDER_NETCA, 1, &seal), SAR_Ok) << env_->logText();
    EXPECT_EQ(seal, bytesOf(std::string("second\0seal", 11)));
    EXPECT_NE(crypto_.calls().find("NetcaPKICryptoGetAllDevices(-1,1)"), std::string::npos);
    EXPECT_NE(seal_.calls().find("NetcaSealGetInfor(1)"), std::string::npos);
}

// Each row: the setting, then the step code both operations (or the one
// concerned) must log.
struct StepCase {
    // Also the suffix of the generated test name, so it must be unique among the rows and made of
    // letters and digits.
    const char *what;
    int32_t devices;
    std::vector<Seal> seals;
    const char *failing;  // an entry point made to fail, or null
    bool count;           // SAF_SealGetCount, else SAF_ReadStampData of seal 0
    // Given without the operation's prefix, which the test adds according to `count`.
    const char *logLine;
};

// GoogleTest finds this overload by argument type and prints the row's name instead of a dump of
// the struct.
void PrintTo(const StepCase &c, std::ostream *os) { *os << c.what; }

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second Test base
// next to the one from NetcaSealTest.
class NetcaStepTest : public NetcaSealTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(NetcaStepTest, FailsWithItsStepCode) {
    const StepCase &c = GetParam();
    devices(c.devices);
    seals(c.seals);
    if (c.failing) fail(c.failing);
    // Cleared last, so that a matching line can come from nothing but the call under test.
    env_->clearLog();
    if (c.count) {
        // An arbitrary non-zero start value: a failed count must leave the caller's variable
        // alone, not set it to 0.
        SGD_UINT32 count = 77;
        EXPECT_EQ(sealCount(&count), SAR_TspResponseErr);
        EXPECT_EQ(count, 77u);
        EXPECT_TRUE(logHas("S_SAF_SealGetCount, " + std::string(c.logLine))) << env_->logText();
    } else {
        // The same vendor failure surfaces as a request error when reading and as a response error
        // when counting; the step code appears in the log alone.
        EXPECT_EQ(readStamp(SAF_SEAL_PROVIDER_NETCA, 0, nullptr), SAR_TspRequestErr);
        EXPECT_TRUE(logHas("S_SAF_ReadStampData, " + std::string(c.logLine))) << env_->logText();
        EXPECT_TRUE(untouchedFrom(0));
    }
}

// A seal that reads without error, so a row using it fails through its own device count or failing
// entry point.
const std::vector<Seal> kOneSeal = {{2, "seal"}};

// The two empty lists differ by operation: counting stops with -9, while reading seal 0 goes on to
// ask for its information and gets -10, the same code as an injected failure there. WrongType
// needs no injected failure either, as its seal has type 1.
INSTANTIATE_TEST_SUITE_P(
    Steps, NetcaStepTest,
    ::testing::Values(
        StepCase{"TwoDevicesCount", 2, kOneSeal, nullptr, true, "NetcaPKICryptoGetDeviceCount deviceCount=2,rv=-5"},
        StepCase{"TwoDevicesRead", 2, kOneSeal, nullptr, false, "NetcaPKICryptoGetDeviceCount deviceCount=2,rv=-5"},
        StepCase{"NoDevice", 0, kOneSeal, nullptr, true, "NetcaPKICryptoGetDeviceCount rv=-4"},
        StepCase{"NoDeviceList", 1, kOneSeal, "NetcaPKICryptoGetAllDevices", false,
                 "NetcaPKICryptoGetAllDevices rv=-3"},
        StepCase{"DeviceFails", 1, kOneSeal, "NetcaPKICryptoGetDevice", true, "NetcaPKICryptoGetDevice rv=-6"},
        StepCase{"HandleFails", 1, kOneSeal, "NetcaSealCreateHandle", false, "NetcaSealCreateHandle rv=-7"},
        StepCase{"CountFails", 1, kOneSeal, "NetcaSealGetCount", true, "NetcaSealGetCount rv=-8"},
        StepCase{"NoSeal", 1, {}, nullptr, true, "NetcaSealGetCount rv=-9"},
        StepCase{"InfoFails", 1, kOneSeal, "NetcaSealGetInfor", false, "NetcaSealGetInfor rv=-10"},
        StepCase{"NoSuchIndex", 1, {}, nullptr, false, "NetcaSealGetInfor rv=-10"},
        StepCase{"WrongType", 1, {{1, "seal"}}, nullptr, false, "NetcaSealGetType rv=-11"},
        StepCase{"DataFails", 1, kOneSeal, "NetcaSealGetSealData", false, "NetcaSealGetSealData rv=-12"}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.what); });

}  // namespace
}  // namespace seal_test
