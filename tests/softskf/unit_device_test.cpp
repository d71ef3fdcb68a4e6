// Device presence and the device lock.
#include "unit_token.h"

#include <future>
#include <string>
#include <vector>

namespace softskf::test {
namespace {

class DeviceTest : public TokenTest {};

// The first call gets the size and the second the names, each ended by a zero byte, with one more
// zero after the last. For "dev" the size is 5: the name is read at 0, the step of 3 + 1 leads to
// 4, and the zero there ends the loop.
std::vector<std::string> presentDevices() {
    ULONG size = 0;
    EXPECT_EQ(SAR_OK, SKF_EnumDev(TRUE, nullptr, &size));
    std::vector<char> buf(size);
    EXPECT_EQ(SAR_OK, SKF_EnumDev(TRUE, buf.data(), &size));
    std::vector<std::string> names;
    for (size_t i = 0; i < size && buf[i]; i += names.back().size() + 1) names.emplace_back(&buf[i]);
    return names;
}

// Device, application and container handles are all opened before the unplugging, to show that
// none of them revives when the device returns; only a new connection works, and it starts logged
// out.
TEST_F(DeviceTest, UnpluggedDeviceIsGoneUntilReconnected) {
    HAPPLICATION app = openApp();
    ASSERT_EQ(SAR_OK, verifyUser(app, kUserPin));
    HCONTAINER c = openContainer(app);
    ASSERT_EQ(0, util(store, "unplug --device dev"));

    EXPECT_TRUE(presentDevices().empty());
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, SKF_EnumDev(FALSE, nullptr, &size));
    // "dev", its zero byte and the zero that ends the list make 5.
    EXPECT_EQ(5u, size) << "still listed among all devices";
    DEVINFO info;
    EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), SKF_GetDevInfo(dev, &info));
    EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), signOnce(c));
    std::string name = "dev";
    DEVHANDLE again = nullptr;
    EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), SKF_ConnectDev(name.data(), &again));

    ASSERT_EQ(0, util(store, "plug --device dev"));
    EXPECT_EQ(std::vector<std::string>{"dev"}, presentDevices());
    EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), SKF_GetDevInfo(dev, &info)) << "old handles stay dead";
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &again));
    EXPECT_EQ(SAR_OK, SKF_GetDevInfo(again, &info));
    std::string appName = "APP";
    HAPPLICATION app2 = nullptr;
    ASSERT_EQ(SAR_OK, SKF_OpenApplication(again, appName.data(), &app2));
    HCONTAINER c2 = nullptr;
    std::string cName = "C";
    ASSERT_EQ(SAR_OK, SKF_OpenContainer(app2, cName.data(), &c2));
    EXPECT_EQ(static_cast<ULONG>(SAR_USER_NOT_LOGGED_IN), signOnce(c2)) << "removal ends the login";
    SKF_DisConnectDev(again);
}

TEST_F(DeviceTest, LockExcludesOtherHandlesUntilUnlocked) {
    std::string name = "dev";
    DEVHANDLE other = nullptr;
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &other));
    ASSERT_EQ(SAR_OK, SKF_LockDev(dev, 0));
    EXPECT_EQ(static_cast<ULONG>(SAR_TIMEOUTERR), SKF_LockDev(other, 20));
    EXPECT_EQ(SAR_OK, SKF_LockDev(dev, 0)) << "the holder may lock again";
    // The lock belongs to a handle and a thread together: the same handle succeeded on this thread
    // just above. get() ends the attempt before the test goes on.
    EXPECT_EQ(static_cast<ULONG>(SAR_TIMEOUTERR),
              std::async(std::launch::async, [&] { return SKF_LockDev(dev, 20); }).get())
        << "another thread with the same handle waits too";
    // A waiter without limit gets the device as soon as it is released.
    auto waiter = std::async(std::launch::async, [&] { return SKF_LockDev(other, 0xFFFFFFFF); });
    // One unlock is enough after two successful locks, so they are not counted; otherwise the
    // waiter would never return.
    ASSERT_EQ(SAR_OK, SKF_UnlockDev(dev));
    EXPECT_EQ(SAR_OK, waiter.get());
    EXPECT_EQ(static_cast<ULONG>(SAR_TIMEOUTERR), SKF_LockDev(dev, 0));
    // Disconnecting releases the lock.
    ASSERT_EQ(SAR_OK, SKF_DisConnectDev(other));
    // The lock was taken on the waiter's thread, yet disconnecting its handle from this one frees
    // it.
    EXPECT_EQ(SAR_OK, SKF_LockDev(dev, 0));
    EXPECT_EQ(SAR_OK, SKF_UnlockDev(dev));
}

}  // namespace
}  // namespace softskf::test
