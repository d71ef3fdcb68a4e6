// The store on disk belongs to its owner alone: the folder and every file
// in it, whoever makes them and whatever the umask, and a folder others
// can write is refused.
#include "unit_token.h"

#include "support/test_env.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace softskf::test {
namespace {

// Four digits with leading zeros, so 0700 gives "0700" and 01777 gives "1777". The -1 that modeOf
// returns on failure is cut to "3777777", which matches no expected mode.
std::string octal(int mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// A device "d" whose lock is taken and whose label is written, the store
// held open by this process, so that the database's companion files exist.
void useStoreThroughTheDriver(const std::string &store) {
    ::setenv("SOFTSKF_STORE", store.c_str(), 1);
    // The reset must follow the setenv: it makes the driver leave the store of the previous case
    // and open the one now named.
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    std::string name = "d", label = "relabelled";
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &dev));
    ASSERT_EQ(SAR_OK, SKF_LockDev(dev, 1000));
    ASSERT_EQ(SAR_OK, SKF_SetLabel(dev, label.data()));
}

TEST(StoreFiles, AreTheOwnersAloneWhateverTheUmask) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX modes and umask: on Windows the store folder gets an owner-only access list instead "
                    "(StoreFilesWin32)";
#endif
    enum class Maker { Util, Driver };
    // The umasks pull both ways. Under 0 nothing is masked, so a file created with 0666 would stay
    // open to everyone. Under 0277 the owner's write bit goes too: a folder created with 0700
    // would end as 0500.
    struct Case {
        mode_t umask;
        Maker maker;
    } cases[] = {{022, Maker::Util}, {022, Maker::Driver}, {0, Maker::Driver}, {0277, Maker::Util}};
    for (const Case &c : cases) {
        SCOPED_TRACE("umask " + octal(static_cast<int>(c.umask)) +
                     (c.maker == Maker::Util ? ", made by softskf-util" : ", made by the driver"));
        // Only the outer temporary folder exists at this point, so both "made" and "store" have to
        // be created by the token under the umask of the case.
        const std::string top = tevo::test::makeTempDir("softskf-modes") + "/made", store = top + "/store";
        // Set after makeTempDir, so the outer folder keeps its usual mode, and put back at the end
        // of each round.
        UmaskScope mask(c.umask);
        if (c.maker == Maker::Driver) {
            ::setenv("SOFTSKF_STORE", store.c_str(), 1);
            ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
            ULONG size = 0;
            // Asking for the size of the device list is enough to make the driver create the
            // store, before softskf-util touches it.
            ASSERT_EQ(SAR_OK, SKF_EnumDev(FALSE, nullptr, &size));
        }
        std::string out;
        ASSERT_EQ(0, util(store, "create-device --name d", &out)) << out;
        useStoreThroughTheDriver(store);

        EXPECT_EQ("0700", octal(modeOf(top))) << "a parent the token made";
        EXPECT_EQ("0700", octal(modeOf(store)));
        const auto files = modesIn(store);
        // Without this check the loop below would pass on an empty or partial listing.
        for (const char *name : {"softskf.db", "softskf.db-wal", "softskf.db-shm", "softskf.key", "lock-1"})
            EXPECT_EQ(1u, files.count(name)) << name << " is made";
        for (const auto &[name, mode] : files) EXPECT_EQ("0600", octal(mode)) << name;
        ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    }
}

TEST(StoreFiles, RefusesAFolderThatOthersCanWrite) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX modes and umask: on Windows the store folder gets an owner-only access list instead "
                    "(StoreFilesWin32)";
#endif
    // A folder is refused when its mode has a bit of 022: 0775 has the group's 020 and 0757 the
    // others' 002. The sticky bit of 01777 does not excuse it, while 0755 lets others only read
    // and enter.
    struct Case {
        int mode;
        bool refused;
    } cases[] = {{0775, true}, {0757, true}, {0777, true}, {01777, true}, {0770, true},
                 {0755, false}, {0750, false}, {0700, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("store folder " + octal(c.mode));
        const std::string store = tevo::test::makeTempDir("softskf-refuse");
        // chmod ignores the umask, so the folder gets exactly the mode of the case.
        ASSERT_EQ(0, ::chmod(store.c_str(), static_cast<mode_t>(c.mode)));
        std::string out;
        int rc = util(store, "list", &out);
        ::setenv("SOFTSKF_STORE", store.c_str(), 1);
        ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
        ULONG size = 0;
        ULONG sar = SKF_EnumDev(FALSE, nullptr, &size);
        if (c.refused) {
            EXPECT_EQ(1, rc);
            EXPECT_NE(std::string::npos, out.find("refusing the store folder " + store +
                                                  ": its group or others can write it (mode " + octal(c.mode) + ")"))
                << out;
            EXPECT_EQ(static_cast<ULONG>(SAR_FAIL), sar);
            // Checked after both the tool and the driver have tried the folder, so it covers the
            // two of them.
            EXPECT_TRUE(modesIn(store).empty()) << "nothing is made in a refused folder";
        } else {
            EXPECT_EQ(0, rc) << out;
            EXPECT_EQ(SAR_OK, sar);
        }
        ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    }
}

}  // namespace
}  // namespace softskf::test
