/*
 * Gives each conformance test a connected device and the objects it needs, going through the
 * driver's own API. SetUp picks the device: for the project's own token it runs the admin tool to
 * create one in a per-process store, otherwise it takes the first device enumerated. The create
 * helpers record successful handles and application names in the fixture's lists, and TearDown
 * walks those lists to release everything. Helpers that return a value report errors as non-fatal
 * failures, so a test goes on with a null handle or zeroed result after one.
 */
#include "token_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/test_env.h"

namespace skfconf {

// Stops at the first empty name or at `size`, whichever comes first. For "a\0b\0\0" with size 5, i
// goes 0, 2, 4 and the NUL at 4 ends the loop. Each name is read up to its NUL without regard to
// `size`, so the buffer needs a terminator even after an unfinished last name; callers allocate
// extra zero bytes for that.
std::vector<std::string> splitNameList(const char *list, ULONG size) {
    std::vector<std::string> names;
    ULONG i = 0;
    while (i < size && list[i] != '\0') {
        std::string n(list + i);
        i += static_cast<ULONG>(n.size()) + 1;
        names.push_back(n);
    }
    return names;
}

std::string TokenStore::utilPath() {
    const char *env = std::getenv("SOFTSKF_UTIL");
#if defined(_WIN32)
    return env && *env ? env : tevo::test::binDir() + "/softskf-util.exe";
#else
    return env && *env ? env : tevo::test::binDir() + "/softskf-util";
#endif
}

std::string TokenStore::ensure() {
    // The static initializer runs once per process, so later calls return the same directory and
    // leave the environment alone. Tests in one process therefore share the store.
    static const std::string dir = [] {
        std::string d = tevo::test::makeTempDir("skfstore");
        ::setenv("SOFTSKF_STORE", d.c_str(), 1);
        return d;
    }();
    return dir;
}

void TokenStore::runUtil(const std::string &args) {
    // The store variable must be set before the tool starts, because the child process inherits it
    // from this environment.
    ensure();
    std::string out;
#if defined(_WIN32)
    // The command interpreter quotes with '"' (the suite's arguments hold
    // none), and cmd /c drops the first and the last quote of a line that
    // starts with one: a pair around the whole line keeps the others.
    std::string windowsArgs = args;
    for (char &c : windowsArgs)
        if (c == '\'') c = '"';
    std::string cmd = "\"\"" + utilPath() + "\" " + windowsArgs + " 2>&1\"";
#else
    std::string cmd = "'" + utilPath() + "' " + args + " 2>&1";
#endif
    int rc = tevo::test::runCommand(cmd, &out);
    // A fatal assertion only leaves this function, which is why SetUp wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(0, rc) << cmd << "\n" << out;
}

void TokenStore::createDevice(const std::string &deviceName) { runUtil("create-device --name '" + deviceName + "'"); }

Bytes devAuthKey() {
    const char *env = std::getenv("SKF_CONFORMANCE_DEVAUTH_KEY");
    if (env && *env) return fromHex(env);
    return toBytes("1234567812345678");
}

void SkfTest::SetUp() {
    ASSERT_EQ("", Driver::missing()) << "exports missing from " << driverPath();
    if (testingOwnToken()) {
        static int counter = 0;
        // The process id separates parallel runs and the counter separates tests within one
        // process: pid 4242 gives "conf-4242-0", then "conf-4242-1".
        devName = "conf-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        ASSERT_NO_FATAL_FAILURE(TokenStore::createDevice(devName));
    }
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, skf.EnumDev(TRUE, nullptr, &size));
    std::vector<char> list(size + 1, '\0');
    ASSERT_EQ(SAR_OK, skf.EnumDev(TRUE, list.data(), &size));
    auto names = splitNameList(list.data(), size);
    if (testingOwnToken()) {
        ASSERT_NE(names.end(), std::find(names.begin(), names.end(), devName)) << "new device not enumerated";
    } else {
        ASSERT_FALSE(names.empty()) << "no device present";
        devName = names.front();
    }
    ASSERT_EQ(SAR_OK, skf.ConnectDev(devName.data(), &dev));
    ASSERT_NE(nullptr, dev);
}

// Runs even when SetUp failed part way, so `dev` may still be null. Handles are closed from the
// inside out: containers, applications, then the device, each list newest first.
void SkfTest::TearDown() {
    for (auto it = openContainers.rbegin(); it != openContainers.rend(); ++it) skf.CloseContainer(*it);
    for (auto it = openApps.rbegin(); it != openApps.rend(); ++it) skf.CloseApplication(*it);
    // Authentication comes last in the condition, so it is attempted only when there is something
    // to delete.
    if (dev && !testingOwnToken() && !createdApps.empty() && devAuth(devAuthKey()) == SAR_OK) {
        for (auto &name : createdApps) skf.DeleteApplication(dev, name.data());
    }
    if (dev) skf.DisConnectDev(dev);
}

ULONG SkfTest::devAuth(const Bytes &key) {
    DEVINFO info{};
    ULONG rv = skf.GetDevInfo(dev, &info);
    if (rv != SAR_OK) return rv;
    if (info.DevAuthAlgId != SGD_SM4_ECB) {
        ADD_FAILURE() << "device authentication algorithm 0x" << std::hex << info.DevAuthAlgId
                      << " cannot be computed in software";
        return SAR_NOTSUPPORTYETERR;
    }
    // Challenge: 8 random bytes from the device, zero-padded to one block,
    // encrypted under the authentication key.
    Bytes block(16, 0);
    // Each authentication needs a fresh challenge, as the device checks the answer against the
    // random bytes it last issued.
    rv = skf.GenRandom(dev, block.data(), 8);
    if (rv != SAR_OK) return rv;
    Bytes answer = sm4("ECB", true, key, {}, block, false);
    return skf.DevAuth(dev, answer.data(), static_cast<ULONG>(answer.size()));
}

HAPPLICATION SkfTest::createApp(const std::string &name, DWORD createFileRights, ULONG userRetries) {
    HAPPLICATION app = nullptr;
    ULONG auth = devAuth(devAuthKey());
    EXPECT_EQ(SAR_OK, auth);
    std::string n = name, a = kAdminPin, u = kUserPin;
    ULONG rv = skf.CreateApplication(dev, n.data(), a.data(), kAdminRetries, u.data(), userRetries, createFileRights,
                                     &app);
    EXPECT_EQ(SAR_OK, rv) << "SKF_CreateApplication " << name;
    // Only a successful creation is recorded, so TearDown neither closes a null handle nor deletes
    // an application this test did not create.
    if (rv == SAR_OK) {
        createdApps.push_back(name);
        openApps.push_back(app);
    }
    return app;
}

HAPPLICATION SkfTest::userApp(const std::string &name) {
    HAPPLICATION app = createApp(name);
    ULONG retry = 0;
    std::string pin = kUserPin;
    EXPECT_EQ(SAR_OK, skf.VerifyPIN(app, USER_TYPE, pin.data(), &retry));
    return app;
}

HCONTAINER SkfTest::createContainer(HAPPLICATION app, const std::string &name) {
    HCONTAINER c = nullptr;
    std::string n = name;
    EXPECT_EQ(SAR_OK, skf.CreateContainer(app, n.data(), &c)) << "SKF_CreateContainer " << name;
    if (c) openContainers.push_back(c);
    return c;
}

ECCPUBLICKEYBLOB SkfTest::genSm2(HCONTAINER c) {
    ECCPUBLICKEYBLOB pub{};
    EXPECT_EQ(SAR_OK, skf.GenECCKeyPair(c, SGD_SM2_1, &pub));
    return pub;
}

RSAPUBLICKEYBLOB SkfTest::genRsa(HCONTAINER c, ULONG bits) {
    RSAPUBLICKEYBLOB pub{};
    EXPECT_EQ(SAR_OK, skf.GenRSAKeyPair(c, bits, &pub));
    return pub;
}

namespace {
template <class F>
std::vector<std::string> enumNames(F call) {
    ULONG size = 0;
    EXPECT_EQ(SAR_OK, call(nullptr, &size));
    // The zero-filled spare bytes guarantee a terminator for splitNameList. If both calls fail and
    // leave size at 0, the result is an empty list.
    std::vector<char> list(size + 2, '\0');
    EXPECT_EQ(SAR_OK, call(list.data(), &size));
    return splitNameList(list.data(), size);
}
}  // namespace

std::vector<std::string> SkfTest::enumApps() {
    return enumNames([&](char *l, ULONG *s) { return skf.EnumApplication(dev, l, s); });
}

std::vector<std::string> SkfTest::enumContainers(HAPPLICATION app) {
    return enumNames([&](char *l, ULONG *s) { return skf.EnumContainer(app, l, s); });
}

std::vector<std::string> SkfTest::enumFiles(HAPPLICATION app) {
    return enumNames([&](char *l, ULONG *s) { return skf.EnumFiles(app, l, s); });
}

// Probes by loading a 24-byte key, the length of three DES keys. Any error other than "not
// supported" yields false, so the test still runs and shows the problem.
bool SkfTest::lacksTokenExtension(ULONG alg) {
    if ((alg != SKF_EXT_3DES_ECB && alg != SKF_EXT_3DES_CBC) || testingOwnToken()) return false;
    Bytes key(24, 0x5A);
    HANDLE h = nullptr;
    ULONG rv = skf.SetSymmKey(dev, key.data(), alg, &h);
    if (rv == SAR_OK) skf.CloseHandle(h);
    return rv == SAR_NOTSUPPORTYETERR;
}

Bytes SkfTest::sm3WithZ(const ECCPUBLICKEYBLOB &pub, const Bytes &msg, const std::string &id) {
    HANDLE h = nullptr;
    ECCPUBLICKEYBLOB key = pub;
    std::string idCopy = id;
    // Passing the public key and ID makes the driver hash Z ahead of the message. The local copies
    // exist because the API takes non-const pointers.
    EXPECT_EQ(SAR_OK, skf.DigestInit(dev, SGD_SM3, &key, reinterpret_cast<BYTE *>(idCopy.data()),
                                     static_cast<ULONG>(idCopy.size()), &h));
    Bytes e(32);
    ULONG len = 32;
    Bytes m = msg;
    EXPECT_EQ(SAR_OK, skf.Digest(h, m.data(), static_cast<ULONG>(m.size()), e.data(), &len));
    EXPECT_EQ(32u, len);
    skf.CloseHandle(h);
    return e;
}

}  // namespace skfconf
