// loadSignedConfig: finding, reading and verifying the signed configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "config_test_util.h"
#include "saf.h"
#include "services/config/config_file.h"
#include "support/test_env.h"

namespace {

using tevo::services::loadSignedConfig;
using tevo::services::SafConfig;
using tevo::test::readFile;
using tevo::test::runCommand;
using tevo::test::shellQuote;
using tevo::test::writeFile;

// The blank in "Vendor Keys" is there on purpose: the reader strips blanks, so the tests expect
// /opt/VendorKeys. The CRL name has no folder, which lets a test see whether the loader put one in
// front.
const std::string kConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<config>\n"
    "  <deviceLibNum>2</deviceLibNum>\n"
    "  <deviceLib1 flag=\"1\" ca=\"0\">libsoftskf.so</deviceLib1>\n"
    "  <deviceLib2 flag=\"8\" ca=\"3\" mc=\"5\">/opt/Vendor Keys/libvendor.so</deviceLib2>\n"
    "  <rootCANum>1</rootCANum>\n"
    "  <rootCA1>QUJDRA==</rootCA1>\n"
    "  <crlFileName>tevo.crl</crlFileName>\n"
    "  <ts_url>http://ts.example.test/tsa</ts_url>\n"
    "</config>\n";

// Each test gets a fresh data folder and an empty record. load() drives the loader and presets the
// CRL output, so a test can tell a refused load from one that wrote its results.
class LoadSignedConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // The helpers sign with the development key, so a library built with another certificate
        // would refuse every file. Skipping in SetUp also keeps the test body from running with an
        // unset env_.
        if (!tevo::test::builtWithDevCert()) GTEST_SKIP() << "built with another configuration-signing certificate";
        env_ = tevo::test::ConfigEnv::make();
    }

    uint32_t load(const std::string &name) {
        // A marker set before every call: a refused load must leave it, while a successful one
        // replaces it, even with an empty path.
        crl_ = "untouched";
        return loadSignedConfig(reinterpret_cast<const uint8_t *>(name.data()), static_cast<uint32_t>(name.size()),
                                &cfg_, &crl_);
    }
    // The search covers the whole log gathered since SetUp, not just the lines of the latest load.
    bool logged(const std::string &line) const { return env_.logText().find(line) != std::string::npos; }

    tevo::test::ConfigEnv env_;
    SafConfig cfg_;
    std::string crl_;
};

TEST_F(LoadSignedConfig, SignedInTheConfigurationFolder) {
    tevo::test::writeSigned(env_.configFolder + "tevo_config.xml", kConfig);
    // writeSigned drops the signing tool's exit status, so a missing signature file is caught here
    // and not as a puzzling load error.
    ASSERT_TRUE(tevo::test::fileExists(env_.configFolder + "sig_tevo_config.xml"));
    ASSERT_EQ(load("tevo_config.xml"), SAR_Ok) << env_.logText();
    EXPECT_EQ(cfg_.deviceLibNum, 2u);
    EXPECT_STREQ(cfg_.drivers[0].name, "libsoftskf.so");
    EXPECT_STREQ(cfg_.drivers[1].name, "/opt/VendorKeys/libvendor.so");
    EXPECT_EQ(cfg_.drivers[1].manufacturerCode, 5u);
    EXPECT_EQ(cfg_.rootCANum, 1u);
    EXPECT_EQ(cfg_.rootCAs[0], "QUJDRA==");
    EXPECT_EQ(cfg_.tsUrl, u"http://ts.example.test/tsa");
    // The file was found in the configuration folder, so that folder is put in front of
    // crlFileName.
    EXPECT_EQ(crl_, env_.configFolder + "tevo.crl");
}

// Opened by its name (not in the folder): the CRL path is crlFileName alone.
TEST_F(LoadSignedConfig, SignedBesideAPathOrInTheWorkingFolder) {
    std::string dir = tevo::test::makeTempDir("cfg");
    tevo::test::writeSigned(dir + "/site.xml", kConfig);
    // The sig_ prefix goes on the last path component: dir/site.xml pairs with dir/sig_site.xml.
    ASSERT_TRUE(tevo::test::fileExists(dir + "/sig_site.xml"));
    ASSERT_EQ(load(dir + "/site.xml"), SAR_Ok) << env_.logText();
    EXPECT_EQ(cfg_.deviceLibNum, 2u);
    EXPECT_EQ(crl_, "tevo.crl");

    // From here the bare name site.xml resolves against dir. The configuration folder holds no
    // such file, so the load has to fall back to the name as given.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    // Cleared so that the count of 2 below must come from the second load.
    cfg_ = SafConfig{};
    ASSERT_EQ(load("site.xml"), SAR_Ok) << env_.logText();
    EXPECT_EQ(cfg_.deviceLibNum, 2u);
    EXPECT_EQ(crl_, "tevo.crl");
}

// The openssl command as an independent signer of the same format.
TEST_F(LoadSignedConfig, AcceptsASignatureMadeByTheOpensslCommand) {
    std::string path = env_.configFolder + "peer.xml";
    writeFile(path, kConfig);
    // For an RSA key this command writes only the raw signature bytes over the SHA-1 digest, so a
    // successful load shows that the signature file needs no header or encoding.
    ASSERT_EQ(runCommand("openssl dgst -sha1 -sign " + shellQuote(tevo::test::devKeyPath()) + " -out " +
                         shellQuote(env_.configFolder + "sig_peer.xml") + " " + shellQuote(path)),
              0);
    EXPECT_EQ(load("peer.xml"), SAR_Ok) << env_.logText();
    // And the tool's signature verifies with the openssl command.
    ASSERT_EQ(tevo::test::signWithTool(path), 0);
    // The verify option of openssl dgst takes a public key, not a certificate, so the key is
    // extracted first.
    std::string pub = env_.configFolder + "pub.pem";
    ASSERT_EQ(runCommand("openssl x509 -in " + shellQuote(tevo::test::devCertPath()) + " -pubkey -noout > " +
                         shellQuote(pub)),
              0);
    // The signing tool wrote to the same sig_peer.xml, replacing the signature openssl made, so
    // this command checks the tool's output.
    EXPECT_EQ(runCommand("openssl dgst -sha1 -verify " + shellQuote(pub) + " -signature " +
                         shellQuote(env_.configFolder + "sig_peer.xml") + " " + shellQuote(path) + " >/dev/null"),
              0);
}

TEST_F(LoadSignedConfig, OneChangedByteFailsWithTheEngineResult) {
    const std::string path = env_.configFolder + "c.xml";
    tevo::test::writeSigned(path, kConfig);
    // Covers the first byte, a letter of a library name, an attribute value and the final line
    // break. Flipping the lowest bit turns '<' into '=', the 's' of "softskf" into 'r' and flag 8
    // into 9, so some edits would still be readable XML.
    const size_t positions[] = {0, kConfig.find("libsoftskf") + 3, kConfig.find("flag=\"8\"") + 6, kConfig.size() - 1};
    for (size_t at : positions) {
        SCOPED_TRACE(at);
        std::string edited = kConfig;
        edited[at] ^= 0x01;
        // Only the text is rewritten; the signature file still belongs to the unedited kConfig.
        writeFile(path, edited);
        cfg_.deviceLibNum = 77;  // a failure leaves the record as it was
        uint32_t rv = load("c.xml");
        EXPECT_LT(static_cast<int32_t>(rv), 0);
        // The verifier's negative result passes through the unsigned return type unchanged: -14
        // arrives as 0xFFFFFFF2.
        EXPECT_EQ(static_cast<int32_t>(rv), -14);
        EXPECT_EQ(cfg_.deviceLibNum, 77u);
        EXPECT_EQ(crl_, "untouched");
        EXPECT_TRUE(logged("S_SAF_Initialize, TEVO_Openssl_RSAVerifySignByCert for configData rv = -14\n"));
    }
    // Putting the original text back makes the same signature valid again, which shows that the
    // edited byte alone caused the refusals.
    writeFile(path, kConfig);
    EXPECT_EQ(load("c.xml"), SAR_Ok);
}

TEST_F(LoadSignedConfig, RefusesASignatureByAnotherKey) {
    std::string other = env_.configFolder + "other.key.pem";
    // A 2048-bit key gives a well-formed 256-byte signature, so the refusal rests on the key and
    // not on a malformed file.
    ASSERT_EQ(runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + shellQuote(other) +
                         " 2>/dev/null"),
              0);
    std::string path = env_.configFolder + "c.xml";
    writeFile(path, kConfig);
    // The tool must succeed here, otherwise a missing signature would make the load below fail for
    // the wrong reason.
    ASSERT_EQ(tevo::test::signWithTool(path, other), 0);
    EXPECT_LT(static_cast<int32_t>(load("c.xml")), 0);
    // A signature file that is empty or holds other bytes.
    for (const std::string &sig : {std::string(), std::string(256, '\x5A'), std::string(2000, '\x01')}) {
        // The three contents are no bytes, 256 bytes (the length of a 2048-bit RSA signature) and
        // 2000 bytes, far more than such a signature has.
        writeFile(env_.configFolder + "sig_c.xml", sig);
        EXPECT_LT(static_cast<int32_t>(load("c.xml")), 0);
    }
}

TEST_F(LoadSignedConfig, MissingFiles) {
    // Neither file exists, and the log names the signature: it is opened before the configuration.
    EXPECT_EQ(load("absent.xml"), SAR_FileErr);
    EXPECT_TRUE(logged("S_SAF_Initialize, open cfgFile's signature error [" + env_.configFolder +
                       "sig_absent.xml][sig_absent.xml]\n"));

    // The filler signature gets the loader past its first open, so the missing configuration
    // itself is reported.
    writeFile(env_.configFolder + "sig_nocfg.xml", std::string(256, '\1'));
    EXPECT_EQ(load("nocfg.xml"), SAR_FileErr);
    EXPECT_TRUE(logged("S_SAF_Initialize, open cfgFile error [" + env_.configFolder + "nocfg.xml] [nocfg.xml]\n"));

    writeFile(env_.configFolder + "empty.xml", "");
    writeFile(env_.configFolder + "sig_empty.xml", std::string(256, '\1'));
    // SAR_FileErr and not a negative verifier result: an empty file is refused before its filler
    // signature is checked.
    EXPECT_EQ(load("empty.xml"), SAR_FileErr);
    EXPECT_TRUE(logged("S_SAF_Initialize, cfgFile is empty\n"));

    // A folder of the configuration's name is not a file.
    ASSERT_EQ(runCommand("mkdir " + shellQuote(env_.configFolder + "dir.xml")), 0);
    writeFile(env_.configFolder + "sig_dir.xml", std::string(256, '\1'));
    EXPECT_EQ(load("dir.xml"), SAR_FileErr);
    EXPECT_EQ(crl_, "untouched");
}

TEST_F(LoadSignedConfig, NameLength) {
    // One over the limit of 256. The length is refused before any file is looked for, hence
    // SAR_IndataErr and not SAR_FileErr.
    std::string name257(257, 'n');
    EXPECT_EQ(load(name257), SAR_IndataErr);
    EXPECT_TRUE(logged("S_SAF_Initialize, pucCfgFilePath length error, length = 257\n"));
    // 256 characters are looked for (and not found).
    EXPECT_EQ(load(std::string(256, 'n')), SAR_FileErr);
    EXPECT_EQ(loadSignedConfig(nullptr, 0, &cfg_, &crl_), SAR_IndataErr);
}

TEST_F(LoadSignedConfig, EmptyConfigElementVerifies) {
    tevo::test::writeSigned(env_.configFolder + "empty_config.xml", "<config/>");
    ASSERT_EQ(load("empty_config.xml"), SAR_Ok);
    EXPECT_EQ(cfg_.deviceLibNum, 0u);
    EXPECT_EQ(cfg_.rootCANum, 0u);
    EXPECT_EQ(cfg_.CANum, 0u);
    EXPECT_TRUE(cfg_.tsUrl.empty());
    EXPECT_TRUE(cfg_.tsUserName.empty());
    EXPECT_TRUE(cfg_.tspEndpoint.empty());
    // Without crlFileName the marker is replaced by an empty path, not by the bare configuration
    // folder.
    EXPECT_TRUE(crl_.empty());
}

TEST_F(LoadSignedConfig, SignedButUnusableText) {
    // deviceLibNum is never closed, so the signature is good but the text does not parse.
    tevo::test::writeSigned(env_.configFolder + "broken.xml", "<config><deviceLibNum>1</config>");
    cfg_.CANum = 9;
    // The reader's -1 seen through the unsigned return type.
    EXPECT_EQ(load("broken.xml"), 0xFFFFFFFFu);
    EXPECT_TRUE(logged("S_SAF_Initialize, readConfigFile rv = 0xFFFFFFFF\n"));
    EXPECT_EQ(cfg_.CANum, 9u);
    EXPECT_EQ(crl_, "untouched");

    // The signature is checked first: unsigned broken text never reaches the parser.
    writeFile(env_.configFolder + "broken.xml", "<config><deviceLibNum>1</config");
    // sig_broken.xml still signs the earlier text. Getting -14 here and not 0xFFFFFFFF proves the
    // order of the two checks.
    EXPECT_EQ(static_cast<int32_t>(load("broken.xml")), -14);
}

}  // namespace
