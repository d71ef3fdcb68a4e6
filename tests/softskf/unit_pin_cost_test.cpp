// What a PIN costs to check: every PIN record written now carries 600000
// PBKDF2 iterations (or more, by the store setting), and records written
// with the old count keep opening with it.  SOFTSKF_TEST_PIN_ITERATIONS,
// which the other tests run under, is taken away here.
#include "unit_token.h"

#include "support/test_env.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace softskf::test {
namespace {

constexpr uint32_t kFullCount = 600000;
constexpr uint32_t kKdfWide = 1;  // 64 bytes of PBKDF2, as stores were made before
constexpr uint32_t kKdfHmac = 2;  // one PBKDF2 block, verifier and key by HMAC

// tests/softskf/data/store_10000_rounds.sql and the key file beside it.
constexpr const char *kOldStoreKeyHex = "e2364a4d8177085da9440195f142e619edd2d282911c79ca7d8a9041815f69c9";

// Holds the one device handle and the application handles a test opens, and closes them in
// TearDown. It sets up no store itself: a test makes one and then calls connect, which can be
// repeated to start again from what is on disk.
class PinCostTest : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("SOFTSKF_TEST_PIN_ITERATIONS"); }
    void TearDown() override {
        // Applications are closed before the device they belong to, and the library is reset last.
        for (HAPPLICATION app : apps) SKF_CloseApplication(app);
        if (dev) SKF_DisConnectDev(dev);
        SOFTSKF_Reset();
    }

    void connect(const std::string &store, const std::string &device) {
        ::setenv("SOFTSKF_STORE", store.c_str(), 1);
        // The reset comes after the variable is set and before the connection, so that the library
        // starts afresh on this store. The previous device handle is then just dropped.
        ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
        dev = nullptr;
        std::string name = device;
        ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &dev));
    }
    HAPPLICATION open(const std::string &name) {
        HAPPLICATION app = nullptr;
        std::string n = name;
        // EXPECT, not ASSERT: the ASSERT macros return without a value and so do not compile in a
        // function that returns a handle.
        EXPECT_EQ(SAR_OK, SKF_OpenApplication(dev, n.data(), &app));
        apps.push_back(app);
        return app;
    }

    DEVHANDLE dev = nullptr;
    std::vector<HAPPLICATION> apps;
};

ULONG verify(HAPPLICATION app, ULONG type, const std::string &pin, ULONG *retry = nullptr) {
    // The SKF call takes a mutable character pointer, so the PIN is copied. Callers that do not
    // care about the remaining tries leave retry out.
    std::string p = pin;
    ULONG r = 0;
    ULONG rv = SKF_VerifyPIN(app, type, p.data(), &r);
    if (retry) *retry = r;
    return rv;
}

// Returns the first failing status. The signature itself is not verified: a successful call
// already shows that the login opened the container's private key.
ULONG signWith(HAPPLICATION app, const std::string &container) {
    HCONTAINER c = nullptr;
    std::string name = container;
    ULONG rv = SKF_OpenContainer(app, name.data(), &c);
    if (rv != SAR_OK) return rv;
    BYTE digest[32];
    std::memset(digest, 0x3C, sizeof digest);
    ECCSIGNATUREBLOB sig{};
    rv = SKF_ECCSignData(c, digest, sizeof digest, &sig);
    SKF_CloseContainer(c);
    return rv;
}

// Runs a list of steps that each write PIN records, and reads the records back from the store
// after each. The order matters: later steps use the application, the PINs and the store setting
// left by earlier ones.
TEST_F(PinCostTest, EveryNewPinRecordCarriesTheFullCount) {
    const std::string store = tevo::test::makeTempDir("softskf-cost") + "/store";
    ASSERT_EQ(0, util(store, "create-device --name d --no-dev-auth"));
    connect(store, "d");
    HAPPLICATION app2 = nullptr;
    const std::string admin = "Adm1nPin", user = "Us3rPin9", admin2 = "Adm1nPin2", user2 = "Us3rPin92";
    // A failed ASSERT leaves only the lambda, so the loop below wraps each step in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    auto initApp = [&](const std::string &name) {
        std::string out;
        ASSERT_EQ(0, util(store, "init-app --device d --app " + name + " --admin-pin " + admin + " --user-pin " +
                                     user, &out))
            << out;
    };
    auto setting = [&](const std::string &value) { ASSERT_EQ(0, util(store, "setting --key pin.iterations --value " + value)); };
    struct Step {
        const char *what;
        std::function<void()> run;
        std::string app;
        // 0 is the admin PIN and 1 the user PIN; the PIN of a multi-user file is 0x100 plus the
        // file number, so file 7 gives 0x107.
        std::vector<uint32_t> kinds;  // the records it writes
        uint32_t iterations;
    } steps[] = {
        {"softskf-util init-app", [&] { initApp("APP1"); }, "APP1", {0, 1}, kFullCount},
        {"SKF_CreateApplication under the test control",
         [&] {
             ::setenv("SOFTSKF_TEST_PIN_ITERATIONS", "1000", 1);
             // APP2 gets cheap records on purpose. The next two steps replace the user and then
             // the admin record, and each must rise from 1000 to the full count although it
             // started low.
             std::string name = "APP2", a = admin, u = user;
             ASSERT_EQ(SAR_OK, SKF_CreateApplication(dev, name.data(), a.data(), 5, u.data(), 5,
                                                     SECURE_ANYONE_ACCOUNT, &app2));
             apps.push_back(app2);
             ::unsetenv("SOFTSKF_TEST_PIN_ITERATIONS");
         },
         "APP2", {0, 1}, 1000},
        {"SKF_UnblockPIN",
         [&] {
             std::string a = admin, u = user2;
             ULONG retry = 0;
             ASSERT_EQ(SAR_OK, SKF_UnblockPIN(app2, a.data(), u.data(), &retry));
         },
         "APP2", {1}, kFullCount},
        {"SKF_ChangePIN of the admin PIN",
         [&] {
             std::string a = admin, a2 = admin2;
             ULONG retry = 0;
             ASSERT_EQ(SAR_OK, SKF_ChangePIN(app2, ADMIN_TYPE, a.data(), a2.data(), &retry));
         },
         "APP2", {0}, kFullCount},
        {"SKF_Ext_CreateMultiUser",
         [&] {
             // The admin PIN was changed in the step before, so the login needs the new one.
             ASSERT_EQ(SAR_OK, verify(app2, ADMIN_TYPE, admin2));
             std::string pin = "F1lePin7";
             ASSERT_EQ(SAR_OK, SKF_Ext_CreateMultiUser(app2, 7, 64, pin.data()));
         },
         "APP2", {0x107}, kFullCount},
        {"init-app after pin.iterations 1000 (it never lowers the count)",
         [&] {
             // The setting stays in the store for the steps after it. 1000 is below the built-in
             // count and has no effect, while 700000 below is above it and is used as given.
             setting("1000");
             initApp("APP3");
         },
         "APP3", {0, 1}, kFullCount},
        {"init-app after pin.iterations 700000",
         [&] {
             setting("700000");
             initApp("APP4");
         },
         "APP4", {0, 1}, 700000},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_NO_FATAL_FAILURE(s.run());
        // Read again for every step, as a step may replace a record that an earlier one wrote.
        const auto rows = pinRows(store);
        for (uint32_t kind : s.kinds) {
            auto it = rows.find({s.app, kind});
            ASSERT_NE(rows.end(), it) << "PIN kind " << kind;
            EXPECT_EQ(s.iterations, it->second.iterations) << "PIN kind " << kind;
            EXPECT_EQ(kKdfHmac, it->second.kdf) << "PIN kind " << kind;
        }
    }
    // Records of the full count open, and hold the application key.
    HAPPLICATION app1 = open("APP1");
    EXPECT_EQ(SAR_OK, verify(app1, ADMIN_TYPE, admin));
    EXPECT_EQ(SAR_OK, verify(app1, USER_TYPE, user));
    // This user PIN was set by the unblock step, before the admin PIN changed, so replacing one
    // record must leave the other usable.
    EXPECT_EQ(SAR_OK, verify(app2, USER_TYPE, user2));
}

// Rebuilds the store directory from an SQL dump and writes the matching key file, without going
// through the driver. The database connection closes when the function returns, before anything
// else opens the store.
void restoreOldStore(const std::string &store) {
#if defined(_WIN32)
    ASSERT_EQ(0, ::mkdir(store.c_str()));
#else
    ASSERT_EQ(0, ::mkdir(store.c_str(), 0755));
#endif
    const std::string sql = tevo::test::readFile(tevo::test::sourceDir() + "/tests/softskf/data/store_10000_rounds.sql");
    ASSERT_FALSE(sql.empty());
    sqlite3 *raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((store + "/softskf.db").c_str(), &raw));
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db.get());
    std::string key;
    // Two hex digits make one byte, so the 64 digits give a 32-byte key; "4a", for example,
    // becomes 0x4A.
    for (size_t i = 0; i < std::strlen(kOldStoreKeyHex); i += 2)
        key += static_cast<char>(std::stoi(std::string(kOldStoreKeyHex + i, 2), nullptr, 16));
    // Mode 0644 is the old, wider mode, which the test later expects to be narrowed.
    tevo::test::writeFile(store + "/softskf.key", key, 0644);
}

// A store as the token made it before: PBKDF2 with 10000 iterations and a
// 64-byte output, its files readable by all (umask 022, as it was made).
TEST_F(PinCostTest, RecordsOfTheOldCountStillOpen) {
    // SQLite creates its file with mode 0644 less the umask. Under a stricter mask such as 077 it
    // would start as 0600, and the later check for lost read rights would prove nothing.
    UmaskScope mask(022);
    const std::string store = tevo::test::makeTempDir("softskf-old") + "/store";
    ASSERT_NO_FATAL_FAILURE(restoreOldStore(store));
#if !defined(_WIN32)  // POSIX modes; Windows has access lists instead
    ASSERT_EQ(0644, modeOf(store + "/softskf.db"));
#endif

    std::string out;
    // This is the first use of the restored store. It has to log in with an old record to create
    // the container, and it must leave the store's files readable by the owner alone.
    ASSERT_EQ(0, util(store, "create-container --device old --app APP --user-pin 12345678 --container C2", &out))
        << out;
#if !defined(_WIN32)
    for (const auto &[name, mode] : modesIn(store)) EXPECT_EQ(0600, mode) << name << " lost its read rights";
#endif

    connect(store, "old");
    HAPPLICATION app = open("APP");
    ULONG retry = 0;
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), verify(app, USER_TYPE, "00000000", &retry));
    // The wrong PIN costs one try and leaves 2; the correct login that follows must still work.
    EXPECT_EQ(2u, retry);
    ASSERT_EQ(SAR_OK, verify(app, USER_TYPE, "12345678"));
    EXPECT_EQ(SAR_OK, signWith(app, "C")) << "the old record unwraps the application key";
    // Reads the store on each call, so the same helper shows the record before and after the PIN
    // change.
    auto record = [&](uint32_t kind) { return pinRows(store)[std::make_pair(std::string("APP"), kind)]; };
    for (uint32_t kind : {0u, 1u}) {
        EXPECT_EQ(10000u, record(kind).iterations) << "a login does not rewrite PIN " << kind;
        EXPECT_EQ(kKdfWide, record(kind).kdf) << kind;
    }

    std::string oldPin = "12345678", newPin = "n3wUserPin";
    // Only the user record is written anew, with the current count and derivation, so old and new
    // records stand side by side in one application.
    ASSERT_EQ(SAR_OK, SKF_ChangePIN(app, USER_TYPE, oldPin.data(), newPin.data(), &retry));
    EXPECT_EQ(kFullCount, record(1).iterations) << "a changed PIN gets today's count";
    EXPECT_EQ(kKdfHmac, record(1).kdf);
    EXPECT_EQ(10000u, record(0).iterations) << "the admin PIN keeps its record";
    EXPECT_EQ(kKdfWide, record(0).kdf);

    SKF_CloseApplication(app);
    // The handle was just closed by hand; leaving it in the list would make TearDown close it
    // again.
    apps.clear();
    // Starting again from disk drops the login, so the checks below depend on the stored records
    // alone.
    connect(store, "old");
    app = open("APP");
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), verify(app, USER_TYPE, oldPin));
    ASSERT_EQ(SAR_OK, verify(app, USER_TYPE, newPin));
    // The container key predates the PIN change, so the new record must lead to the same
    // application key as the old one did.
    EXPECT_EQ(SAR_OK, signWith(app, "C"));
    // The untouched admin record, still at 10000 iterations, opens next to the new user record.
    EXPECT_EQ(SAR_OK, verify(app, ADMIN_TYPE, "88888888"));
}

}  // namespace
}  // namespace softskf::test
