// Without the companion libraries every call takes its stub behaviour.
#include "device/companions.h"

#include <gtest/gtest.h>

namespace {

TEST(CompanionStubs, AbsentLibrariesGiveTheStubAnswers) {
    const uint8_t cert[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    tevo::device::moduleStatusInit();
    EXPECT_EQ(tevo::device::moduleStatus("/opt/drivers/libsoftskf.so"), 0u);  // never 1
    EXPECT_FALSE(tevo::device::certRevoked(cert, sizeof cert));               // never revoked
    tevo::device::usageClientInfo();
    EXPECT_FALSE(tevo::device::usageReportOn());                              // switch off
    EXPECT_EQ(tevo::device::usageAddSignAction("S_SAF_EccSign", "01", 2, 1, cert, 5, cert, 5), 0);
    tevo::device::DeviceRecord rec{};
    EXPECT_NE(tevo::device::lastDeviceInfo(&rec), 0);                         // no last device
    std::vector<tevo::device::DeviceRecord> all;
    EXPECT_FALSE(tevo::device::allDeviceInfo(&all));                          // no history
    EXPECT_EQ(tevo::device::legacyApi(), nullptr);                            // no legacy key
    tevo::device::moduleStatusRelease();
}

}  // namespace
