// The SAF library over the legacy key double (libTEVO_API.so), with the
// device history naming a legacy key and the software token as the one SKF
// driver.  The legacy key holds an RSA key pair with its two certificates.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "doubles/doubles_control.h"
#include "pki/test_pki.h"
#include "saf.h"
#include "support/saf_token_env.h"

namespace legacy_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t *u(const std::string &s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s.c_str())); }

// A symbol of a double, opened by the name the library loads it by.
inline void *doubleSymbol(const char *lib, const char *name) {
    void *h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    return h ? dlsym(h, name) : nullptr;
}

template <typename Fn>
Fn legacy(const char *name) {
    auto fn = reinterpret_cast<Fn>(doubleSymbol("libTEVO_API.so", name));
    if (!fn) throw std::runtime_error(std::string("legacy key double lacks ") + name);
    return fn;
}

// Every call the legacy key double recorded, one line each.
inline std::string legacyCalls() {
    auto get = legacy<PFN_double_calls>("tapi_double_calls");
    std::string s(get(nullptr, 0) + 1, '\0');
    s.resize(get(s.data(), s.size()));
    return s;
}

// The legacy key's identity: one RSA key pair, certified twice.
struct LegacyIdentity {
    tevo::pki::Key key;
    tevo::pki::Certificate signCert, encCert;
};

inline LegacyIdentity makeIdentity(int bits,
                                   tevo::pki::TimePoint notAfter = tevo::pki::fromNow(365 * tevo::pki::kDay)) {
    tevo::pki::Key key = tevo::pki::Key::generateRsa(bits);
    tevo::pki::CertOptions sign;
    sign.subject = tevo::pki::Name::common("Legacy sign");
    sign.keyUsage = tevo::pki::ku::DigitalSignature | tevo::pki::ku::NonRepudiation;
    sign.notAfter = notAfter;
    tevo::pki::CertOptions enc;
    enc.subject = tevo::pki::Name::common("Legacy enc");
    enc.keyUsage = tevo::pki::ku::KeyEncipherment | tevo::pki::ku::DataEncipherment;
    return {key, tevo::pki::selfSigned(key, sign), tevo::pki::selfSigned(key, enc)};
}

inline std::vector<tevo::pki::DeviceLayout> oneSm2Device() {
    std::vector<tevo::pki::DeviceLayout> l = tevo::pki::standardLayout();
    tevo::pki::ContainerSpec c;
    c.name = "TEVO_SM2";
    l[0].containers = {c};
    return l;
}

class LegacyTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
    }
    // Initialises with the device history's last device `type`, the legacy
    // key holding `identity`, and (with `enumerate`) runs the enumeration
    // that detects the legacy key.
    void start(int bits = 2048, uint32_t type = 12, bool enumerate = true) {
        startWith(makeIdentity(bits), type, enumerate);
    }
    void startWith(const LegacyIdentity &identity, uint32_t type = 12, bool enumerate = true) {
        ::setenv("TEVO_KEYHISTORY_LAST", (std::to_string(type) + ":0").c_str(), 1);
        env_ = std::make_unique<tevo::test::SafTokenEnv>(oneSm2Device());
        env_->writeFamilyConfig("test.xml", {0x1});
        id_ = std::make_unique<LegacyIdentity>(identity);
        const Bytes sign = identity.signCert.der(), enc = identity.encCert.der(), key = identity.key.privateDer();
        ASSERT_EQ(legacy<PFN_tapi_double_set_identity>("tapi_double_set_identity")(
                      sign.data(), static_cast<uint32_t>(sign.size()), enc.data(), static_cast<uint32_t>(enc.size()),
                      key.data(), static_cast<uint32_t>(key.size())),
                  0);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
        if (enumerate) {
            SGD_USR_CERT_ENUMLIST list;
            ASSERT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
        }
        name_ = identity.key.bits() > 1024 ? "RSA_2048_CONTAINER" : "RSA_1024_CONTAINER";
    }
    SGD_UINT32 login(const std::string &pin, SGD_UINT32 *retry) {
        return SAF_Login(h_, 1, u(name_), static_cast<SGD_UINT32>(name_.size()), u(pin),
                         static_cast<SGD_UINT32>(pin.size()), retry);
    }
    void loginOk() {
        SGD_UINT32 retry = 0;
        ASSERT_EQ(login("12345678", &retry), SAR_Ok) << env_->logText();
    }
    bool logHas(const std::string &line) const { return env_->logText().find(line) != std::string::npos; }

    std::unique_ptr<tevo::test::SafTokenEnv> env_;
    std::unique_ptr<LegacyIdentity> id_;
    SGD_HANDLE h_ = nullptr;
    std::string name_;
};

}  // namespace legacy_test
