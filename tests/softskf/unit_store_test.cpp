// The store at rest and the admin tool's all-or-nothing commands.
#include "unit_token.h"

#include "support/test_env.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace softskf::test {
namespace {

// Joins the raw bytes of all files in the folder into one string to search. A folder that cannot
// be opened gives an empty string, so callers must check the size before they trust that something
// is absent.
std::string allStoreBytes(const std::string &folder) {
    std::string all;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(folder.c_str()), closedir);
    while (dirent *e = d ? readdir(d.get()) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..") all += tevo::test::readFile(folder + "/" + n);
    }
    return all;
}

// Gives the number as big-endian bytes without leading zeros. A value with a zero top byte comes
// out shorter, and is still found inside a field padded to full width.
std::string bnBytes(EVP_PKEY *key, const char *param) {
    // It must start as null: OpenSSL then allocates the number, and the caller has to free it.
    BIGNUM *bn = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_bn_param(key, param, &bn));
    std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char *>(out.data()));
    BN_clear_free(bn);
    return out;
}

// Writes the key without encryption, since no cipher is passed, and returns the path so that the
// call can stand inside a command line.
std::string writePem(EVP_PKEY *key, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "w");
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(1, PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr));
    std::fclose(f);
    return path;
}

TEST(StoreAtRest, HoldsNoPinOrKeyInTheClear) {
    std::string dir = tevo::test::makeTempDir("softskf");
    // Long mixed PINs that will hardly turn up in a database by chance, as a short run of digits
    // might.
    const std::string pin = "Qx7uSerPin42", adminPin = "Adm1nPinZz9";
    const std::string devAuthHex = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
    // The keys are made here and imported, rather than generated by the token, because the test
    // must know the private values to search for them.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> sm2(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free);
    // The key size goes through a variable argument list that OpenSSL reads as size_t, so a plain
    // int would be the wrong type.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}),
                                                        EVP_PKEY_free);
    std::string sm2Pem = writePem(sm2.get(), dir + "/sm2.pem"), rsaPem = writePem(rsa.get(), dir + "/rsa.pem");
    std::string store = dir + "/store", at = "--device d --app A --user-pin " + pin;
    // Each command needs what an earlier one made: the application its device, the containers
    // their application, the keys their containers.
    for (const std::string &cmd :
         {"create-device --name d --dev-auth-key " + devAuthHex,
          "init-app --device d --app A --admin-pin " + adminPin + " --user-pin " + pin,
          "create-container " + at + " --container S", "create-container " + at + " --container R",
          "import-key " + at + " --container S --file " + sm2Pem,
          "import-key " + at + " --container R --usage enc --file " + rsaPem}) {
        std::string out;
        ASSERT_EQ(0, util(store, cmd, &out)) << cmd << "\n" << out;
    }
    std::string bytes = allStoreBytes(store);
    // An empty or nearly empty result would make every search for a secret below succeed without
    // meaning anything.
    ASSERT_GT(bytes.size(), 4096u);
    std::string authKey;
    // The key was given as 32 hex digits but is looked for as its 16 raw bytes: "A1" becomes the
    // one byte 0xA1.
    for (size_t i = 0; i < devAuthHex.size(); i += 2)
        authKey += static_cast<char>(std::stoi(devAuthHex.substr(i, 2), nullptr, 16));
    struct { const char *what; std::string secret; } secrets[] = {
        {"user PIN", pin},
        {"admin PIN", adminPin},
        {"SM2 private key", bnBytes(sm2.get(), OSSL_PKEY_PARAM_PRIV_KEY)},
        {"RSA private exponent", bnBytes(rsa.get(), OSSL_PKEY_PARAM_RSA_D)},
        {"RSA prime", bnBytes(rsa.get(), OSSL_PKEY_PARAM_RSA_FACTOR1)},
        {"device authentication key", authKey},
    };
    // The numbers are searched in their raw big-endian form and the PINs as plain text.
    for (const auto &s : secrets) EXPECT_EQ(std::string::npos, bytes.find(s.secret)) << s.what;
    // ... while the public parts are there, so the search would find them.
    EXPECT_NE(std::string::npos, bytes.find(bnBytes(rsa.get(), OSSL_PKEY_PARAM_RSA_N)));
}

TEST(StoreAtRest, FailingCommandsChangeNothing) {
    std::string dir = tevo::test::makeTempDir("softskf");
    std::string store = dir + "/store";
    ASSERT_EQ(0, util(store, "create-device --name d"));
    ASSERT_EQ(0, util(store, "init-app --device d --app A --admin-pin 88888888 --user-pin 12345678 --user-retry 5"));
    ASSERT_EQ(0, util(store, "create-container --device d --app A --user-pin 12345678 --container C"));
    // The markers are those of a certificate, but AAAA decodes to three zero bytes, so the command
    // gets past the markers and fails on the content.
    tevo::test::writeFile(dir + "/junk.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    std::string before, after, out;
    // This listing is the reference: the state after all the failures must print exactly the same.
    ASSERT_EQ(0, util(store, "list", &before));
    // Each command is paired with a piece of its message, so that a row passes only when the
    // command fails for the intended reason and not, say, because of a mistyped option.
    struct { const char *cmd; const char *says; } failing[] = {
        {"gen-key --device d --app A --user-pin 00000000 --container C --alg sm2", "wrong user PIN"},
        {"gen-key --device d --app A --user-pin 12345678 --container C --alg sm3", "--alg"},
        {"import-cert --device d --app A --user-pin 12345678 --container C --file JUNK", "no certificate"},
        {"create-device --name d", "exists already"},
        {"init-app --device d --app B --admin-pin 1 --user-pin 12345678", "PIN has"},
        {"create-container --device nodev --app A --user-pin 12345678 --container X", "no device named"},
        {"frobnicate", "unknown command"},
    };
    for (const auto &f : failing) {
        std::string cmd = f.cmd;
        // The path is known only at run time, so the table holds the four-letter word JUNK in its
        // place.
        if (auto p = cmd.find("JUNK"); p != std::string::npos) cmd.replace(p, 4, dir + "/junk.pem");
        EXPECT_NE(0, util(store, cmd, &out)) << cmd;
        EXPECT_NE(std::string::npos, out.find(f.says)) << cmd << "\n" << out;
    }
    ASSERT_EQ(0, util(store, "list", &after));
    EXPECT_EQ(before, after);
    // The 5 is the limit set by --user-retry 5 above, so the counter must stand full after the
    // whole table has run.
    EXPECT_NE(std::string::npos, after.find("user PIN 5/5")) << "the wrong PIN did not count";
}

// From nothing: two devices, one with an SM2 and one with an RSA container,
// each with keys and certificates made by the OpenSSL command line; the
// driver hands the certificates back byte for byte.
TEST(StoreAtRest, BuildsTwoDevicesWithSm2AndRsaContainers) {
#if defined(_WIN32)
    GTEST_SKIP() << "the OpenSSL command line is a Linux program, which Wine's command interpreter does not start";
#endif
    std::string dir = tevo::test::makeTempDir("softskf");
    std::string store = dir + "/store";
    const std::string openssl = "openssl ", quiet = " 2>/dev/null";
    ASSERT_EQ(0, tevo::test::runCommand(openssl + "genpkey -algorithm SM2 -out " + dir + "/sm2.pem" + quiet));
    // This certificate is imported as PEM and the RSA one as DER, so both input forms of
    // import-cert are used.
    ASSERT_EQ(0, tevo::test::runCommand(openssl + "req -x509 -key " + dir + "/sm2.pem -sm3 -sigopt "
                                        "distid:1234567812345678 -subj /CN=sm2 -days 30 -out " + dir + "/sm2.crt" +
                                        quiet));
    // The -nodes option leaves the private key unencrypted, so import-key can read it without a
    // passphrase.
    ASSERT_EQ(0, tevo::test::runCommand(openssl + "req -x509 -newkey rsa:1024 -nodes -keyout " + dir +
                                        "/rsa.pem -subj /CN=rsa -days 30 -outform DER -out " + dir + "/rsa.der" +
                                        quiet));
    // The driver exports DER whatever form was imported, so the PEM certificate needs a DER twin
    // to compare with.
    ASSERT_EQ(0, tevo::test::runCommand(openssl + "x509 -in " + dir + "/sm2.crt -outform DER -out " + dir +
                                        "/sm2.der" + quiet));
    // The SM2 and RSA rows must keep this order: the types table and the choice of the expected
    // file below go by the same index.
    struct { const char *dev, *cont, *key, *cert; } plan[] = {{"devA", "SM2C", "sm2.pem", "sm2.crt"},
                                                              {"devB", "RSAC", "rsa.pem", "rsa.der"}};
    for (const auto &p : plan) {
        std::string at = std::string("--device ") + p.dev + " --app APP --user-pin 12345678 --container " + p.cont;
        // The imported key and certificate fill the signing side of the container and gen-key the
        // encryption side. The first letter of the container name picks the algorithm: SM2C gives
        // sm2, RSAC gives rsa1024.
        for (const std::string &cmd :
             {std::string("create-device --name ") + p.dev,
              std::string("init-app --device ") + p.dev + " --app APP --admin-pin 88888888 --user-pin 12345678",
              "create-container " + at.substr(0, at.find(" --container")) + " --container " + p.cont,
              "import-key " + at + " --file " + dir + "/" + p.key,
              "import-cert " + at + " --file " + dir + "/" + p.cert,
              "gen-key " + at + " --usage enc --alg " + (p.cont[0] == 'S' ? "sm2" : "rsa1024")}) {
            std::string out;
            ASSERT_EQ(0, util(store, cmd, &out)) << cmd << "\n" << out;
        }
    }
    ::setenv("SOFTSKF_STORE", store.c_str(), 1);
    // The store was built by other processes; the reset makes the driver in this process turn to
    // it.
    ASSERT_EQ(SAR_OK, SOFTSKF_Reset());
    const std::pair<const char *, ULONG> types[] = {{"SM2C", CONTAINER_TYPE_ECC}, {"RSAC", CONTAINER_TYPE_RSA}};
    for (int i = 0; i < 2; ++i) {
        std::string devName = plan[i].dev, appName = "APP", cName = plan[i].cont;
        DEVHANDLE dev = nullptr;
        HAPPLICATION app = nullptr;
        HCONTAINER c = nullptr;
        ASSERT_EQ(SAR_OK, SKF_ConnectDev(devName.data(), &dev));
        ASSERT_EQ(SAR_OK, SKF_OpenApplication(dev, appName.data(), &app));
        ASSERT_EQ(SAR_OK, SKF_OpenContainer(app, cName.data(), &c));
        ULONG type = 99;
        ASSERT_EQ(SAR_OK, SKF_GetContainerType(c, &type));
        EXPECT_EQ(types[i].second, type);
        std::string want = tevo::test::readFile(dir + "/" + (i == 0 ? "sm2.der" : "rsa.der"));
        std::string got(4096, '\0');
        // The length goes in as the room in the buffer and comes back as the size of the
        // certificate. The resize then cuts the rest, so the comparison covers exactly the
        // exported bytes.
        ULONG len = static_cast<ULONG>(got.size());
        ASSERT_EQ(SAR_OK, SKF_ExportCertificate(c, TRUE, reinterpret_cast<BYTE *>(got.data()), &len));
        got.resize(len);
        EXPECT_EQ(want, got);
        // Sized for the RSA blob, the larger of the two, so the same buffer also takes the ECC key
        // of the first container.
        BYTE pub[sizeof(RSAPUBLICKEYBLOB)];
        len = sizeof pub;
        EXPECT_EQ(SAR_OK, SKF_ExportPublicKey(c, FALSE, pub, &len)) << "encryption key generated";
        SKF_DisConnectDev(dev);
    }
}

TEST(StoreAtRest, EveryCommandHasHelp) {
    std::string out;
    // Help must work without a store, hence a folder that does not exist.
    ASSERT_EQ(0, util("/nonexistent", "--help", &out));
    for (const char *cmd : {"create-device", "delete-device", "plug", "unplug", "init-app", "create-container",
                            "gen-key", "import-key", "import-cert", "setting", "list"}) {
        EXPECT_NE(std::string::npos, out.find(cmd)) << cmd;
        std::string help;
        EXPECT_EQ(0, util("/nonexistent", std::string(cmd) + " --help", &help)) << cmd;
        EXPECT_NE(std::string::npos, help.find(std::string("usage: softskf-util [--store DIR] ") + cmd)) << help;
        const bool takesPins = help.find("-pin PIN") != std::string::npos;
        // The comparison holds both ways: help that offers a PIN option must also mention the
        // descriptor form, and help without PINs must not. An option such as --user-pin PIN
        // matches because only its tail is searched.
        EXPECT_EQ(takesPins, help.find("given as --X-pin-fd N instead") != std::string::npos) << help;
    }
}

}  // namespace
}  // namespace softskf::test
