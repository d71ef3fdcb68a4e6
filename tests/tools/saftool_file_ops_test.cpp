// saftool file sign|verify and symm-encrypt|symm-decrypt: files the library
// reads by path, beside openssl dgst and openssl enc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;
using tevo::test::fileExists;
using tevo::test::readFile;
using tevo::test::writeFile;

// Despite the name the bytes are arbitrary, NUL included, and the iterator pair keeps all n of
// them. The same seed gives the same content again.
std::string randomText(size_t n, uint32_t seed) {
    const std::vector<uint8_t> b = tevo::test::randomBytes(n, seed);
    return std::string(b.begin(), b.end());
}

// perl reads line by line, drops the line feed and packs two hex digits into a byte, so "0f10"
// becomes 0x0f 0x10. The command ends without a space; the user adds one and the file name.
const std::string kHexToBinary = "perl -ne 'chomp; print pack(\"H*\", $_)'";

TEST_F(SaftoolStore, FileSignaturesVerifyWithOpensslAndSaftool) {
    // 200001 is 64 * 3125 + 1, so the digests end on a partial block of a single byte.
    writeFile(file("doc"), randomText(200001, 21));
    const std::string doc = quote(file("doc")), sig = quote(file("sig")), der = quote(file("sig.der"));
    // `sign` and `verify` are saftool options, `dgst` holds the matching openssl ones, and `hex`
    // tells that the signature is written as hex text.
    struct Case {
        std::string sign, verify, dgst, certName;
        bool hex;
    };
    // Signer id and hash are not carried over from signing, so a row that departs from the
    // defaults repeats its choice for saftool's verify and for openssl. With alice@example, for
    // instance, all three commands name it. The rows without options pin the defaults: the id
    // 1234567812345678 for SM2 and SHA-256 for RSA.
    const std::vector<Case> cases = {
        {"--alg sm2", "", "-sm3 -sigopt distid:1234567812345678", "DEMO_SM2-sign", false},
        {"--container DEMO_SM2 --id alice@example --format hex", "--id alice@example",
         "-sm3 -sigopt distid:alice@example", "DEMO_SM2-sign", true},
        {"--alg rsa", "", "-sha256", "DEMO_RSA_2048-sign", false},
        {"--alg rsa --hash sha1 --format hex", "--hash sha1", "-sha1", "DEMO_RSA_2048-sign", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sign);
        // One byte longer than the signed file and otherwise equal, so only a check over the whole
        // file can tell them apart.
        writeFile(file("doc.changed"), readFile(file("doc")) + "!");
        Result s = tool("file sign " + c.sign + " --in " + doc + " --out " + sig);
        ASSERT_EQ(s.status, 0) << s.out;
        // openssl needs the binary signature, so hex text is converted first and a DER one is
        // merely copied. saftool verifies the file as it was written, with --hex-sig where needed.
        ASSERT_EQ(run((c.hex ? kHexToBinary + " " : std::string("cat ")) + sig + " > " + der).status, 0);
        const std::string pub = quote(publicKeyOf(c.certName));
        Result o = run("openssl dgst " + c.dgst + " -verify " + pub + " -signature " + der + " " + doc);
        EXPECT_EQ(o.status, 0) << o.out;
        // Ends in " --in " so that the same command can be completed with the original and with
        // the changed file.
        const std::string verify = "file verify --cert " + quote(cert(c.certName)) + " " + c.verify +
                                   (c.hex ? " --hex-sig" : "") + " --sig " + sig + " --in ";
        Result v = tool(verify + doc);
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_NE(v.out.find("signature verified"), std::string::npos) << v.out;
        // A changed file fails, for saftool and openssl alike.
        Result changed = tool(verify + quote(file("doc.changed")));
        EXPECT_EQ(changed.status, 1) << changed.out;
        // Only the start of the error code is compared, so the digits after 0x0200 may vary.
        EXPECT_NE(changed.out.find("SAF_Ext_VerifySignFileByCert: 0x0200"), std::string::npos) << changed.out;
        EXPECT_NE(run("openssl dgst " + c.dgst + " -verify " + pub + " -signature " + der + " " +
                      quote(file("doc.changed")))
                      .status,
                  0);
    }
    // The container's own signing certificate, and another container's.
    ASSERT_EQ(tool("file sign --alg sm2 --in " + doc + " --out " + sig).status, 0);
    // The signature was made anew just above because the loop left an RSA one in hex. It verifies
    // against the SM2 container's own certificate, and the RSA container's must refuse it.
    EXPECT_EQ(tool("file verify --container DEMO_SM2 --in " + doc + " --sig " + sig).status, 0);
    EXPECT_EQ(tool("file verify --alg rsa --in " + doc + " --sig " + sig).status, 1);
}

TEST_F(SaftoolStore, ClearKeyFilesAreOpensslEncBothWays) {
    // 100003 leaves a remainder of 3 for both 16-byte and 8-byte blocks, so the padding is
    // exercised: 13 bytes for SM4 and AES, 5 for triple DES.
    writeFile(file("doc"), randomText(100003, 22));
    // The same 16 bytes as k16, split by spaces and line feeds that the key file reader has to
    // ignore.
    writeFile(file("key.hex"), "00112233 44556677\n8899aabb ccddeeff\n");
    const std::string doc = quote(file("doc")), ours = quote(file("ours")), theirs = quote(file("theirs")),
                      back = quote(file("back"));
    const std::string k16 = "00112233445566778899aabbccddeeff", k24 = k16 + "0123456789abcdef";
    const std::string iv16 = "0f0e0d0c0b0a09080706050403020100";
    // The first three fields go to saftool and the last three to openssl, which is always given
    // its key and IV outright.
    struct Case {
        std::string cipher, keyArgs, iv, openssl, opensslKey, opensslIv;
    };
    // An empty `iv` in a CBC row means saftool is given none and must use zeros, so openssl gets
    // 32 zero digits for a 16-byte block or 16 for an 8-byte one. An empty `keyArgs` passes the
    // key in the environment. The last row gives triple DES a 16-byte key, which openssl calls
    // des-ede.
    const std::vector<Case> cases = {
        {"sm4-cbc", "--key " + k16, iv16, "-sm4-cbc", k16, iv16},
        {"sm4-cbc", "--key-file " + quote(file("key.hex")), "", "-sm4-cbc", k16, std::string(32, '0')},
        {"sm4-ecb", "--key " + k16, "", "-sm4-ecb", k16, ""},
        {"aes128-cbc", "--key " + k16, iv16, "-aes-128-cbc", k16, iv16},
        {"aes128-ecb", "--key-file " + quote(file("key.hex")), "", "-aes-128-ecb", k16, ""},
        {"3des-cbc", "", "0102030405060708", "-des-ede3-cbc", k24, "0102030405060708"},  // $SAFTOOL_SYMM_KEY
        {"3des-ecb", "--key " + k24, "", "-des-ede3-ecb", k24, ""},
        {"3des-cbc", "--key " + k16, "", "-des-ede-cbc", k16, std::string(16, '0')},  // two-key
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cipher + " " + c.keyArgs);
        // Built by hand instead of through tool(), because the variable assignment has to stand
        // before the program name. The "%s" is a placeholder for encrypt or decrypt.
        const std::string args = (c.keyArgs.empty() ? "SAFTOOL_SYMM_KEY=" + k24 + " " : std::string()) + saftool() +
                                 " --home " + quote(home_) + " file symm-%s --cipher " + c.cipher + " " + c.keyArgs +
                                 (c.iv.empty() ? "" : " --iv " + c.iv);
        const std::string opensslArgs =
            "openssl enc " + c.openssl + " -K " + c.opensslKey + (c.opensslIv.empty() ? "" : " -iv " + c.opensslIv);
        // Works on a copy, so both actions can be made from one `args`. It replaces the first "%s"
        // found, so the program and home paths, which come earlier, must not contain one.
        auto action = [&](const char *what) {
            std::string s = args;
            return s.replace(s.find("%s"), 2, what);
        };
        Result e = run(action("encrypt") + " --in " + doc + " --out " + ours);
        ASSERT_EQ(e.status, 0) << e.out;
        Result o = run(opensslArgs + " -in " + doc + " -out " + theirs);
        ASSERT_EQ(o.status, 0) << o.out;
        // Compared inside EXPECT_TRUE so that a mismatch does not print 100 KB of binary data.
        EXPECT_TRUE(readFile(file("ours")) == readFile(file("theirs")));
        // Decryption is crossed: saftool opens openssl's file here, and openssl opens saftool's
        // below, so an error made alike in both of saftool's directions would still show.
        Result d = run(action("decrypt") + " --in " + theirs + " --out " + back);
        ASSERT_EQ(d.status, 0) << d.out;
        EXPECT_TRUE(readFile(file("back")) == readFile(file("doc")));
        Result od = run(opensslArgs + " -d -in " + ours + " -out " + back);
        ASSERT_EQ(od.status, 0) << od.out;
        EXPECT_TRUE(readFile(file("back")) == readFile(file("doc")));
    }
    // Another key: no plaintext, and no output file.
    ASSERT_EQ(tool("file symm-encrypt --cipher sm4-cbc --key " + k16 + " --in " + doc + " --out " + ours).status, 0);
    // This key differs from k16 in its last digit alone, 0 instead of f.
    Result wrong = tool("file symm-decrypt --cipher sm4-cbc --key 00112233445566778899aabbccddeef0 --in " + ours +
                        " --out " + quote(file("none")));
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_NE(wrong.out.find("SAF_Ext_SymmDecryptFile: 0x02000505"), std::string::npos) << wrong.out;
    // No other step in this test writes that name, so its absence shows that the failed decryption
    // left nothing behind.
    EXPECT_FALSE(fileExists(file("none")));
}

TEST_F(SaftoolStore, FileSignAndSymmArgumentsAreChecked) {
    writeFile(file("doc"), "data\n");
    // Both files exist, so a row that names them is not refused merely because a file is missing.
    writeFile(file("sig"), "not a signature\n");
    const std::string doc = quote(file("doc")), sig = quote(file("sig")), out = quote(file("out"));
    // Holds the option with its leading space, ready to be appended, unlike the bare digits of the
    // same name in the test above.
    const std::string k16 = " --key 00112233445566778899aabbccddeeff";
    struct Case {
        std::string args, says;
    };
    // Limits are tried just outside or with the rest valid: the id of 17 bytes is one over the
    // maximum, and 48 digits make a proper 24-byte key, so that only the 16-byte IV is wrong for
    // triple DES. The document serves as a bad key file because "data" contains a "t". Together
    // with --key it draws the complaint about the pair, not the one about its content.
    const std::vector<Case> cases = {
        {"file", "give the action: encrypt, decrypt, sign, verify, symm-encrypt or symm-decrypt"},
        {"file sign --alg sm2", "--in FILE is required"},
        {"file sign --alg sm2 --in -", "a file, not standard input"},
        {"file sign --alg sm2 --hash sha256 --in " + doc, "--hash is for RSA keys"},
        {"file sign --alg rsa --id alice --in " + doc, "--id is for SM2 keys"},
        {"file sign --alg rsa --hash md5 --in " + doc, "--hash is sha256 or sha1"},
        {"file sign --alg sm2 --id 12345678901234567 --in " + doc, "--id is 1 to 16 bytes"},
        {"file sign --alg sm2 --format json --in " + doc, "--format is der"},
        {"file sign --alg sm2 --sig " + sig + " --in " + doc, "--sig is not an option of `saftool file sign`"},
        {"file sign --alg sm2 --bogus --in " + doc, "unknown option --bogus"},
        {"file verify --alg sm2 --in " + doc, "--sig FILE is required"},
        {"file verify --cert " + quote(cert("DEMO_SM2-sign")) + " --container DEMO_SM2 --in " + doc + " --sig " + sig,
         "--cert and --container together"},
        {"file verify --alg sm2 --pin x --in " + doc + " --sig " + sig,
         "--pin is not an option of `saftool file verify`"},
        {"file verify --alg sm2 --in " + doc + " --sig " + sig + " extra", "unexpected operand \"extra\""},
        {"file symm-encrypt" + k16 + " --in " + doc + " --out " + out, "--cipher is required"},
        {"file symm-encrypt --cipher rc4" + k16 + " --in " + doc + " --out " + out, "--cipher is sm4-ecb, sm4-cbc"},
        {"file symm-encrypt --cipher sm4-cbc --in " + doc + " --out " + out, "give the key: --key HEX"},
        {"file symm-encrypt --cipher sm4-cbc" + k16 + " --key-file " + doc + " --in " + doc + " --out " + out,
         "--key and --key-file together"},
        {"file symm-encrypt --cipher sm4-cbc --key 0011 --in " + doc + " --out " + out,
         "--key holds 2 bytes: sm4-cbc takes 16"},
        {"file symm-encrypt --cipher sm4-cbc --key-file " + doc + " --in " + doc + " --out " + out,
         "--key-file " + file("doc") + ": not hexadecimal text"},
        {"file symm-encrypt --cipher aes128-cbc --key zz --in " + doc + " --out " + out, "--key: not hexadecimal"},
        {"file symm-encrypt --cipher sm4-ecb" + k16 + " --iv 00 --in " + doc + " --out " + out,
         "sm4-ecb takes no IV"},
        {"file symm-encrypt --cipher 3des-cbc --key " + std::string(48, '1') + " --iv " + std::string(32, '0') +
             " --in " + doc + " --out " + out,
         "--iv holds 16 bytes: 3des-cbc takes 8"},
        {"file symm-decrypt --cipher sm4-cbc" + k16 + " --in " + doc + " --out " + doc, "--in and --out are the same"},
        {"file symm-decrypt --cipher sm4-cbc" + k16 + " --in " + doc, "--in FILE and --out FILE are both required"},
        {"file symm-encrypt --cipher sm4-cbc" + k16 + " --pin x --in " + doc + " --out " + out,
         "--pin is not an option of `saftool file symm-encrypt`"},
    };
    for (const Case &c : cases) {
        // Trace and output are cut so that a failing row stays readable in the test log.
        SCOPED_TRACE(c.args.substr(0, 200));
        Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out.substr(0, 2000);
    }
    // Several rows name this output file, so its absence shows that arguments are refused before
    // any output is created.
    EXPECT_FALSE(fileExists(file("out")));
    Result help = tool("file --help");
    EXPECT_EQ(help.status, 0) << help.out;
    for (const char *line : {"saftool file sign ", "saftool file verify ", "symm-encrypt|symm-decrypt", "--key-file FILE",
                             "$SAFTOOL_SYMM_KEY"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

}  // namespace
