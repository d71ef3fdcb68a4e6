// The scanning driver (libtevo_skf_scan.so, here our software token under
// that name with a store of its own): chosen by its configured name, walked
// at start-up, and alone walked beside a legacy key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/container_names.h"
#include "device/device_table.h"
#include "legacy_fixture.h"
#include "pki/test_pki.h"
#include "support/test_env.h"

namespace legacy_test {
namespace {

constexpr char kScanDriver[] = "libtevo_skf_scan.so";

std::vector<tevo::pki::DeviceLayout> scanDevice() {
    std::vector<tevo::pki::DeviceLayout> l = tevo::pki::standardLayout();
    l[0].device.name = "SCAN-DEVICE";
    l[0].device.serial = "SC0000000001";
    l[0].app.userPin = "scan1234";
    tevo::pki::ContainerSpec c;
    c.name = "SCAN_CONTAINER";
    l[0].containers = {c};
    return l;
}

struct Listed {
    std::string name;
    uint32_t usage;
};

class ScanDriverTest : public LegacyTest {
protected:
    // The software token (store of oneSm2Device) as driver 0 and the scanning
    // driver (its own store with SCAN_CONTAINER) as driver 1.
    void startScan(const char *lastDevice) {
        if (lastDevice)
            ::setenv("TEVO_KEYHISTORY_LAST", lastDevice, 1);
        else
            ::unsetenv("TEVO_KEYHISTORY_LAST");
        env_ = std::make_unique<tevo::test::SafTokenEnv>(oneSm2Device());
        scanStore_ = tevo::test::makeTempDir("scanstore");
        {
            tevo::pki::TokenDriver driver;
            tevo::pki::provisionStore(driver, scanStore_, scanDevice());
        }
        ::setenv("SOFTSKF_STORE_LIBTEVO_SKF_SCAN", scanStore_.c_str(), 1);
        env_->writeConfig("test.xml", {{env_->driverCopy("f1"), 0x1}, {kScanDriver, 0x1}});
        id_ = std::make_unique<LegacyIdentity>(makeIdentity(2048));
        const Bytes sign = id_->signCert.der(), enc = id_->encCert.der(), key = id_->key.privateDer();
        ASSERT_EQ(legacy<PFN_tapi_double_set_identity>("tapi_double_set_identity")(
                      sign.data(), static_cast<uint32_t>(sign.size()), enc.data(), static_cast<uint32_t>(enc.size()),
                      key.data(), static_cast<uint32_t>(key.size())),
                  0);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
        name_ = "RSA_2048_CONTAINER";
    }
    std::vector<Listed> listed() {
        SGD_USR_CERT_ENUMLIST list{};
        EXPECT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
        std::vector<Listed> out;
        for (uint32_t i = 0; i < list.certCount; ++i)
            out.push_back({std::string(reinterpret_cast<char *>(list.containerName[i]), list.containerNameLen[i]),
                           list.keyUsage[i]});
        return out;
    }
    static std::vector<std::string> names(const std::vector<Listed> &l) {
        std::vector<std::string> n;
        for (const Listed &e : l) n.push_back(e.name);
        return n;
    }
    std::string scanStore_;
};

// The driver configured under the scanning driver's name is the scan
// driver; start-up walks it alone and finds its scan container.
TEST_F(ScanDriverTest, ChosenByNameAndWalkedAtStartup) {
    startScan("20:0");
    EXPECT_EQ(tevo::device::scanDriverIndex(), 1);
    EXPECT_EQ(tevo::device::scanDeviceIndex(), 0);
    int32_t drv = -1, dev = -1;
    ASSERT_EQ(tevo::device::GetIndexFromContainerName(reinterpret_cast<const uint8_t *>("SCAN_CONTAINER"), 14, &drv,
                                                      &dev, nullptr, nullptr, 2),
              SAR_Ok);
    EXPECT_EQ(drv, 1);
    EXPECT_EQ(dev, 0);
}

// Beside a legacy key only the scan driver is walked: the legacy
// containers, then the scan container; the other driver's container is not
// listed.  Without a legacy key every driver is walked, in configuration
// order; the scan device, connected at start-up, is device 0.
TEST_F(ScanDriverTest, ScanOnlyWalkBesideALegacyKey) {
    struct Case {
        const char *last;
        std::vector<std::string> names;
    } cases[] = {
        {"12:0",
         {"RSA_2048_CONTAINER", "RSA_2048_CONTAINER", "SCAN_CONTAINER", "SCAN_CONTAINER"}},
        {"20:0",
         {"TEVO_SM2_T0_D1", "TEVO_SM2_T0_D1", "SCAN_CONTAINER",
          "SCAN_CONTAINER"}},
        // No last device at all: the scan library alone makes a key present.
        {nullptr,
         {"TEVO_SM2_T0_D1", "TEVO_SM2_T0_D1", "SCAN_CONTAINER",
          "SCAN_CONTAINER"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.last ? c.last : "none");
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        startScan(c.last);
        EXPECT_EQ(names(listed()), c.names) << env_->logText();
    }
}

// With a legacy key, names holding "SCAN_CONTAINER" still go to the scan
// driver; the legacy names go to the legacy key.
TEST_F(ScanDriverTest, RoutingBesideALegacyKey) {
    startScan("12:0");
    ASSERT_EQ(listed().size(), 4u);
    const std::string scan = "SCAN_CONTAINER";
    SGD_UINT32 retry = 0;
    EXPECT_EQ(SAF_Login(h_, 1, u(scan), 14, u("12345678"), 8, &retry), SAR_NotLoginErr);
    EXPECT_EQ(SAF_Login(h_, 1, u(scan), 14, u("scan1234"), 8, &retry), SAR_Ok) << env_->logText();
    const size_t before = legacyCalls().size();
    EXPECT_EQ(SAF_Login(h_, 1, u(name_), static_cast<SGD_UINT32>(name_.size()), u("12345678"), 8, &retry), SAR_Ok);
    EXPECT_NE(legacyCalls().find("TEVO_Login(2,12345678)", before), std::string::npos);
    // The scan container's certificate is read from the scan device, the
    // legacy one from the legacy key's cache.
    Bytes cert(8192);
    SGD_UINT32 len = 8192;
    EXPECT_EQ(SAF_Ext_ReadLabel(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), u("LAB_USERCERT_SIG"), 16, 7,
                                cert.data(), &len),
              SAR_Ok);
    cert.resize(len);
    EXPECT_EQ(cert, id_->signCert.der());
    SGD_UINT32 isLogin = SAF_Ext_isLogin(h_, u(scan), 14, 1);
    EXPECT_EQ(isLogin, SAR_Ok) << env_->logText();
}

}  // namespace
}  // namespace legacy_test
