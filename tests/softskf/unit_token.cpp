/*
 * Builds a fresh store for each test and gives the tests short ways to use it. Setup runs
 * softskf-util as separate processes, then points the driver linked into the test at the same
 * folder, resets it and connects. Tests go on from that device handle to the application, the
 * container, the PIN and a signature. Other helpers bypass the driver and read file modes and PIN
 * rows straight from the disk.
 */
#include "unit_token.h"

#include "support/test_env.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace softskf::test {

#if defined(_WIN32)
// cmd /c drops the first and the last quote of a line that starts with one:
// a pair around the whole line keeps the program's own quotes.
int util(const std::string &store, const std::string &args, std::string *out) {
    return tevo::test::runCommand("\"\"" + tevo::test::binDir() + "/softskf-util.exe\" --store \"" + store + "\" " +
                                      args + " 2>&1\"",
                                  out);
}
#else
// The paths are quoted but args is left to the shell to split, so callers must quote values with
// spaces themselves. Error output is merged into out, which is where tests look for messages.
int util(const std::string &store, const std::string &args, std::string *out) {
    return tevo::test::runCommand("'" + tevo::test::binDir() + "/softskf-util' --store '" + store + "' " + args +
                                      " 2>&1",
                                  out);
}
#endif

// The umask belongs to the whole process and is inherited by children, which is how it reaches
// softskf-util. umask returns the old value, kept for the destructor.
UmaskScope::UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
UmaskScope::~UmaskScope() { ::umask(saved_); }

// Keeps the permission, sticky and set-id bits and drops the file type: 0100600 gives 0600. A path
// that cannot be read gives -1.
int modeOf(const std::string &path) {
    struct stat st {};
#if defined(_WIN32)
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
#else
    // lstat looks at a symbolic link itself, not at its target.
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
#endif
}

// A folder that cannot be opened gives an empty map, the same as an empty folder.
std::map<std::string, int> modesIn(const std::string &folder) {
    std::map<std::string, int> modes;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(folder.c_str()), closedir);
    while (dirent *e = d ? readdir(d.get()) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..") modes[n] = modeOf(folder + "/" + n);
    }
    return modes;
}

std::map<std::pair<std::string, uint32_t>, PinRow> pinRows(const std::string &store) {
    std::map<std::pair<std::string, uint32_t>, PinRow> rows;
    sqlite3 *raw = nullptr;
    // Without the create flag a missing database is an error instead of a new empty file.
    int rc = sqlite3_open_v2((store + "/softskf.db").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before the result
    // is checked.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    EXPECT_EQ(SQLITE_OK, rc) << store;
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db.get(),
                                            "SELECT a.name, p.kind, p.iterations, p.kdf FROM pins p "
                                            "JOIN applications a ON a.id = p.app_id",
                                            -1, &st, nullptr))
        << sqlite3_errmsg(db.get());
    // Declared after db, so the statement is finalized before the connection closes.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(st, sqlite3_finalize);
    auto u32 = [st](int col) { return static_cast<uint32_t>(sqlite3_column_int64(st, col)); };
    // st is null when the query could not be prepared, and the map then stays empty. The name is
    // copied into the key before the next step invalidates its text.
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows[{reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), u32(1)}] = PinRow{u32(2), u32(3)};
    return rows;
}

void TokenTest::SetUp() {
    store = tevo::test::makeTempDir("softskf");
    ::setenv("SOFTSKF_STORE", store.c_str(), 1);
    std::string app = "--device dev --app APP --user-pin " + std::string(kUserPin);
    for (const std::string &cmd : {std::string("create-device --name dev --no-dev-auth"),
                                   "init-app --device dev --app APP --admin-pin " + std::string(kAdminPin) +
                                       " --user-pin " + kUserPin + " --user-retry 3",
                                   "create-container " + app + " --container C",
                                   "gen-key " + app + " --container C --alg sm2"}) {
        std::string out;
        // A failed assertion here ends SetUp, and the test body is then not run.
        ASSERT_EQ(0, util(store, cmd, &out)) << cmd << "\n" << out;
    }
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    std::string name = "dev";
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(name.data(), &dev));
}

void TokenTest::TearDown() {
    // SetUp can stop before it connects, leaving nothing to disconnect.
    if (dev) SKF_DisConnectDev(dev);
}

HAPPLICATION TokenTest::openApp() {
    HAPPLICATION app = nullptr;
    std::string name = "APP";
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; a failure is
    // recorded and the test goes on.
    EXPECT_EQ(SAR_OK, SKF_OpenApplication(dev, name.data(), &app));
    return app;
}

HCONTAINER TokenTest::openContainer(HAPPLICATION app) {
    HCONTAINER c = nullptr;
    std::string name = "C";
    EXPECT_EQ(SAR_OK, SKF_OpenContainer(app, name.data(), &c));
    return c;
}

ULONG TokenTest::verifyUser(HAPPLICATION app, const char *pin, ULONG *retry) {
    // The driver takes a writable PIN buffer, so the constant is copied first.
    std::string p = pin;
    ULONG r = 0;
    ULONG rv = SKF_VerifyPIN(app, USER_TYPE, p.data(), &r);
    if (retry) *retry = r;
    return rv;
}

ULONG TokenTest::signOnce(HCONTAINER c) {
    BYTE digest[32];
    // Any fixed 32 bytes will do as the digest, because only the result code is returned and the
    // signature is dropped.
    std::memset(digest, 0x5A, sizeof digest);
    ECCSIGNATUREBLOB sig{};
    return SKF_ECCSignData(c, digest, sizeof digest, &sig);
}

}  // namespace softskf::test
