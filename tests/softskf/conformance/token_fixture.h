// Test fixture: one device of the driver under test, connected, and helpers
// that build the objects a test needs (applications, containers, keys) through
// the GM/T 0016 API itself, so the suite also runs against other drivers.
//
// Against the software token of this build every test gets a device of its
// own, made with softskf-util in a store created for the process
// (SOFTSKF_STORE; under CTest every test is a process of its own).  Against another driver
// (SKF_CONFORMANCE_DRIVER) the first present device is used, its device
// authentication key is read from SKF_CONFORMANCE_DEVAUTH_KEY (hex), and every
// application a test creates is deleted afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openssl_peer.h"
#include "skf_api.h"

namespace skfconf {

inline constexpr char kAdminPin[] = "Admin#1234";
inline constexpr char kUserPin[] = "User#5678";
inline constexpr ULONG kAdminRetries = 6;
inline constexpr ULONG kUserRetries = 5;

// Splits a GM/T 0016 name list ("a\0b\0\0").
std::vector<std::string> splitNameList(const char *list, ULONG size);

// The token's store for this process and a fresh device in it.
struct TokenStore {
    // Sets SOFTSKF_STORE (once per process) and creates a device named
    // `deviceName` in it with the default device authentication key.
    static std::string ensure();
    static void createDevice(const std::string &deviceName);
    // Runs the token's admin tool on the store with the given arguments.
    static void runUtil(const std::string &args);
    static std::string utilPath();
};

// The device authentication key of the device under test.
Bytes devAuthKey();

class SkfTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Device authentication with devAuthKey(); returns the driver's code.
    ULONG devAuth(const Bytes &key);
    void devAuth() { ASSERT_EQ(SAR_OK, devAuth(devAuthKey())); }

    // A new application (device authentication done here), closed in
    // TearDown and, against another driver, deleted.
    HAPPLICATION createApp(const std::string &name, DWORD createFileRights = SECURE_ANYONE_ACCOUNT,
                           ULONG userRetries = kUserRetries);
    // An application with the user PIN verified.
    HAPPLICATION userApp(const std::string &name = "APP");
    HCONTAINER createContainer(HAPPLICATION app, const std::string &name);
    ECCPUBLICKEYBLOB genSm2(HCONTAINER c);
    RSAPUBLICKEYBLOB genRsa(HCONTAINER c, ULONG bits);
    // Name list of an enumeration call (two-call protocol).
    std::vector<std::string> enumApps();
    std::vector<std::string> enumContainers(HAPPLICATION app);
    std::vector<std::string> enumFiles(HAPPLICATION app);
    // True when `alg` is one of this project's triple DES identifiers
    // (SKF_EXT_3DES_ECB, SKF_EXT_3DES_CBC) and a driver other than this
    // build's token refuses it as not supported: its tests skip there.
    bool lacksTokenExtension(ULONG alg);
    // e = SM3(Z || M) through the driver, with the public key and ID.
    Bytes sm3WithZ(const ECCPUBLICKEYBLOB &pub, const Bytes &msg, const std::string &id = kDefaultSm2Id);

    const SkfApi &skf = Driver::api();
    std::string devName;
    DEVHANDLE dev = nullptr;
    std::vector<std::string> createdApps;
    std::vector<HAPPLICATION> openApps;
    std::vector<HCONTAINER> openContainers;
};

}  // namespace skfconf
