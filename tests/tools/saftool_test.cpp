// saftool end to end: every command as a subprocess over a store that
// `saftool init` made in a fresh folder; OpenSSL's command line checks the
// signatures and makes ciphertexts for the token to open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::binDir;
using tevo::test::buildDir;
using tevo::test::fileExists;
using tevo::test::makeTempDir;
using tevo::test::readFile;
using tevo::test::sourceDir;
using tevo::test::writeFile;

// No store is set up for this test, so help has to work without one. The same list of names is
// checked in two places: the summary of all commands and each command's own help.
TEST(Saftool, EveryCommandHasHelp) {
    Result all = run(saftool() + " --help");
    ASSERT_EQ(all.status, 0) << all.out;
    for (const char *cmd :
         {"init", "list", "export-cert", "cert-info", "hash", "random", "login", "change-pin", "unblock-pin", "logout",
          "sign", "verify", "encrypt", "decrypt", "pkcs7", "envelope", "file", "xml", "seal", "gm-tsp", "ts"}) {
        SCOPED_TRACE(cmd);
        // The line break, the indent and the space after the name tie the match to an entry in the
        // command list. A short name such as "ts" would otherwise be found inside other words.
        EXPECT_NE(all.out.find(std::string("\n  ") + cmd + " "), std::string::npos) << all.out;
        Result one = run(saftool() + " " + cmd + " --help");
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.out.rfind(std::string("usage: saftool ") + cmd, 0), 0u) << one.out;
    }
    // An unknown command and an unknown option are both usage errors, with status 2.
    EXPECT_EQ(run(saftool() + " frobnicate").status, 2);
    EXPECT_EQ(run(saftool() + " hash --no-such-option").status, 2);
}

// The digests are the published ones for the three bytes "abc". The input comes from printf
// because echo would add a newline and change the digest.
TEST(Saftool, HashGivesTheStandardVectors) {
    struct Case {
        const char *alg, *digest;
    };
    for (const Case &c : {Case{"sm3", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
                          Case{"sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                          Case{"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}) {
        Result r = run("printf abc | " + saftool() + " hash --alg " + c.alg);
        EXPECT_EQ(r.status, 0) << r.out;
        // The whole output is compared, so the command may print the digest and one newline but no
        // label or file name.
        EXPECT_EQ(r.out, std::string(c.digest) + "\n") << c.alg;
    }
}

TEST(Saftool, RandomGivesFreshBytes) {
    Result a = run(saftool() + " random 32"), b = run(saftool() + " random 32");
    ASSERT_EQ(a.status, 0) << a.out;
    // 32 bytes give 64 hex digits, and the newline makes 65.
    ASSERT_EQ(a.out.size(), 65u) << a.out;
    // The range stops one short of the end to leave out the newline. The cast is needed because
    // isxdigit is undefined for negative values, which a plain char can hold.
    EXPECT_TRUE(std::all_of(a.out.begin(), a.out.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }));
    // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equal output means the
    // generator repeats itself.
    EXPECT_NE(a.out, b.out);
    EXPECT_EQ(run(saftool() + " random 0").status, 2);
}

TEST(Saftool, InitRefusesWeakPinsAndLeavesNothing) {
    // The store's folder is a child that does not exist yet. If it is there after a refusal, init
    // has created something before checking the PINs.
    const std::string dir = makeTempDir("saftool-pins") + "/store";
    // In each line one PIN breaks the rule and the other is good: 5 characters is one too few,
    // "user-1234" has an allowed length but a hyphen, and the administrator PIN of 19 characters
    // is over 16.
    for (const char *pins : {"SAFTOOL_PIN=12345 SAFTOOL_ADMIN_PIN=admin1234",
                             "SAFTOOL_PIN=user-1234 SAFTOOL_ADMIN_PIN=admin1234",
                             "SAFTOOL_PIN=user1234 SAFTOOL_ADMIN_PIN=admin12345678901234"}) {
        SCOPED_TRACE(pins);
        Result r = run(std::string(pins) + " " + saftool() + " init " + quote(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("PIN must be 6 to 16 letters or digits"), std::string::npos) << r.out;
        EXPECT_FALSE(fileExists(dir));
    }
}

// The tools init runs, replaced by scripts that write down their arguments
// and run the real ones: no PIN on any command line.
TEST(Saftool, InitPassesNoPinOnAnyCommandLine) {
#if defined(_WIN32)
    GTEST_SKIP() << "the recording stand-ins for the tools are shell scripts, and saftool.exe starts Windows programs "
                    "only";
#endif
    // The copy of saftool sits in the same folder as the wrappers so that it starts them instead
    // of the real tools. The link to the library folder gives the copy the same surroundings as
    // the built program.
    const std::string work = makeTempDir("saftool-argv"), bin = work + "/bin", record = work + "/argv";
    ASSERT_EQ(run("mkdir " + quote(bin) + " && cp " + saftool() + " " + quote(bin) + " && ln -s " +
                  quote(tevo::test::libDir()) + " " + quote(work + "/lib"))
                  .status,
              0);
    for (const char *tool : {"softskf-util", "saf-config-sign"}) {
        const std::string wrapper = bin + "/" + tool;
        // A wrapper appends a heading with the tool's name and then its arguments, one to a line.
        // It then replaces itself with the real tool through exec, so arguments, environment,
        // standard input and exit status pass through unchanged and init works as usual.
        writeFile(wrapper,
                  "#!/bin/sh\n{ echo '== " + std::string(tool) + "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                      quote(record) + "\nexec " + quote(binDir() + "/" + tool) + " \"$@\"\n",
                  0755);
    }
    // These PINs are unusual strings because the whole record is searched for them. A common word
    // could turn up in a path and fail the test for no reason.
    const std::string userPin = "uSer2468", adminPin = "aDmin1357", home = work + "/store";
    // The PINs go in through the environment, which the wrappers do not record, so a hit in the
    // record means that saftool itself put a PIN among the arguments.
    Result init = run("SAFTOOL_PIN=" + userPin + " SAFTOOL_ADMIN_PIN=" + adminPin + " " + quote(bin + "/saftool") +
                      " init " + quote(home));
    ASSERT_EQ(init.status, 0) << init.out;
    const std::string argv = readFile(record);
    // These two checks come first to prove that the wrappers ran. With an empty record the
    // searches for the PINs would find nothing and show nothing.
    EXPECT_NE(argv.find("== softskf-util\n--store\n" + home + "/softskf\ninit-app\n"), std::string::npos) << argv;
    EXPECT_NE(argv.find("== saf-config-sign\n"), std::string::npos) << argv;
    EXPECT_EQ(argv.find(userPin), std::string::npos) << argv;
    EXPECT_EQ(argv.find(adminPin), std::string::npos) << argv;
    // The PINs reached the token all the same.
    Result login = run("SAFTOOL_PIN=" + userPin + " " + saftool() + " --home " + quote(home) + " login --alg sm2");
    EXPECT_EQ(login.status, 0) << login.out;
}

// The store is its owner's alone whatever the umask, and the token accepts
// the folders init made (it refuses a store folder its group can write).
TEST(Saftool, InitMakesAStoreOnlyItsOwnerCanRead) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX modes under a umask: on Windows access follows the folders' access lists, which Wine "
                    "does not keep";
#endif
    // With umask 002 a folder created with the usual 777 becomes 775, which its group can write
    // and the token refuses. With 022 it becomes 755, which others can still read. Reaching 700 in
    // both cases means that init does not rely on the umask.
    for (const char *umask : {"022", "002"}) {
        SCOPED_TRACE(std::string("umask ") + umask);
        const std::string home = makeTempDir("saftool-modes") + "/store";
        Result init = run(std::string("umask ") + umask + " && SAFTOOL_PIN=" + kPin + " SAFTOOL_ADMIN_PIN=admin1234 " +
                          saftool() + " init " + quote(home));
        ASSERT_EQ(init.status, 0) << init.out;
        // The shell sorts the names it expands, so the order of the lines is fixed. As the whole
        // text is compared, a further visible file in the softskf folder would also fail the test.
        Result modes = run("cd " + quote(home) + " && stat -c '%a %n' . softskf softskf/*");
        ASSERT_EQ(modes.status, 0) << modes.out;
        EXPECT_EQ(modes.out, "700 .\n700 softskf\n600 softskf/softskf.db\n600 softskf/softskf.key\n");
        // The store is opened by a new process under the same umask, to show that the token
        // accepts what init left behind.
        Result list = run(std::string("umask ") + umask + " && " + saftool() + " --home " + quote(home) + " list");
        EXPECT_EQ(list.status, 0) << list.out;
        EXPECT_NE(list.out.find("container DEMO_SM2_T0_D0  SM2\n"), std::string::npos) << list.out;
    }
}

// The fixture has already run init and kept its output, so this test looks at the result and then
// tries init a second time.
TEST_F(SaftoolStore, InitMakesTheWholeStoreOnce) {
    for (const char *p : {"/TEVO/config/saftool.xml", "/TEVO/config/sig_saftool.xml", "/TEVO/keyhistory",
                          "/certs/ca-sm2.pem", "/certs/ca-rsa.pem", "/certs/DEMO_SM2-sign.pem",
                          "/certs/DEMO_RSA_2048-enc.pem"})
        EXPECT_TRUE(fileExists(home_ + p)) << p;
    EXPECT_FALSE(fileExists(home_ + "/.init")) << "the key files are gone";
#if defined(_WIN32)
    // The printed hint for the environment variable has to suit the platform's shell: set on
    // Windows, export elsewhere.
    EXPECT_NE(initOutput_.find("  set TEVO_COMMON_APPDATA="), std::string::npos) << initOutput_;
#else
    EXPECT_NE(initOutput_.find("export TEVO_COMMON_APPDATA=" + home_), std::string::npos) << initOutput_;
#endif
    // The user certificates chain to the demo CA (SM2 signatures with the
    // default signer ID).
    for (const char *c : {"DEMO_SM2-sign", "DEMO_SM2-enc", "DEMO_RSA_2048-sign", "DEMO_RSA_2048-enc"}) {
        const bool sm2 = std::string(c).rfind("DEMO_SM2", 0) == 0;
        // An SM2 signature includes the signer ID in what is hashed, so the verifier must be given
        // the ID the CA signed with. RSA has no such ID, and the option is left out.
        Result v = run(std::string("openssl verify ") + (sm2 ? "-vfyopt distid:1234567812345678 " : "") +
                       "-CAfile " + quote(home_ + (sm2 ? "/certs/ca-sm2.pem" : "/certs/ca-rsa.pem")) + " " +
                       quote(cert(c)));
        EXPECT_EQ(v.status, 0) << v.out;
    }
    // Both PINs meet the length and character rule, so the refusal can be put down to the existing
    // store.
    Result again = run("SAFTOOL_PIN=test1234 SAFTOOL_ADMIN_PIN=admin1234 " + saftool() + " init " + quote(home_));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("holds a store already"), std::string::npos) << again.out;
}

TEST_F(SaftoolStore, ListAndCertInfoShowTheCertificates) {
    Result list = tool("list");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("container DEMO_SM2_T0_D0  SM2\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("container DEMO_RSA_2048_T0_D0  RSA 2048\n"), std::string::npos) << list.out;
    for (const char *name : {"DEMO_SM2-sign", "DEMO_SM2-enc", "DEMO_RSA_2048-sign", "DEMO_RSA_2048-enc"}) {
        SCOPED_TRACE(name);
        // OpenSSL prints serial numbers in upper-case hex and saftool in lower case, hence the
        // conversion before comparing.
        const std::string serial = lower(opensslField("openssl x509 -noout -serial -in " + quote(cert(name)), "serial"));
        // An empty serial would make the next search look for just "serial ", which the list
        // contains anyway, so the test stops here instead.
        ASSERT_FALSE(serial.empty());
        EXPECT_NE(list.out.find("serial " + serial), std::string::npos) << list.out;
        Result info = tool("cert-info --cert " + quote(cert(name)) + " --field serial");
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_EQ(info.out, serial + "\n");
    }
    // The container is given here without the _T0_D0 ending that the list shows, and --usage picks
    // the encryption certificate of its two.
    Result byContainer = tool("cert-info --container DEMO_SM2 --usage enc");
    ASSERT_EQ(byContainer.status, 0) << byContainer.out;
    // The padding after the label is part of the match, so a change to the column width has to be
    // made here too.
    EXPECT_NE(byContainer.out.find("subject              /C=CN/O=saftool demo/CN=DEMO_SM2 enc\n"), std::string::npos)
        << byContainer.out;
    EXPECT_NE(byContainer.out.find("signature-algorithm  SM3WithSM2\n"), std::string::npos) << byContainer.out;
}

// Each signature is checked three ways: by saftool through the container's algorithm, by OpenSSL
// with the public key, and by saftool against a changed document, which must fail with that
// algorithm's own code.
TEST_F(SaftoolStore, SignaturesVerifyHereAndWithOpenssl) {
    struct Case {
        const char *alg, *cert, *opensslDigest, *refusal;
    };
    writeFile(file("doc"), "a document to sign\n");
    writeFile(file("other"), "a document to sign.\n");
    // The digest options repeat what saftool uses by default, SM3 with the default signer ID for
    // SM2 and SHA-256 for RSA. If a default changes, OpenSSL refuses the signature here.
    for (const Case &c : {Case{"sm2", "DEMO_SM2-sign", "-sm3 -sigopt distid:1234567812345678", "0x02000502"},
                          Case{"rsa", "DEMO_RSA_2048-sign", "-sha256", "0x02000308"}}) {
        SCOPED_TRACE(c.alg);
        const std::string sig = file(std::string(c.alg) + ".sig");
        Result s = tool(std::string("sign --alg ") + c.alg + " --in " + quote(file("doc")) + " --out " + quote(sig));
        ASSERT_EQ(s.status, 0) << s.out;
        Result v = tool(std::string("verify --alg ") + c.alg + " --in " + quote(file("doc")) + " --sig " + quote(sig));
        EXPECT_EQ(v.status, 0) << v.out;
        // OpenSSL's dgst takes a bare public key and not a certificate, so the key is extracted
        // first.
        Result pub = run("openssl x509 -pubkey -noout -in " + quote(cert(c.cert)) + " > " + quote(file("pub.pem")));
        ASSERT_EQ(pub.status, 0) << pub.out;
        Result o = run(std::string("openssl dgst ") + c.opensslDigest + " -verify " + quote(file("pub.pem")) +
                       " -signature " + quote(sig) + " " + quote(file("doc")));
        EXPECT_EQ(o.status, 0) << o.out;
        // No --alg is given this time: the certificate's key decides how the signature is checked.
        Result bad = tool("verify --cert " + quote(cert(c.cert)) + " --in " + quote(file("other")) + " --sig " +
                          quote(sig));
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.out.find(c.refusal), std::string::npos) << bad.out;
    }
}

// Signing has to log in first, so a wrong PIN must give the same message from sign as from login
// itself.
TEST_F(SaftoolStore, WrongPinNamesTheResultCode) {
    writeFile(file("doc"), "data\n");
    for (const std::string &args : {std::string("login --alg sm2"), "sign --alg rsa --in " + quote(file("doc"))}) {
        SCOPED_TRACE(args);
        Result r = tool(args, "wrong999");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("SAF_Login: 0x02000403: PIN wrong or device not logged in"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("wrong999"), std::string::npos) << "the PIN is never shown";
    }
    // The two wrong tries above are far below the token's limit of 10, so the right PIN is still
    // accepted. The container is named in full here, as the list shows it.
    Result ok = tool("login --container DEMO_SM2_T0_D0");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("PIN accepted for DEMO_SM2_T0_D0"), std::string::npos) << ok.out;
    Result out = tool("logout");
    EXPECT_EQ(out.status, 0) << out.out;
}

TEST_F(SaftoolStore, CiphertextsOfSaftoolAndOpensslDecrypt) {
    writeFile(file("msg"), "a short secret\n");
    for (const char *alg : {"sm2", "rsa"}) {
        SCOPED_TRACE(alg);
        // Encryption uses the container's second certificate. Its key pair is not the one that
        // signs.
        const std::string encCert = cert(std::string(alg) == "sm2" ? "DEMO_SM2-enc" : "DEMO_RSA_2048-enc");
        // The first half is a round trip within saftool in hex, so --format hex here and --hex-in
        // on the way back belong together.
        Result e = tool(std::string("encrypt --alg ") + alg + " --in " + quote(file("msg")) + " --format hex --out " +
                        quote(file("c.hex")));
        ASSERT_EQ(e.status, 0) << e.out;
        Result d = tool(std::string("decrypt --alg ") + alg + " --hex-in --in " + quote(file("c.hex")));
        EXPECT_EQ(d.status, 0) << d.out;
        EXPECT_EQ(d.out, "a short secret\n");

        ASSERT_EQ(run("openssl x509 -pubkey -noout -in " + quote(encCert) + " > " + quote(file("enc.pem"))).status, 0);
        // OpenSSL encrypts with its own defaults, PKCS#1 v1.5 padding for RSA and an ASN.1
        // structure for SM2. The output is binary, so it is decrypted without --hex-in.
        Result o = run("openssl pkeyutl -encrypt -pubin -inkey " + quote(file("enc.pem")) + " -in " +
                       quote(file("msg")) + " -out " + quote(file("c.bin")));
        ASSERT_EQ(o.status, 0) << o.out;
        Result d2 = tool(std::string("decrypt --alg ") + alg + " --in " + quote(file("c.bin")));
        EXPECT_EQ(d2.status, 0) << d2.out;
        EXPECT_EQ(d2.out, "a short secret\n");
    }
}

TEST(Saftool, DemoScriptPassesOnThisBuild) {
#if defined(_WIN32)
    // The leading space is needed because the text is joined straight onto the script's path. On
    // other platforms the string is empty and the command stays as it is.
    const std::string windows = " --windows";  // saftool.exe under Wine
#else
    const std::string windows;
#endif
    Result r = run("bash " + quote(sourceDir() + "/scripts/demo.sh") + windows + " --build-dir " + quote(buildDir()));
    EXPECT_EQ(r.status, 0) << r.out;
    // The closing line shows that the script ran to its end. "Verified OK" is what OpenSSL prints
    // for a good signature, so the demo's outside check took place as well.
    EXPECT_NE(r.out.find("== the demo passed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Verified OK"), std::string::npos) << r.out;
}

}  // namespace
