// The SAF library over the software token, initialised, enumerated and
// logged in, with the token's call log and the usage-report double at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doubles/doubles_control.h"
#include "pki/module_loader.h"
#include "saf.h"
#include "softskf_test.h"
#include "support/saf_token_env.h"

namespace saf_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t *u(const std::string &s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s.c_str())); }

// The usage-report double, by the name the library loads it by.
#if defined(_WIN32)
constexpr char kUaDouble[] = "tevo_ua.dll";
#else
constexpr char kUaDouble[] = "libtevo_ua.so";
#endif

// A call-recording double, opened by the name the library loads it by (and
// left loaded: the library may load it again at any time).
inline void *doubleSymbol(const char *lib, const char *name) {
    std::string error;
    void *h = tevo::pki::loadPinnedModule(lib, &error);
    return h ? tevo::pki::moduleSymbol(h, name) : nullptr;
}

inline std::string uaCalls() {
    auto get = reinterpret_cast<PFN_double_calls>(doubleSymbol(kUaDouble, "tua_double_calls"));
    if (!get) return "(no double)";
    std::string s(get(nullptr, 0) + 1, '\0');
    s.resize(get(s.data(), s.size()));
    return s;
}

class TokenTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
        if (auto reset = reinterpret_cast<PFN_double_reset>(doubleSymbol(kUaDouble, "tua_double_reset")))
            reset();
    }
    // Initialises over one driver copy per flag, enumerates (filling the
    // certificate cache) and logs in every container's device.
    void start(const std::vector<tevo::pki::DeviceLayout> &layout = tevo::pki::standardLayout(),
               const std::vector<uint32_t> &flags = {0x1}) {
        ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);  // a key of the product family is present
        env_ = std::make_unique<tevo::test::SafTokenEnv>(layout);
        env_->writeFamilyConfig("test.xml", flags);
        SGD_UINT32 everyFamily = 0xFFFF;  // load every configured family
        ASSERT_EQ(SAF_Config(nullptr, SAF_SET_DEVICE_TYPE_MASK, &everyFamily, sizeof everyFamily), SAR_Ok);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
        SGD_USR_CERT_ENUMLIST list;
        ASSERT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
        for (uint32_t i = 0; i < list.certCount; i += 2) {
            std::string name(reinterpret_cast<char *>(list.containerName[i]), list.containerNameLen[i]);
            // The caller-visible name starts with the container's own name.
            for (const auto &d : env_->store.devices)
                for (const auto &c : d.containers)
                    if (name.rfind(c.name + "_", 0) == 0 && !names_.count(c.name)) names_[c.name] = name;
        }
        for (const auto &[plain, visible] : names_) {
            SGD_UINT32 retry = 0;
            ASSERT_EQ(SAF_Login(h_, 1, u(visible), visible.size(), u("user1234"), 8, &retry), SAR_Ok);
        }
        flag_ = flags[0];
    }
    // The caller-visible name of a provisioned container.
    const std::string &name(const std::string &plain) { return names_.at(plain); }
    const tevo::pki::ProvisionedContainer &container(const std::string &plain) {
        for (const auto &d : env_->store.devices)
            for (const auto &c : d.containers)
                if (c.name == plain) return c;
        throw std::runtime_error("no container " + plain);
    }
    template <typename Fn>
    Fn token(const char *symbol) {
        return reinterpret_cast<Fn>(env_->driverSymbol(env_->driverCopy(tevo::test::flagTag(flag_)), symbol));
    }
    // Starts the token's call log afresh.
    void recordCalls() { token<PFN_SOFTSKF_EnableCallLog>("SOFTSKF_EnableCallLog")(TRUE); }
    std::string tokenCalls() {
        auto get = token<PFN_SOFTSKF_GetCallLog>("SOFTSKF_GetCallLog");
        ULONG n = 0;
        get(nullptr, &n);
        std::string s(n, '\0');
        get(s.data(), &n);
        s.resize(std::strlen(s.c_str()));
        return s;
    }
    void failNext(const char *fn, ULONG sar, LONG count = 1) {
        token<PFN_SOFTSKF_FailNext>("SOFTSKF_FailNext")(fn, sar, count);
    }
    void usageSwitch(int32_t value) {
        reinterpret_cast<PFN_tua_double_set_switch>(doubleSymbol(kUaDouble, "tua_double_set_switch"))(value);
    }

    std::unique_ptr<tevo::test::SafTokenEnv> env_;
    SGD_HANDLE h_ = nullptr;
    std::map<std::string, std::string> names_;
    uint32_t flag_ = 0x1;
};

}  // namespace saf_test
