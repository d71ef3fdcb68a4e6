// What saftool says when something is refused: PINs empty, wrong or locked;
// a store whose configuration is missing or does not verify; data past a
// library call's limits; and what verify accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::writeFile;

// Each command runs against the same token, whose try counter carries over from one command to the
// next, so the order of the three parts matters. The first wrong PIN is expected to leave 9 tries.
// Had either empty PIN been counted, it would leave fewer and the countdown would fail.
TEST_F(SaftoolStore, PinRefusalsSayWhatHappened) {
    // An empty PIN is refused before the token sees it: no try is used.
    for (const char *empty : {"--pin ''", "--pin="}) {
        // Both spellings must be caught: an empty argument after the option, and nothing after the
        // equals sign.
        SCOPED_TRACE(empty);
        Result r = tool(std::string("login --alg sm2 ") + empty);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("--pin is empty"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("SAF_Login"), std::string::npos) << "the library was not asked: " << r.out;
    }
    // The token allows 10 tries.
    for (int left = 9; left >= 1; --left) {
        // Nine wrong tries, from 9 left down to 1 left. The tenth belongs to the next loop,
        // because its message is a different one.
        Result r = tool("login --alg sm2", "wrong999");
        EXPECT_EQ(r.status, 1) << r.out;
        // The brackets in the searched text pin the whole number and its grammar: the last pass
        // looks for "(1 try left)", the one before for "(2 tries left)".
        const std::string tries = std::to_string(left) + (left == 1 ? " try left" : " tries left");
        EXPECT_NE(r.out.find("SAF_Login: 0x02000403: PIN wrong or device not logged in (" + tries + ")"),
                  std::string::npos)
            << r.out;
    }
    // The last wrong try locks the PIN; then even the right one is refused.
    for (const std::string &pin : {std::string("wrong999"), std::string(kPin)}) {
        // The first pass uses up the tenth try, the second gives the right PIN to a token that is
        // already locked. Both must give the same message.
        SCOPED_TRACE(pin);
        Result r = tool("login --alg sm2", pin);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("SAF_Login: 0x02000403: the user PIN of DEMO_SM2_T0_D0's device is locked (no tries left)"),
                  std::string::npos)
            << r.out;
        // The result code 0x02000403 is the same for a wrong PIN and a locked one, so the wording
        // is what tells the user which of the two it is.
        EXPECT_EQ(r.out.find("PIN wrong"), std::string::npos) << r.out;
    }
}

TEST_F(SaftoolStore, ConfigurationProblemsNameTheFiles) {
    namespace fs = std::filesystem;
    const std::string folder = home_ + "/TEVO/config", config = folder + "/saftool.xml",
                      sig = folder + "/sig_saftool.xml";
    // Both files are kept byte for byte before any damage. The signature verifies again after a
    // case only if the very same bytes are written back.
    const std::string savedConfig = tevo::test::readFile(config), savedSig = tevo::test::readFile(sig);
    struct Case {
        const char *name;
        // The functions capture the paths and saved texts by reference, so they must run while
        // this test's locals are alive.
        std::function<void()> damage;
        std::string says;
    };
    // The appended XML comment leaves a well-formed document, so what fails is the signature over
    // the bytes and not the parsing.
    const std::vector<Case> cases = {
        {"changed since it was signed", [&] { writeFile(config, savedConfig + "<!-- changed -->\n"); },
         "the configuration's signature " + sig + " does not verify " + config},
        {"signature missing", [&] { fs::remove(sig); }, "the configuration's signature " + sig + " is missing"},
        {"no configuration", [&] { fs::remove_all(folder); },
         "no store in " + home_ + ": make one with `saftool init " + home_ + "`"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        Result r = tool("list");
        EXPECT_EQ(r.status, 1) << r.out;
        // The expected paths are joined with forward slashes, so the output goes through unixPaths
        // before the search.
        EXPECT_NE(unixPaths(r.out).find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("unknown result code"), std::string::npos) << r.out;
        // The last case removes the folder itself, so it has to exist again before the files are
        // written. After the other cases this call finds the folder and does nothing.
        fs::create_directories(folder);
        writeFile(config, savedConfig);
        writeFile(sig, savedSig);
        // A clean listing shows that the damage alone caused the refusal, and that the next case
        // starts from an intact store.
        Result again = tool("list");
        EXPECT_EQ(again.status, 0) << again.out;
    }
}

TEST_F(SaftoolStore, SizeLimitsAreNamedInMessagesAndHelp) {
    // Two inputs are one byte past a limit and one is exactly at it. A 2048-bit RSA key has
    // 256-byte blocks, and PKCS#1 v1.5 padding takes at least 11 of them, which leaves 245.
    writeFile(file("3001"), std::string(3001, 'c'));
    writeFile(file("246"), std::string(246, 'r'));
    writeFile(file("245"), std::string(245, 'r'));
    struct Case {
        std::string args;
        int status;
        std::string says, command, helpSays;
    };
    // An input file of the wrong size ends with status 1, while a number out of range on the
    // command line is a usage error with status 2. The help text of the same command must name the
    // same limit.
    const std::vector<Case> cases = {
        {"decrypt --alg sm2 --in " + quote(file("3001")), 1,
         "holds 3001 bytes: the library decrypts 1 to 3000 ciphertext bytes", "decrypt", "3000 bytes"},
        {"encrypt --alg rsa --in " + quote(file("246")), 1,
         "holds 246 bytes: RSA encryption (PKCS#1 v1.5) with this 2048-bit key takes 1 to 245 bytes", "encrypt",
         "245 for RSA"},
        {"random 983040", 2, "at most 983039 bytes at a time", "random", "1 to 983039"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        Result help = run(saftool() + " " + c.command + " --help");
        EXPECT_NE(help.out.find(c.helpSays), std::string::npos) << help.out;
    }
    // The limits are the library's own: at them, the calls succeed.
    Result e = tool("encrypt --alg rsa --in " + quote(file("245")) + " --out " + quote(file("245.enc")));
    // The decryption below reads this output file, so the test stops here if it was not made.
    ASSERT_EQ(e.status, 0) << e.out;
    Result d = tool("decrypt --alg rsa --in " + quote(file("245.enc")));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, std::string(245, 'r'));
    Result most = tool("random 983039");
    EXPECT_EQ(most.status, 0);
    // Two hex digits for each byte and a newline: 2 * 983039 + 1 = 1966079 characters.
    EXPECT_EQ(most.out.size(), 2u * 983039 + 1);
}

// SAF_VerifySignByCert retries a failed SHA-256 check over SHA-1; verify
// keeps that, from a file and from a pipe, and says so in its help.
TEST_F(SaftoolStore, VerifySha256AcceptsSha1SignaturesAsTheLibraryDoes) {
    // The documents differ by one full stop, so "other" shows that the SHA-1 retry does not let
    // changed data through.
    writeFile(file("doc"), "signed over SHA-1\n");
    writeFile(file("other"), "signed over SHA-1.\n");
    const std::string doc = quote(file("doc")), sha1Sig = quote(file("sha1.sig")), sha256Sig = quote(file("sha256.sig"));
    ASSERT_EQ(tool("sign --alg rsa --hash sha1 --in " + doc + " --out " + sha1Sig).status, 0);
    ASSERT_EQ(tool("sign --alg rsa --in " + doc + " --out " + sha256Sig).status, 0);
    const std::string pub = quote(publicKeyOf("DEMO_RSA_2048-sign"));
    // OpenSSL confirms that this signature is over SHA-1 and not SHA-256. A plain verify that
    // accepts it below must therefore have got there by the retry.
    EXPECT_EQ(run("openssl dgst -sha1 -verify " + pub + " -signature " + sha1Sig + " " + doc).status, 0);
    EXPECT_NE(run("openssl dgst -sha256 -verify " + pub + " -signature " + sha1Sig + " " + doc).status, 0);
    // The command line is put together here because the pipe cases need cat in front of it.
    const std::string verify = saftool() + " --home " + quote(home_) + " verify --alg rsa";
    struct Case {
        std::string command;
        int status;
    };
    // The retry goes one way: SHA-1 signatures pass where SHA-256 is the default, but asking for
    // sha1 refuses a SHA-256 signature. The pipe cases matter because a pipe cannot be read a
    // second time for the second digest.
    const std::vector<Case> cases = {
        {verify + " --in " + doc + " --sig " + sha1Sig, 0},
        {"cat " + doc + " | " + verify + " --sig " + sha1Sig, 0},
        {verify + " --hash sha1 --in " + doc + " --sig " + sha1Sig, 0},
        {verify + " --hash sha1 --in " + doc + " --sig " + sha256Sig, 1},
        {verify + " --in " + quote(file("other")) + " --sig " + sha1Sig, 1},
        {"cat " + quote(file("other")) + " | " + verify + " --sig " + sha1Sig, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        Result r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.status == 0 ? "signature verified" : "0x02000308: RSA signature does not verify"),
                  std::string::npos)
            << r.out;
    }
    Result help = run(saftool() + " verify --help");
    EXPECT_NE(help.out.find("a signature over SHA-1 verifies too"), std::string::npos) << help.out;
}

}  // namespace
