// softskf-util reads PINs from file descriptors (--X-pin-fd N), so that
// they need not be on its command line.
#include "unit_token.h"

#include "support/test_env.h"

#include <string>

namespace softskf::test {
namespace {

// Copies the name and PIN because the SKF calls take writable char pointers. A failed open is
// returned as it is; otherwise the application is closed whatever the PIN check gave, so one check
// leaves no handle behind for the next.
ULONG verifyOn(DEVHANDLE dev, const std::string &appName, ULONG type, const std::string &pin) {
    HAPPLICATION app = nullptr;
    std::string n = appName, p = pin;
    ULONG rv = SKF_OpenApplication(dev, n.data(), &app);
    if (rv != SAR_OK) return rv;
    ULONG retry = 0;
    rv = SKF_VerifyPIN(app, type, p.data(), &retry);
    SKF_CloseApplication(app);
    return rv;
}

// Creates one application per way of passing the PINs, then logs in through the SKF calls to see
// which PIN ended up with which role. A swapped pair would pass init-app and show up in the
// logins.
TEST(UtilPins, ReadFromDescriptorsInTheOrderOfTheOptions) {
    const std::string dir = tevo::test::makeTempDir("softskf-pinfd"), store = dir + "/store";
    ASSERT_EQ(0, util(store, "create-device --name d --no-dev-auth"));
    tevo::test::writeFile(dir + "/two", "Adm1nPin\nUs3rPin9\n");
    tevo::test::writeFile(dir + "/admin", "Adm1nPin");  // no newline: the end of the input ends it
    tevo::test::writeFile(dir + "/user", "Us3rPin9\n");
    // admin and user are the PINs expected to work afterwards. With --user-pin-fd first, the first
    // line of "two" goes to the user, so ORDER_OF_OPTIONS expects Us3rPin9 for the administrator.
    struct Case {
        const char *app, *pinArgs, *admin, *user;
    } cases[] = {
        {"BOTH_ON_STDIN", "--admin-pin-fd 0 --user-pin-fd 0 < DIR/two", "Adm1nPin", "Us3rPin9"},
        {"ORDER_OF_OPTIONS", "--user-pin-fd 0 --admin-pin-fd 0 < DIR/two", "Us3rPin9", "Adm1nPin"},
        {"TWO_DESCRIPTORS", "--admin-pin-fd 3 --user-pin-fd 4 3< DIR/admin 4< DIR/user", "Adm1nPin", "Us3rPin9"},
        {"MIXED", "--admin-pin Adm1nPin --user-pin-fd 0 < DIR/user", "Adm1nPin", "Us3rPin9"},
    };
    // Repeats until no DIR is left, since TWO_DESCRIPTORS names two files.
    auto withDir = [&](std::string args) {
        for (size_t at; (at = args.find("DIR")) != std::string::npos;) args.replace(at, 3, dir);
        return args;
    };
    // Names of the cases left out, each after a space. The login loop below skips them, as their
    // applications were not created, and the closing message lists them.
    std::string notRun;
    auto runs = [&](const Case &c) {
#if defined(_WIN32)
        // The command interpreter opens no descriptor but 0-2 for a program.
        if (std::string(c.pinArgs).find("3<") != std::string::npos) {
            notRun += std::string(" ") + c.app;
            return false;
        }
#endif
        (void)c;
        return true;
    };
    for (const Case &c : cases) {
        if (!runs(c)) continue;
        std::string out;
        EXPECT_EQ(0, util(store, std::string("init-app --device d --app ") + c.app + " " + withDir(c.pinArgs), &out))
            << c.app << "\n" << out;
    }
    std::string out;
    // The user PIN of MIXED came from the same file, so this shows a command other than init-app
    // reading it from a descriptor.
    EXPECT_EQ(0, util(store, "create-container --device d --app MIXED --user-pin-fd 0 --container C < " + dir + "/user",
                      &out))
        << out;

    ::setenv("SOFTSKF_STORE", store.c_str(), 1);
    // The utility was given the store as an argument, whereas the SKF calls in this process find
    // it through SOFTSKF_STORE, so the variable is set before the reset and the connect.
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    std::string name = "d";
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &dev));
    for (const Case &c : cases) {
        if (!notRun.empty() && notRun.find(c.app) != std::string::npos) continue;
        SCOPED_TRACE(c.app);
        EXPECT_EQ(SAR_OK, verifyOn(dev, c.app, ADMIN_TYPE, c.admin));
        EXPECT_EQ(SAR_OK, verifyOn(dev, c.app, USER_TYPE, c.user));
    }
    SKF_DisConnectDev(dev);
    // Comes last so that the cases that did run have been checked before the test is marked as
    // skipped.
    if (!notRun.empty())
        GTEST_SKIP() << "not run:" << notRun << " (Windows' command interpreter passes a program no descriptor "
                     << "other than 0, 1 and 2)";
}

// Each bad input must give its own message and exit status, and none may leave an application
// behind.
TEST(UtilPins, RefusesWhatIsNoPin) {
    const std::string dir = tevo::test::makeTempDir("softskf-pinfd"), store = dir + "/store";
    ASSERT_EQ(0, util(store, "create-device --name d --no-dev-auth"));
    tevo::test::writeFile(dir + "/empty", "");
    tevo::test::writeFile(dir + "/blank", "\nUs3rPin9\n");
    tevo::test::writeFile(dir + "/long", std::string(2000, 'x'));
    tevo::test::writeFile(dir + "/two", "Adm1nPin\nUs3rPin9\n");
    // Status 1 goes with a PIN that cannot be taken from its descriptor, 2 with a wrong command
    // line. In "blank" the first line is empty and counts as a missing PIN, although a good one
    // follows on the second line.
    struct Case {
        const char *pinArgs;
        int status;
        const char *says;
    } cases[] = {
        {"--admin-pin Adm1nPin --user-pin-fd 0 < DIR/empty", 1, "no PIN on descriptor 0"},
        {"--admin-pin Adm1nPin --user-pin-fd 0 < DIR/blank", 1, "no PIN on descriptor 0"},
        {"--admin-pin Adm1nPin --user-pin-fd 0 < DIR/long", 1, "too long for a PIN"},
        {"--admin-pin Adm1nPin --user-pin-fd 9 9<&-", 1, "cannot read a PIN from descriptor 9"},
        {"--admin-pin Adm1nPin --user-pin-fd stdin", 2, "--user-pin-fd needs a file descriptor number"},
        {"--admin-pin Adm1nPin --user-pin Us3rPin9 --user-pin-fd 0 < DIR/blank", 2,
         "give --user-pin or --user-pin-fd once"},
        {"--admin-pin-fd 0 --admin-pin-fd 0 --user-pin Us3rPin9 < DIR/two", 2,
         "give --admin-pin or --admin-pin-fd once"},
        {"--admin-pin Adm1nPin --file-rights-fd 0 --user-pin Us3rPin9", 2, "unknown option --file-rights-fd"},
    };
    // The listing before the refused commands is compared with the one after them, so an
    // application A made in spite of an error would show.
    std::string before;
    ASSERT_EQ(0, util(store, "list", &before));
    for (const Case &c : cases) {
        std::string args = c.pinArgs;
        for (size_t at; (at = args.find("DIR")) != std::string::npos;) args.replace(at, 3, dir);
#if defined(_WIN32)
        // Descriptor 9 is not open there anyway; the interpreter has no "9<&-".
        if (size_t at = args.find(" 9<&-"); at != std::string::npos) args.erase(at);
#endif
        SCOPED_TRACE(args);
        std::string out;
        EXPECT_EQ(c.status, util(store, "init-app --device d --app A " + args, &out)) << out;
        EXPECT_NE(std::string::npos, out.find(c.says)) << out;
    }
    std::string after;
    ASSERT_EQ(0, util(store, "list", &after));
    EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace softskf::test
