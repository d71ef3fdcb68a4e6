/*
 * Checks how a container name is taken apart into driver index, device index, plain name and key
 * type, and how a lookup ties the device to its driver. A name such as "Foo_T1_D0" means driver 1,
 * device 0 and plain name "Foo". The fixture loads three drivers into the shared table, because an
 * index that points to an empty slot is refused. The name "SCAN_CONTAINER" carries no indices and
 * takes them from two shared values that a scan fills in.
 */
#include "device/container_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "device/gateway.h"
#include "device/skf_driver.h"
#include "saf.h"
#include "support/test_env.h"

namespace {

using tevo::device::driverTable;

// Only a view into the string, so the string must outlive the call it is passed to.
const uint8_t *u(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

class ContainerNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        // Drivers 0 ... 2 loaded (any library will do for name resolution).
        for (int i = 0; i < 3; ++i) ASSERT_EQ(tevo::device::skf_init(driverTable()[i], TEVO_PROBE_LIBRARY, 0x1), 0);
    }
    // The driver table and the scan indices are shared by the whole process. Without this reset a
    // later test would find drivers loaded, or a scan container where it expects none; -1 stands
    // for none found.
    void TearDown() override {
        tevo::device::releaseDrivers();
        tevo::device::scanDriverIndex() = -1;
        tevo::device::scanDeviceIndex() = -1;
    }
    std::string logText() { return tevo::test::readLog(dir_ + "/TEVO/log/tevo_client_saf.log"); }
    std::string dir_;
};

TEST_F(ContainerNameTest, Resolution) {
    struct Case {
        const char *name;
        uint32_t rv;
        int32_t driver, device;
        const char *plain;
    } cases[] = {
        {"Foo_Append_SM2_CONTAINER_T1_D0", SAR_Ok, 1, 0, "Foo"},
        {"Foo_Append_RSA_2048_CONTAINER_T2_D3", SAR_Ok, 2, 3, "Foo"},
        {"Foo_T1_D0", SAR_Ok, 1, 0, "Foo"},
        // Indices are read at the first "_T" and the first "_D", even inside
        // the device's own name.
        {"MY_TEST_T0_D0", SAR_Ok, 0, 0, "MY"},
        {"MY_DEV_T1_D2", SAR_Ok, 1, 0, "MY_DEV"},
        {"Foo_D0", SAR_IndataErr, 0, 0, nullptr},       // no _T
        {"Foo_T1", SAR_IndataErr, 0, 0, nullptr},       // no _D
        {"Foo_T3_D0", SAR_IndataErr, 0, 0, nullptr},    // driver 3 not loaded
        {"Foo_T64_D0", SAR_IndataErr, 0, 0, nullptr},   // beyond the driver table
        {"Foo_T-1_D0", SAR_IndataErr, 0, 0, nullptr},
        {"Foo_T0_D4", SAR_IndataErr, 0, 0, nullptr},    // beyond the device table
        {"SCAN_CONTAINER", SAR_IndataErr, 0, 0, nullptr},  // no scan container found yet
    };
    // In "MY_TEST_T0_D0" the first "_T" belongs to "_TEST", so the plain name ends at "MY" and the
    // driver index reads as 0. In "MY_DEV_T1_D2" the first "_D" belongs to "_DEV", so the device
    // is 0 and not 2, while the plain name still runs up to "_T1".
    for (const Case &c : cases) {
        std::string name = c.name;
        // -7 is a value that no case expects, so an index left unwritten on success is noticed.
        int32_t drv = -7, dev = -7;
        char plain[64];
        // Goes in as the buffer's capacity and comes back as the length of the plain name without
        // its zero, so it must be set again before each call.
        uint32_t plainLen = sizeof plain;
        uint32_t rv = tevo::device::GetIndexFromContainerName(u(name), name.size(), &drv, &dev, plain, &plainLen, 4);
        EXPECT_EQ(rv, c.rv) << name;
        if (c.rv == SAR_Ok) {
            EXPECT_EQ(drv, c.driver) << name;
            EXPECT_EQ(dev, c.device) << name;
            EXPECT_EQ(std::string(plain, plainLen), c.plain) << name;
            EXPECT_EQ(plain[plainLen], 0);
        }
    }
    std::string t = logText();
    EXPECT_NE(t.find("GetIndexFromContainerName, _T not found [Foo_D0]\n"), std::string::npos);
    EXPECT_NE(t.find("GetIndexFromContainerName, _D not found [Foo_T1]\n"), std::string::npos);
}

TEST_F(ContainerNameTest, PlainNameCapacityAndLength) {
    std::string name = "Foo_T1_D0";
    int32_t drv, dev;
    char plain[8];
    uint32_t cap = 3;  // equal to the plain name's length: no room for the zero
    EXPECT_EQ(tevo::device::GetIndexFromContainerName(u(name), name.size(), &drv, &dev, plain, &cap, 1),
              SAR_IndataLenErr);
    // The needed length in the message counts the zero: three letters and one more. The length
    // returned on success, checked below, does not count it.
    EXPECT_NE(logText().find("*uiSKFContainerNameLen not enough, *uiSKFContainerNameLen = 3, need length = 4 \n"),
              std::string::npos);
    cap = 4;
    EXPECT_EQ(tevo::device::GetIndexFromContainerName(u(name), name.size(), &drv, &dev, plain, &cap, 1), SAR_Ok);
    EXPECT_EQ(cap, 3u);
    // Without a plain-name buffer only the indices come back.
    EXPECT_EQ(tevo::device::GetIndexFromContainerName(u(name), name.size(), &drv, &dev, nullptr, nullptr, 1), SAR_Ok);

    // One byte over the limit of 250. The name has no "_T" either, but the length error comes
    // back, so the length is tested before the name is searched.
    std::string longName(251, 'a');
    EXPECT_EQ(tevo::device::GetIndexFromContainerName(u(longName), 251, &drv, &dev, nullptr, nullptr, 1),
              SAR_IndataLenErr);
    std::string edge = std::string(244, 'a') + "_T0_D0";  // 250 bytes: the longest accepted
    EXPECT_EQ(tevo::device::GetIndexFromContainerName(u(edge), 250, &drv, &dev, nullptr, nullptr, 1), SAR_Ok);
}

TEST_F(ContainerNameTest, ScanContainer) {
    // The stored scan indices are taken as they are: device 5 is accepted here, although "_D4"
    // written in a name is refused as beyond the table. The plain name is the whole name.
    tevo::device::scanDriverIndex() = 2;
    tevo::device::scanDeviceIndex() = 5;
    std::string name = "SCAN_CONTAINER";
    int32_t drv, dev;
    char plain[32];
    uint32_t len = sizeof plain;
    ASSERT_EQ(tevo::device::GetIndexFromContainerName(u(name), name.size(), &drv, &dev, plain, &len, 0), SAR_Ok);
    EXPECT_EQ(drv, 2);
    EXPECT_EQ(dev, 5);
    EXPECT_EQ(std::string(plain, len), "SCAN_CONTAINER");
}

// The one container lookup hands a driver only the devices it connected: a
// name whose device index points at another driver's device is refused.
TEST_F(ContainerNameTest, LookupKeepsEachDeviceWithItsDriver) {
    // The device index counts through the one table shared by the drivers, not through each
    // driver's own devices. Entry 1 belongs to driver 1, so "_T1_D1" fits, while "_T1_D0" names a
    // loaded driver and an existing device that do not belong together.
    tevo::device::DeviceTable table;
    table.count = 2;
    table.entries[0].driverIndex = 0;
    table.entries[1].driverIndex = 1;
    tevo::device::ContainerTarget t;
    std::string own = "Foo_T1_D1";
    ASSERT_EQ(tevo::device::lookupContainer("R", table, u(own), own.size(), &t), SAR_Ok);
    EXPECT_EQ(t.loc.driverIndex, 1);
    EXPECT_EQ(t.loc.deviceIndex, 1);
    EXPECT_EQ(t.loc.plainName, "Foo");
    EXPECT_TRUE(t.device.valid());

    std::string foreign = "Foo_T1_D0";  // device 0 is driver 0's
    EXPECT_EQ(tevo::device::lookupContainer("R", table, u(foreign), foreign.size(), &t), SAR_IndataErr);
    // The first argument of the lookup, "R", opens the log line, so the log shows which caller was
    // refused.
    EXPECT_NE(logText().find("R, GetIndexFromContainerName rv = 0x02000201\n"), std::string::npos);
}

TEST(KeyType, FromName) {
    struct Case {
        const char *name;
        uint32_t rv, type;
    } cases[] = {
        {"Foo_Append_SM2_CONTAINER_T1_D0", SAR_Ok, 1},
        {"x_Append_RSA_1024_CONTAINER_T0_D0", SAR_Ok, 2},
        {"RSA_2048_CONTAINER", SAR_Ok, 3},
        {"a_RSA_3072", SAR_Ok, 4},
        {"a_RSA_4096_SM2", SAR_Ok, 5},  // the RSA words come first
        {"SCAN_CONTAINER", SAR_Ok, 0},
        {"Foo_T1_D0", SAR_IndataErr, 0},
    };
    // The key type is found by searching for words anywhere in the name, so the "_T" and "_D"
    // parts are not needed. The scan container succeeds with type 0, while a name without a known
    // word is an error.
    for (const Case &c : cases) {
        std::string name = c.name;
        uint32_t type = 99;
        EXPECT_EQ(tevo::device::parseKeyTypeFromContainerName(u(name), name.size(), &type), c.rv) << name;
        if (c.rv == SAR_Ok) {
            EXPECT_EQ(type, c.type) << name;
        }
    }
    // The same limit of 250 bytes holds here as for the index lookup.
    std::string longName(251, 'S');
    uint32_t type;
    EXPECT_EQ(tevo::device::parseKeyTypeFromContainerName(u(longName), 251, &type), SAR_IndataLenErr);
}

}  // namespace
