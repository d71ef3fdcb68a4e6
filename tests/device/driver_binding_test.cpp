/*
 * Checks which exports of a driver library end up in which function pointers of SkfDriver,
 * depending on the family flag given to skf_init. The software token supplies the exports, and the
 * tests compare each bound pointer with the address looked up directly. A library that lacks the
 * exports still loads, with empty pointers and a warning for each, while a library that cannot be
 * opened leaves the driver unloaded.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/log.h"
#include "device/skf_driver.h"
#include "platform/dynload.h"
#include "support/test_env.h"

namespace {

using tevo::device::SkfDriver;

class DriverBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        if (!tevo::test::fileExists(TEVO_SOFTSKF_LIBRARY)) GTEST_SKIP() << "no software token built";
        // This handle has two uses. It gives the addresses to compare with, and it keeps the
        // library in memory after bind() has closed its own reference. TearDown also runs after
        // the skip above, with token_ still null.
        token_ = tevo::platform::openLibrary(TEVO_SOFTSKF_LIBRARY);
        ASSERT_NE(token_, nullptr);
    }
    void TearDown() override {
        tevo::device::releaseDrivers();
        tevo::platform::closeLibrary(token_);
    }
    void *sym(const char *name) { return tevo::platform::librarySymbol(token_, name); }
    // Returns a copy whose function pointers stay valid only through token_. Its module handle is
    // already closed, so a test must not close it again or load through it.
    SkfDriver bind(uint32_t flag) {
        SkfDriver d;
        EXPECT_EQ(tevo::device::skf_init(d, TEVO_SOFTSKF_LIBRARY, flag), 0);
        SkfDriver copy = d;
        tevo::platform::closeLibrary(d.module);
        return copy;
    }
    std::string logText() { return tevo::test::readLog(dir_ + "/TEVO/log/tevo_client_saf.log"); }
    std::string dir_;
    void *token_ = nullptr;
};

TEST_F(DriverBindingTest, CommonRolesFromTheSameNames) {
    SkfDriver d = bind(0x1);
    EXPECT_EQ(reinterpret_cast<void *>(d.SKF_EnumDev), sym("SKF_EnumDev"));
    EXPECT_EQ(reinterpret_cast<void *>(d.SKF_CloseHandle), sym("SKF_CloseHandle"));
    EXPECT_EQ(reinterpret_cast<void *>(d.SKF_ECCSignData), sym("SKF_ECCSignData"));
    EXPECT_EQ(d.path, TEVO_SOFTSKF_LIBRARY);
    EXPECT_EQ(d.readLabel, nullptr);  // no family fills it
    // Each missing export writes a warning, so an empty log proves that every name asked for was
    // found.
    EXPECT_EQ(logText(), "");         // the token exports every role
}

TEST_F(DriverBindingTest, FamilyRoles) {
    struct Case {
        uint32_t flag;
        bool classic, providerType, clearExt, secureState, secureState2, remoteExt, remote, ext4;
    } cases[] = {
        {0x1, true, false, false, true, false, false, false, false},
        {0x2, true, false, false, true, false, false, false, false},
        {0x4, true, false, false, true, false, true, false, true},
        {0x8, true, true, false, true, false, false, false, false},
        {0x40, false, false, false, false, true, false, false, false},
        {0x80, false, false, true, true, false, false, false, false},
        {0x100, false, false, false, true, false, false, false, false},
        {0x200, false, false, false, false, false, false, true, false},
    };
    // Each row binds the same library under another flag, so the differences come from the flag
    // alone. The flag is added to the trace, since the checks below do not say which row failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        SkfDriver d = bind(c.flag);
        EXPECT_EQ(d.SKF_RSADecrypt != nullptr, c.classic);
        EXPECT_EQ(d.SKF_MultiVerifyPIN != nullptr, c.classic);
        EXPECT_EQ(d.SKF_ReadUsrDataFile != nullptr, c.classic);
        EXPECT_EQ(d.SKF_Ext_GetProviderType != nullptr, c.providerType);
        // The pointer is filled in each family; only 0x80 takes the "_Ext" export for it.
        EXPECT_EQ(reinterpret_cast<void *>(d.clearLogin),
                  sym(c.clearExt ? "SKF_ClearSecureState_Ext" : "SKF_ClearSecureState"));
        EXPECT_EQ(d.SKF_GetSecureState != nullptr, c.secureState);
        // Family 0x40 puts the export SKF_GetSecureState into a pointer of its own and leaves the
        // usual one empty. Code that asks for the state has to look at both, and under 0x200
        // neither is set.
        EXPECT_EQ(reinterpret_cast<void *>(d.getSecureState2), c.secureState2 ? sym("SKF_GetSecureState") : nullptr);
        // One pointer serves two exports: 0x4 fills it from the "_Ext_" name, 0x200 from the plain
        // one, and the other families leave it null. The RSA import below follows the same
        // pattern.
        void *remote = c.remoteExt ? sym("SKF_Ext_RemoteUnblockPIN") : c.remote ? sym("SKF_RemoteUnblockPIN") : nullptr;
        EXPECT_EQ(reinterpret_cast<void *>(d.remoteUnblockPin), remote);
        void *importRsa = c.ext4 ? sym("SKF_Ext_ImportRSAKeyPair") : c.remote ? sym("SKF_ImportExtRSAKeyPair") : nullptr;
        EXPECT_EQ(reinterpret_cast<void *>(d.importExtRsaKeyPair), importRsa);
        EXPECT_EQ(d.SKF_Ext_CAAuth != nullptr, c.ext4);
        EXPECT_EQ(d.SKF_GetApplicationInfoEx != nullptr, c.remote);
        EXPECT_EQ(d.SKF_ECCPrvKeyDecryptEx != nullptr, c.remote);
    }
}

TEST_F(DriverBindingTest, MissingExportsLeaveRolesEmptyAndWarn) {
    SkfDriver d;
    // A result of 0 only says that the library was opened. Callers must test each pointer before
    // use, because a missing export is not an error here.
    ASSERT_EQ(tevo::device::skf_init(d, TEVO_PROBE_LIBRARY, 0x80), 0);  // loads all the same
    EXPECT_TRUE(d.loaded());
    EXPECT_EQ(d.SKF_EnumDev, nullptr);
    EXPECT_EQ(d.clearLogin, nullptr);
    // A driver that is already loaded is refused with -56, so its module handle is not overwritten
    // and lost.
    EXPECT_EQ(tevo::device::skf_init(d, TEVO_PROBE_LIBRARY, 0x80), -56);  // already loaded
    tevo::platform::closeLibrary(d.module);
    std::string t = logText();
    // The warning carries level WAR and names the export that was not found; the source line is
    // matched as any number, so it may move.
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(\[WAR\]\[[0-9: -]+\]\[skf\.h\]\[\d+\] skf_init->GetProcAddress \[SKF_EnumDev\]\n)")))
        << t.substr(0, 300);
    EXPECT_NE(t.find("skf_init->GetProcAddress [SKF_ClearSecureState_Ext]\n"), std::string::npos);
    EXPECT_NE(t.find("skf_init->GetProcAddress [SKF_GetSecureState]\n"), std::string::npos);
}

TEST_F(DriverBindingTest, UnloadableLibrary) {
    SkfDriver d;
    EXPECT_EQ(tevo::device::skf_init(d, "/nonexistent/libnothing.so", 0x1), -52);
    // After a failed load the slot still counts as free, so loaded() can be trusted to tell
    // whether there is a module to close.
    EXPECT_FALSE(d.loaded());
    EXPECT_NE(logText().find("skf_init->LoadLibraryA [/nonexistent/libnothing.so]\n"), std::string::npos);
}

}  // namespace
