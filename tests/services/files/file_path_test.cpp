// Paths with non-ASCII characters: GBK bytes (which fail the UTF-8 test) are
// opened as given; UTF-8 paths are converted to the ANSI code page
// ($TEVO_ANSI_CODEPAGE) and opened by the converted bytes; a UTF-8 path that
// the code page cannot represent gives 0x02000602 from every file operation.
#include <cstdlib>
#include <string>

#include "pki/certificate.h"
#include "pki/keys.h"
#include "services/files/file_test_util.h"

namespace {

using files_test::Bytes;
using files_test::bytesOf;
using files_test::hexOf;
using files_test::len;
using files_test::readBytes;
using files_test::u;

constexpr SGD_UINT32 kSm3 = 1, kSha256 = 4;
const std::string kId = "1234567812345678";
const std::string kNameUtf8 = "验证密码";
const std::string kNameGbk = "\xD1\xE9\xD6\xA4\xC3\xDC\xC2\xEB";  // the same text in GBK
const std::string kSnowman = "\xE2\x98\x83";                       // U+2603, which GBK lacks

class FilePathTest : public files_test::FileTest {
protected:
    SGD_UINT32 sha256(const std::string &file, std::string *hex = nullptr) {
        Bytes d(32);
        SGD_UINT32 n = 32;
        const SGD_UINT32 rv =
            SAF_Ext_HashFile(kSha256, nullptr, 0, nullptr, 0, u(file), len(file), d.data(), &n);
        if (hex) *hex = rv == SAR_Ok ? hexOf(d) : "";
        return rv;
    }
    SGD_UINT32 encrypt(const std::string &in, const std::string &out) {
        const Bytes key(16, 1);
        return SAF_Ext_SymmEncryptFile(0x401, nullptr, 0, u(key), 16, u(in), len(in), u(out), len(out));
    }
    SGD_UINT32 decrypt(const std::string &in, const std::string &out) {
        const Bytes key(16, 1);
        return SAF_Ext_SymmDecryptFile(0x401, nullptr, 0, u(key), 16, u(in), len(in), u(out), len(out));
    }
};

TEST_F(FilePathTest, GbkBytesAreOpenedAsGiven) {
    ASSERT_FALSE(bytesOf(kNameGbk).empty());
    const std::string file = put(kNameGbk + ".txt", bytesOf("named in GBK"));
    for (const char *codePage : {"", "GBK"}) {
        SCOPED_TRACE(codePage);
        if (*codePage) ::setenv("TEVO_ANSI_CODEPAGE", codePage, 1);
        std::string hex;
        ASSERT_EQ(sha256(file, &hex), SAR_Ok) << logText();
        EXPECT_EQ(hex, files_test::opensslDigestHex("sha256", file));
        const std::string enc = path(kNameGbk + ".enc"), back = path(kNameGbk + ".back");
        ASSERT_EQ(encrypt(file, enc), SAR_Ok) << logText();
        ASSERT_EQ(decrypt(enc, back), SAR_Ok) << logText();
        EXPECT_EQ(readBytes(back), bytesOf("named in GBK"));
    }
}

// The same name in UTF-8 names the UTF-8 file under the default code page
// and the GBK file when the ANSI code page is GBK.
TEST_F(FilePathTest, Utf8PathsAreConvertedToTheAnsiCodePage) {
#if defined(_WIN32)
    GTEST_SKIP() << "the ANSI code page is the system's here; TEVO_ANSI_CODEPAGE is the Linux build's setting";
#endif
    const std::string utf8File = put(kNameUtf8 + ".txt", bytesOf("named in UTF-8"));
    const std::string gbkFile = put(kNameGbk + ".txt", bytesOf("named in GBK"));
    std::string hex;
    ASSERT_EQ(sha256(utf8File, &hex), SAR_Ok) << logText();
    EXPECT_EQ(hex, files_test::opensslDigestHex("sha256", utf8File));

    ::setenv("TEVO_ANSI_CODEPAGE", "GBK", 1);
    ASSERT_EQ(sha256(utf8File, &hex), SAR_Ok) << logText();
    EXPECT_EQ(hex, files_test::opensslDigestHex("sha256", gbkFile));
    // An output named in UTF-8 appears under its GBK name.
    ASSERT_EQ(encrypt(utf8File, path(kNameUtf8 + ".enc")), SAR_Ok) << logText();
    EXPECT_TRUE(tevo::test::fileExists(path(kNameGbk + ".enc")));
    EXPECT_FALSE(tevo::test::fileExists(path(kNameUtf8 + ".enc")));
}

TEST_F(FilePathTest, UnrepresentablePathGivesTheEncodingCodeFromEveryOperation) {
#if defined(_WIN32)
    GTEST_SKIP() << "the ANSI code page is the system's here; TEVO_ANSI_CODEPAGE is the Linux build's setting";
#endif
    const std::string snow = put(kSnowman + ".txt", bytesOf("a snowman"));
    const std::string plain = put("plain", bytesOf("plain"));
    // Under the default code page the path is fine.
    ASSERT_EQ(sha256(snow), SAR_Ok);
    ASSERT_EQ(encrypt(plain, snow + ".enc"), SAR_Ok);

    ::setenv("TEVO_ANSI_CODEPAGE", "GBK", 1);
    const tevo::pki::Key key = tevo::pki::Key::generateSm2();
    const Bytes point = key.sm2PublicPoint();
    const Bytes xy(point.begin() + 1, point.end());
    const Bytes cert = tevo::pki::selfSigned(key).der();
    const Bytes sig(70, 0x30);
    EXPECT_EQ(sha256(snow), SAR_PathEncodingErr);
    EXPECT_EQ(SAF_Ext_VerifySignFile(kSm3, u(xy), 64, u(kId), 16, u(snow), len(snow), u(sig), 70),
              SAR_PathEncodingErr);
    EXPECT_EQ(SAF_Ext_VerifySignFileByCert(kSm3, u(cert), static_cast<SGD_UINT32>(cert.size()), u(kId), 16, u(snow),
                                           len(snow), u(sig), 70),
              SAR_PathEncodingErr);
    EXPECT_EQ(encrypt(snow, path("out")), SAR_PathEncodingErr);
    EXPECT_EQ(encrypt(plain, snow + ".enc2"), SAR_PathEncodingErr);
    EXPECT_EQ(decrypt(snow + ".enc", path("out")), SAR_PathEncodingErr);
    EXPECT_FALSE(tevo::test::fileExists(path("out")));
    EXPECT_TRUE(logged("S_SAF_Ext_HashFile->xencoding_utf8_to_gbk -3 [" + snow + "]\n")) << logText();
    EXPECT_TRUE(logged("S_SAF_Ext_SymmEncDecFile->xencoding_utf8_to_gbk -3 [" + snow + ".enc2]\n")) << logText();
    EXPECT_TRUE(logged("S_SAF_VerifySignFile, S_SAF_Ext_HashFile rv = 0x02000602\n")) << logText();

    // A UTF-8 sequence cut short by the end passes the test and then fails
    // the conversion, whatever the code page.
    ::unsetenv("TEVO_ANSI_CODEPAGE");
    EXPECT_EQ(sha256(path("cut") + "\xE9\xAA"), SAR_PathEncodingErr);
    EXPECT_EQ(encrypt(plain, path("cut") + "\xE9"), SAR_PathEncodingErr);
}

}  // namespace
