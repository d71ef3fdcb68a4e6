// The SAF library over the software token for the device-management tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "saf.h"
#include "softskf_test.h"
#include "support/saf_token_env.h"

namespace devmgmt_test {

inline uint8_t *u(const char *s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s)); }
inline char *c(const char *s) { return const_cast<char *>(s); }

class DeviceMgmtTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
    }
    // Initialises over one driver copy per flag (every family loadable).
    void start(const std::vector<uint32_t> &flags, bool connectFirst) {
        ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);  // a key of the product family is present
        if (!env_) env_ = std::make_unique<tevo::test::SafTokenEnv>();
        env_->writeFamilyConfig("test.xml", flags);
        setWord(SAF_SET_DEVICE_TYPE_MASK, 0xFFFF);
        setWord(SAF_SET_CONNECT_FIRST_DEVICE, connectFirst ? 1 : 0);
        ASSERT_EQ(SAF_Initialize(&h_, c("test.xml")), SAR_Ok) << env_->logText();
    }
    static void setWord(SGD_UINT32 type, SGD_UINT32 value) {
        ASSERT_EQ(SAF_Config(nullptr, type, &value, sizeof value), SAR_Ok);
    }
    template <typename Fn>
    Fn control(uint32_t flag, const char *name) {
        return reinterpret_cast<Fn>(env_->driverSymbol(env_->driverCopy(tevo::test::flagTag(flag)), name));
    }
    // The enumerated names (each container once), filling the device table.
    std::vector<std::string> enumerate() {
        SGD_USR_CERT_ENUMLIST list;
        EXPECT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
        std::vector<std::string> names;
        for (uint32_t i = 0; i < list.certCount; i += 2)
            names.emplace_back(reinterpret_cast<char *>(list.containerName[i]), list.containerNameLen[i]);
        return names;
    }
    SGD_UINT32 login(const std::string &name, const char *pin) {
        SGD_UINT32 retry = 0;
        return SAF_Login(h_, 1, u(name.c_str()), name.size(), u(pin), std::strlen(pin), &retry);
    }
    std::unique_ptr<tevo::test::SafTokenEnv> env_;
    SGD_HANDLE h_ = nullptr;
};

}  // namespace devmgmt_test
