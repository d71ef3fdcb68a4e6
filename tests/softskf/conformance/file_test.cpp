// Application files: creation, information, reads and writes at offsets,
// rights enforced against the login state, deletion.
#include <algorithm>

#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfFileTest = SkfTest;

// The name is copied into a local string so that the driver gets a writable, null-terminated
// buffer. r and w are handed on as the read rights and the write rights, in that order.
ULONG createFile(const SkfApi &skf, HAPPLICATION app, const std::string &name, ULONG size, ULONG r, ULONG w) {
    std::string n = name;
    return skf.CreateFile(app, n.data(), size, r, w);
}

// data is taken by value for the same reason as the name: data.data() is then a writable pointer,
// and temporaries such as Bytes(16, 1) can be passed.
ULONG writeFile(const SkfApi &skf, HAPPLICATION app, const std::string &name, ULONG offset, Bytes data) {
    std::string n = name;
    return skf.WriteFile(app, n.data(), offset, data.data(), static_cast<ULONG>(data.size()));
}

// Offers the driver a buffer 16 bytes larger than the size it is told and filled with 0xEE. On
// success the buffer is cut to the length the driver reports; on failure it is emptied, so bytes
// of an earlier read cannot pass a comparison.
ULONG readFile(const SkfApi &skf, HAPPLICATION app, const std::string &name, ULONG offset, ULONG size, Bytes *out) {
    std::string n = name;
    out->assign(size + 16, 0xEE);
    ULONG len = size;
    ULONG rv = skf.ReadFile(app, n.data(), offset, size, out->data(), &len);
    out->resize(rv == SAR_OK ? len : 0);
    return rv;
}

TEST_F(SkfFileTest, WriteAndReadAtOffsets) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ASSERT_EQ(SAR_OK, createFile(skf, app, "data", 256, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    // The size differs from the first call, so the name alone has to make this a duplicate.
    EXPECT_EQ(SAR_FILE_ALREADY_EXIST, createFile(skf, app, "data", 16, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));

    FILEATTRIBUTE attr{};
    std::string n = "data";
    ASSERT_EQ(SAR_OK, skf.GetFileInfo(app, n.data(), &attr));
    EXPECT_STREQ("data", attr.FileName);
    EXPECT_EQ(256u, attr.FileSize);
    EXPECT_EQ(static_cast<ULONG>(SECURE_ANYONE_ACCOUNT), attr.ReadRights);
    EXPECT_EQ(static_cast<ULONG>(SECURE_ANYONE_ACCOUNT), attr.WriteRights);

    Bytes whole = tevo::test::randomBytes(256, 1);
    ASSERT_EQ(SAR_OK, writeFile(skf, app, "data", 0, whole));
    Bytes patch = tevo::test::randomBytes(40, 2);
    ASSERT_EQ(SAR_OK, writeFile(skf, app, "data", 100, patch));
    // whole is the expected content of the file from here on, with bytes 100 to 139 replaced by
    // the patch.
    std::copy(patch.begin(), patch.end(), whole.begin() + 100);

    Bytes got;
    ASSERT_EQ(SAR_OK, readFile(skf, app, "data", 0, 256, &got));
    EXPECT_EQ(whole, got);
    // Bytes 90 to 149 take in 10 bytes before the patch, its 40 bytes and 10 after it, so a write
    // shifted at either edge shows up.
    ASSERT_EQ(SAR_OK, readFile(skf, app, "data", 90, 60, &got));
    EXPECT_EQ(Bytes(whole.begin() + 90, whole.begin() + 150), got);
    // A read running past the end returns what is there.
    ASSERT_EQ(SAR_OK, readFile(skf, app, "data", 200, 100, &got));
    EXPECT_EQ(Bytes(whole.begin() + 200, whole.end()), got);

    // Offset 250 plus 16 bytes ends at 266, past the 256 of the file. The first 6 bytes would fit,
    // so the read that follows also catches a partial write.
    EXPECT_NE(SAR_OK, writeFile(skf, app, "data", 250, Bytes(16, 1))) << "a write past the file size";
    ASSERT_EQ(SAR_OK, readFile(skf, app, "data", 0, 256, &got));
    EXPECT_EQ(whole, got) << "a refused write changes nothing";
}

TEST_F(SkfFileTest, FilesTakeDeviceSpace) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    DEVINFO before{}, after{};
    ASSERT_EQ(SAR_OK, skf.GetDevInfo(dev, &before));
    ASSERT_EQ(SAR_OK, createFile(skf, app, "big", 4096, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    ASSERT_EQ(SAR_OK, skf.GetDevInfo(dev, &after));
    // The bound is one-sided: a file may cost more than its 4096 bytes, but not less. Adding on
    // the left avoids an unsigned subtraction that could wrap.
    EXPECT_LE(after.FreeSpace + 4096, before.FreeSpace);
    EXPECT_EQ(SAR_NO_ROOM, createFile(skf, app, "huge", after.FreeSpace + 1, SECURE_ANYONE_ACCOUNT,
                                      SECURE_ANYONE_ACCOUNT));
}

TEST_F(SkfFileTest, EnumerateAndDelete) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    for (const char *n : {"one", "two", "three"})
        ASSERT_EQ(SAR_OK, createFile(skf, app, n, 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    // The names are sorted before the comparison, so the test does not depend on the order in
    // which the driver lists files.
    auto files = enumFiles(app);
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"one", "three", "two"}), files);

    std::string two = "two";
    ASSERT_EQ(SAR_OK, skf.DeleteFile(app, two.data()));
    files = enumFiles(app);
    EXPECT_EQ(files.end(), std::find(files.begin(), files.end(), "two"));
    FILEATTRIBUTE attr{};
    EXPECT_EQ(SAR_FILE_NOT_EXIST, skf.GetFileInfo(app, two.data(), &attr));
    // Deleting a second time must report the missing file instead of succeeding quietly.
    EXPECT_EQ(SAR_FILE_NOT_EXIST, skf.DeleteFile(app, two.data()));
    Bytes got;
    EXPECT_EQ(SAR_FILE_NOT_EXIST, readFile(skf, app, "two", 0, 8, &got));
    EXPECT_EQ(SAR_FILE_NOT_EXIST, writeFile(skf, app, "two", 0, Bytes(8, 1)));
}

TEST_F(SkfFileTest, NamesAreAtMost32Bytes) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    // The two names lie on either side of the limit: 32 bytes must be accepted and 33 refused.
    std::string longest(32, 'f'), tooLong(33, 'f');
    EXPECT_EQ(SAR_OK, createFile(skf, app, longest, 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    ULONG rv = createFile(skf, app, tooLong, 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT);
    // Either error code is accepted for the long name; the code is printed in hex if it is
    // neither.
    EXPECT_TRUE(rv == SAR_NAMELENERR || rv == SAR_INVALIDPARAMERR) << std::hex << rv;
}

// Who may read and write a file, by its rights and the PIN verified.
struct RightsCase {
    // Used both for printing the parameter and as the suffix of the generated test name, so it
    // must be unique and made of characters GoogleTest allows there.
    const char *name;
    ULONG rights;
    int login;  // -1 none, ADMIN_TYPE, USER_TYPE
    ULONG expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const RightsCase &c, std::ostream *os) { *os << c.name; }

class SkfFileRightsTest : public SkfTest, public ::testing::WithParamInterface<RightsCase> {};

// Each file restricts one direction and leaves the other open to anyone. That lets the test fill
// "readable" before any login and read "writable" back even when the write was refused.
TEST_P(SkfFileRightsTest, ReadAndWriteFollowTheRights) {
    const RightsCase &c = GetParam();
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ASSERT_EQ(SAR_OK, createFile(skf, app, "readable", 16, c.rights, SECURE_ANYONE_ACCOUNT));
    ASSERT_EQ(SAR_OK, createFile(skf, app, "writable", 16, SECURE_ANYONE_ACCOUNT, c.rights));
    Bytes content(16, 0x42);
    ASSERT_EQ(SAR_OK, writeFile(skf, app, "readable", 0, content));
    // With -1 no PIN is verified, so the calls below run without a login.
    if (c.login >= 0) {
        ULONG retry = 0;
        std::string pin = c.login == ADMIN_TYPE ? kAdminPin : kUserPin;
        ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, static_cast<ULONG>(c.login), pin.data(), &retry));
    }
    Bytes got;
    EXPECT_EQ(c.expected, readFile(skf, app, "readable", 0, 16, &got));
    if (c.expected == SAR_OK) {
        EXPECT_EQ(content, got);
    }
    EXPECT_EQ(c.expected, writeFile(skf, app, "writable", 0, Bytes(16, 7)));
    ASSERT_EQ(SAR_OK, readFile(skf, app, "writable", 0, 16, &got));
    // After a refused write the expected 16 zeros are the content the file had from its creation,
    // so this also checks that new files read as zeros.
    EXPECT_EQ(c.expected == SAR_OK ? Bytes(16, 7) : Bytes(16, 0), got) << "a refused write leaves zeros";
}

// The list pairs each right with logins that meet it and logins that do not. A verified user PIN
// does not open an administrator file: that case expects the same code as no login at all.
INSTANTIATE_TEST_SUITE_P(
    Rights, SkfFileRightsTest,
    ::testing::Values(RightsCase{"AnyoneWithoutLogin", SECURE_ANYONE_ACCOUNT, -1, SAR_OK},
                      RightsCase{"UserWithoutLogin", SECURE_USER_ACCOUNT, -1, SAR_USER_NOT_LOGGED_IN},
                      RightsCase{"UserWithUserPin", SECURE_USER_ACCOUNT, USER_TYPE, SAR_OK},
                      RightsCase{"AdminWithoutLogin", SECURE_ADM_ACCOUNT, -1, SAR_USER_NOT_LOGGED_IN},
                      RightsCase{"AdminWithUserPin", SECURE_ADM_ACCOUNT, USER_TYPE, SAR_USER_NOT_LOGGED_IN},
                      RightsCase{"AdminWithAdminPin", SECURE_ADM_ACCOUNT, ADMIN_TYPE, SAR_OK}),
    [](const auto &i) { return std::string(i.param.name); });

// The same createFile call is refused before the PIN and accepted after it. A refused call that
// still left "f" behind would make the second one fail as a duplicate.
TEST_F(SkfFileTest, CreateFileRightsOfTheApplicationApply) {
    HAPPLICATION app = createApp("APP", SECURE_USER_ACCOUNT);
    ASSERT_NE(nullptr, app);
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, createFile(skf, app, "f", 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    ULONG retry = 0;
    std::string pin = kUserPin;
    ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, USER_TYPE, pin.data(), &retry));
    EXPECT_EQ(SAR_OK, createFile(skf, app, "f", 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
}

}  // namespace
}  // namespace skfconf
