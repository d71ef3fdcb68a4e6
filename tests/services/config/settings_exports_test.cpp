// SAF_Config, SAF_GetVersion and SAF_Ext_GetProductVersion.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "frame/current_objects.h"
#include "platform/registry.h"
#include "saf.h"
#include "services/config/settings.h"
#include "services/context/app_handle.h"
#include "support/test_env.h"

#if defined(_WIN32)
#include "support/machine_registry_win32.h"
#endif

namespace {

using tevo::frame::ObjectKind;
using tevo::services::SafAppHandle;

// SAF_GetVersion and product type 2 read CurrVer from this key; product type 1 reads it from the
// CertMGR key below.
constexpr char kMiddlewareKey[] = "SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\TevoMiddleware";
constexpr char kCertMgrKey[] = "SOFTWARE\\TEVO\\kestrelHub\\VersionControl\\CertMGR";

// One value of the registry: a string, or the DWORD `dword`.
struct RegValue {
    // The text is ignored when isDword is set, and dword is ignored when it is not.
    std::string key, name, text;
    uint32_t dword = 0;
    bool isDword = false;
};

#if defined(_WIN32)
// The Windows build reads the machine's registry: each test starts and ends
// with these keys gone, holding the registry's turn meanwhile.
constexpr char kVersionControlKey[] = "SOFTWARE\\TEVO\\kestrelHub\\VersionControl";
#endif

// Gives each test its own data folder, log, registry content and application handle. Device mask
// and connect-first setting are process-wide, so they carry over from one test to the next.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        // Only the path is set and no file is written, so a test starts without any registry
        // values.
        registry_ = dir_ + "/registry.ini";
        ::setenv("TEVO_REGISTRY_FILE", registry_.c_str(), 1);
#if defined(_WIN32)
        registryTurn_ = std::make_unique<tevo::test::MachineRegistryTurn>();
        ASSERT_TRUE(tevo::test::machineRegistryDeleteTree(kVersionControlKey));
#endif
        ::unsetenv("TEVO_ANSI_CODEPAGE");
        handle_ = std::make_unique<SafAppHandle>();
        // SAF_Config accepts only a handle that is registered as current. Without this call
        // handle_ would be refused with SAR_ObjErr, as the unregistered one in HandleChecks is.
        tevo::frame::setCurrent(ObjectKind::AppHandle, handle_.get());
    }
    void TearDown() override {
        // Must come before the fixture destroys handle_, or the table of current objects would
        // keep a dangling pointer.
        tevo::frame::forget(ObjectKind::AppHandle, handle_.get());
#if defined(_WIN32)
        // The keys go while the turn is still held; after a release another test could see or lose
        // them.
        tevo::test::machineRegistryDeleteTree(kVersionControlKey);
        registryTurn_.reset();
#endif
    }

    // The version keys hold `values` and nothing else.
    void replaceRegistry(const std::vector<RegValue> &values) const {
#if defined(_WIN32)
        ASSERT_TRUE(tevo::test::machineRegistryDeleteTree(kVersionControlKey));
        for (const RegValue &v : values)
            ASSERT_TRUE(v.isDword ? tevo::test::machineRegistrySetDword(v.key, v.name, v.dword)
                                  : tevo::test::machineRegistrySetString(v.key, v.name, v.text))
                << v.key << " " << v.name;
#else
        std::string text, section;
        for (const RegValue &v : values) {
            // A section line is written whenever the key differs from the previous value's, so
            // values of one key should stand next to each other in the list.
            if (v.key != section) text += "[" + (section = v.key) + "]\n";
            // Room for eight hexadecimal digits and the terminating zero; a DWORD of 2 is written
            // as dword:00000002.
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", v.dword);
            text += v.name + "=" + (v.isDword ? std::string("dword:") + hex : v.text) + "\n";
        }
        // Rewrites the whole file, so values stored earlier through xreg_set_string are gone as
        // well.
        tevo::test::writeFile(registry_, text);
#endif
    }

    // Looks through everything logged since SetUp, not only the last call's lines.
    bool logged(const std::string &line) const {
        return tevo::test::readLog(dir_ + "/TEVO/log/tevo_client_saf.log").find(line) != std::string::npos;
    }
    // The value is passed by address with its size of four bytes; the address is that of the
    // parameter, which lives only until the call returns.
    uint32_t configInt(SGD_HANDLE h, uint32_t type, uint32_t value) { return SAF_Config(h, type, &value, sizeof value); }
    // The length excludes any terminating zero, so SAF_Config has to go by the size it is given.
    // The cast is needed because its value parameter is not const.
    uint32_t configText(uint32_t type, const std::string &text) {
        return SAF_Config(handle_.get(), type, const_cast<char *>(text.data()), static_cast<uint32_t>(text.size()));
    }

    std::string dir_;
    std::string registry_;
    std::unique_ptr<SafAppHandle> handle_;
#if defined(_WIN32)
    std::unique_ptr<tevo::test::MachineRegistryTurn> registryTurn_;
#endif
};

TEST_F(SettingsTest, DeviceTypeMaskAndConnectFirstDevice) {
    using namespace tevo::services;
    // Expects the values the process starts with, so no test that runs earlier in the same process
    // may have changed them.
    EXPECT_EQ(deviceTypeMask(), 0xFu);
    EXPECT_EQ(connectFirstDevice(), 0u);
    // Type 1 always adds the low four bits to the value: 0x40 gives 0x4F, and 0x3 gives 0xF. Type
    // 11 stores the value as it is, so 0 clears the mask entirely.
    struct Case {
        uint32_t type, value, mask;
    } cases[] = {{1, 0, 0xF}, {1, 0x40, 0x4F}, {1, 0x3, 0xF}, {11, 0, 0}, {11, 0x40, 0x40}, {11, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
        // A mask that matches none of the expected results, so a call that changes nothing cannot
        // pass.
        setDeviceTypeMask(0x12345678);
        // These types are process-wide: a null handle is accepted.
        EXPECT_EQ(configInt(nullptr, c.type, c.value), SAR_Ok);
        EXPECT_EQ(deviceTypeMask(), c.mask);
    }
    EXPECT_EQ(configInt(nullptr, SAF_SET_CONNECT_FIRST_DEVICE, 1), SAR_Ok);
    EXPECT_EQ(connectFirstDevice(), 1u);
    // A real handle is accepted as well, and the process-wide setting ends at 0 again for later
    // tests.
    EXPECT_EQ(configInt(handle_.get(), SAF_SET_CONNECT_FIRST_DEVICE, 0), SAR_Ok);
    EXPECT_EQ(connectFirstDevice(), 0u);
}

TEST_F(SettingsTest, IntegerSettingsOfTheHandle) {
    EXPECT_EQ(configInt(handle_.get(), SAF_SET_TSP_ENABLE, 1), SAR_Ok);
    EXPECT_EQ(configInt(handle_.get(), SAF_SET_TSP_TIMEOUT, 17), SAR_Ok);
    EXPECT_EQ(configInt(handle_.get(), SAF_SET_RESERVED_12, 0xAABBCCDD), SAR_Ok);
    EXPECT_EQ(configInt(handle_.get(), SAF_SET_RESERVED_13, 42), SAR_Ok);
    EXPECT_EQ(handle_->tsp.enabled, 1u);
    EXPECT_EQ(handle_->tsp.timeout, 17u);
    EXPECT_EQ(handle_->configType12, 0xAABBCCDDu);
    EXPECT_EQ(handle_->configType13, 42u);

    // A shorter value fills the low bytes of a zeroed word; a longer one
    // gives its first four bytes.
    uint8_t two[2] = {0x34, 0x12};
    EXPECT_EQ(SAF_Config(handle_.get(), SAF_SET_TSP_TIMEOUT, two, 2), SAR_Ok);
    // The two bytes are taken in little-endian order: 34 12 reads as 0x1234, and the upper half is
    // zero, not left over from the earlier 17.
    EXPECT_EQ(handle_->tsp.timeout, 0x1234u);
    // The first four bytes make 1; the FF bytes after them must have no effect.
    uint8_t eight[8] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(SAF_Config(handle_.get(), SAF_SET_TSP_TIMEOUT, eight, 8), SAR_Ok);
    EXPECT_EQ(handle_->tsp.timeout, 1u);
}

TEST_F(SettingsTest, TextSettingsAndTheirLimits) {
    // Returns a reference to the handle's own field, so each check reads the value as it stands
    // after the latest call.
    auto field = [&](uint32_t type) -> std::string & {
        switch (type) {
        case SAF_SET_TSP_USERNAME: return handle_->tsp.userName;
        case SAF_SET_TSP_PASSWORD: return handle_->tsp.password;
        default: return handle_->tsp.digestAlg;
        }
    };
    // The size counts the terminating zero, so the longest accepted text is one shorter: 31
    // characters for user name and password, 7 for the digest algorithm.
    struct Limit {
        uint32_t type;
        uint32_t size;
        const char *name;
    } limits[] = {{SAF_SET_TSP_USERNAME, 32, "SAF_SET_TSP_USERNAME"},
                  {SAF_SET_TSP_PASSWORD, 32, "SAF_SET_TSP_PASSWORD"},
                  {SAF_SET_TSP_DIGEST_ALG, 8, "SAF_SET_TSP_DIGEST_ALG"}};
    for (const Limit &l : limits) {
        SCOPED_TRACE(l.name);
        std::string fits(l.size - 1, 'a');
        EXPECT_EQ(configText(l.type, fits), SAR_Ok);
        EXPECT_EQ(field(l.type), fits);
        EXPECT_EQ(configText(l.type, std::string(l.size, 'b')), SAR_IndataErr);
        // A refused text leaves the earlier value in place; it is neither cut nor cleared.
        EXPECT_EQ(field(l.type), fits);
        // The rejected length equals the limit, so the same number appears twice, as in "too long
        // 32 must less than 32".
        EXPECT_TRUE(logged("SAF_Config " + std::string(l.name) + " set length too long " + std::to_string(l.size) +
                           " must less than " + std::to_string(l.size) + "\n"));
    }
    // A value ends at its first zero byte.
    EXPECT_EQ(configText(SAF_SET_TSP_USERNAME, std::string("alice\0xyz", 9)), SAR_Ok);
    EXPECT_EQ(handle_->tsp.userName, "alice");
    EXPECT_EQ(configText(SAF_SET_TSP_DIGEST_ALG, "sm3"), SAR_Ok);
    EXPECT_EQ(handle_->tsp.digestAlg, "sm3");
}

TEST_F(SettingsTest, TspUrlInTheAnsiCodePage) {
#if defined(_WIN32)
    GTEST_SKIP() << "the ANSI code page is the system's here; TEVO_ANSI_CODEPAGE is the Linux build's setting";
#endif
    EXPECT_EQ(configText(SAF_SET_TSP_URL, std::string(255, 'u')), SAR_Ok);
    // SetUp cleared the code page setting, and plain ASCII converts one byte to one UTF-16 unit.
    EXPECT_EQ(handle_->tsp.url, std::u16string(255, u'u'));
    EXPECT_EQ(configText(SAF_SET_TSP_URL, std::string(256, 'v')), SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Config SAF_SET_TSP_URL set length too long 256 must less than 256\n"));
    EXPECT_EQ(handle_->tsp.url, std::u16string(255, u'u'));

    ::setenv("TEVO_ANSI_CODEPAGE", "GBK", 1);
    // "http://tsa/" followed by the GBK bytes of two Chinese characters.
    EXPECT_EQ(configText(SAF_SET_TSP_URL, "http://tsa/\xCA\xB1\xBC\xE4"), SAR_Ok);
    // In GBK the bytes CA B1 are U+65F6 and BC E4 are U+95F4, so four bytes become two UTF-16
    // units.
    EXPECT_EQ(handle_->tsp.url, u"http://tsa/\u65F6\u95F4");
    // Not GBK: the URL stays as it was and the call still succeeds.
    EXPECT_EQ(configText(SAF_SET_TSP_URL, "http://x/\xFF\xFF"), SAR_Ok);
    EXPECT_EQ(handle_->tsp.url, u"http://tsa/\u65F6\u95F4");
}

TEST_F(SettingsTest, HandleChecks) {
    // Type 2 is not supported with a valid handle either; a null handle gives the same
    // SAR_IndataErr.
    for (uint32_t type : {3u, 4u, 5u, 6u, 7u, 8u, 12u, 13u, 2u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(configInt(nullptr, type, 1), SAR_IndataErr);
    }
    EXPECT_TRUE(logged("SAF_Config hAppHandle is NULL\n"));

    // Any other pointer is not written through.
    SafAppHandle other;
    for (uint32_t type : {3u, 5u, 8u, 12u}) {
        SCOPED_TRACE(type);
        // An unregistered handle gives SAR_ObjErr, which sets it apart from the null handle above.
        EXPECT_EQ(configInt(&other, type, 1), SAR_ObjErr);
    }
    EXPECT_TRUE(logged("\"SAF_Config\": hAppHandle is invalid!"));
    EXPECT_EQ(other.tsp.enabled, 0u);
    // 5 is the timeout a new handle starts with, so the refused call did not store its 1.
    EXPECT_EQ(other.tsp.timeout, 5u);
    EXPECT_EQ(other.configType12, 0u);

    // The handle is valid here, so the refusal is due to the null value pointer alone.
    EXPECT_EQ(SAF_Config(handle_.get(), SAF_SET_TSP_TIMEOUT, nullptr, 4), SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Config indata err \n"));
}

TEST_F(SettingsTest, UnsupportedTypes) {
    // A mask chosen so that the check at the end shows whether a refused type changed it anyway.
    tevo::services::setDeviceTypeMask(0x5);
    for (uint32_t type : {0u, 2u, 9u, 10u, 15u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(configInt(handle_.get(), type, 1), SAR_IndataErr);
        // The type is logged as an unsigned number, so 0xFFFFFFFF appears as 4294967295.
        EXPECT_TRUE(logged("SAF_Config unsupport type " + std::to_string(type) + "\n"));
    }
    EXPECT_EQ(tevo::services::deviceTypeMask(), 0x5u);
}

TEST_F(SettingsTest, GetVersion) {
    EXPECT_EQ(SAF_GetVersion(nullptr), SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_GetVersion indata err \n"));

    uint32_t v = 0;
    EXPECT_EQ(SAF_GetVersion(&v), SAR_Ok);  // no registry file at all
    // The fallback 1.0.3, packed as described by the cases below.
    EXPECT_EQ(v, 0x01000003u);

    // The major number takes the top byte, the minor the next and the third part the low 16 bits:
    // 10.0.12345 becomes 0A, 00 and 3039. A fourth part is ignored. Fewer than three parts, a
    // leading letter or text too long for the buffer gives the fallback 1.0.3.
    struct Case {
        std::string text;
        uint32_t version;
    } cases[] = {
        {"2.5.7", 0x02050007},
        {"10.0.12345", 0x0A003039},
        {"1.2.3.4", 0x01020003},
        {"2.5", 0x01000003},
        {"v2.5.7", 0x01000003},
        {"1.2." + std::string(40, '9'), 0x01000003},  // longer than the 32-byte text buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(tevo::platform::xreg_set_string(kMiddlewareKey, "CurrVer", c.text.c_str()), tevo::platform::kRegOk);
        // Cleared so that a result left from the previous case cannot pass.
        v = 0;
        EXPECT_EQ(SAF_GetVersion(&v), SAR_Ok);
        EXPECT_EQ(v, c.version);
    }
    // The value exists but is a DWORD and not a string, which also leads to the fallback.
    replaceRegistry({{kMiddlewareKey, "CurrVer", "", 2, true}});
    EXPECT_EQ(SAF_GetVersion(&v), SAR_Ok);
    EXPECT_EQ(v, 0x01000003u);
}

TEST_F(SettingsTest, GetProductVersion) {
    char buf[512];
    EXPECT_EQ(SAF_Ext_GetProductVersion(1, nullptr), SAR_IndataErr);
    // Unlike SAF_GetVersion, this call has no fallback version and reports an error.
    EXPECT_EQ(SAF_Ext_GetProductVersion(1, buf), SAR_UnknownErr);  // no key

    // The two products get different texts, so reading the wrong key would show. This one also has
    // words after the number, since the text is returned whole and not parsed.
    ASSERT_EQ(tevo::platform::xreg_set_string(kCertMgrKey, "CurrVer", "3.1.4 build 15"), 0);
    ASSERT_EQ(tevo::platform::xreg_set_string(kMiddlewareKey, "CurrVer", "2.5.7"), 0);
    // With no zero byte left in the buffer, the comparison below holds only if the call writes the
    // terminator itself.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(SAF_Ext_GetProductVersion(1, buf), SAR_Ok);
    EXPECT_STREQ(buf, "3.1.4 build 15");
    EXPECT_EQ(SAF_Ext_GetProductVersion(2, buf), SAR_Ok);
    EXPECT_STREQ(buf, "2.5.7");

    for (uint32_t type : {0u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SAF_Ext_GetProductVersion(type, buf), SAR_NotSupportYetErr);
        // Here the type is logged as a signed number, so 0xFFFFFFFF appears as -1, unlike in
        // SAF_Config's message.
        EXPECT_TRUE(logged("SAF_Ext_GetProductVersion, unsupport productType " +
                           std::to_string(static_cast<int>(type)) + "\n"));
    }

    // A value that is not a string, or a key without the value.
    replaceRegistry({{kCertMgrKey, "CurrVer", "", 2, true}, {kMiddlewareKey, "Other", "1"}});
    // Product 1 finds CurrVer with the wrong kind of value, and product 2 finds its key but no
    // CurrVer; both end in the same error.
    EXPECT_EQ(SAF_Ext_GetProductVersion(1, buf), SAR_UnknownErr);
    EXPECT_EQ(SAF_Ext_GetProductVersion(2, buf), SAR_UnknownErr);
}

}  // namespace
